// Correctly rounded decimal digits of a P-value, from the table alone.
//
// First double-double arithmetic (accurate/double_double_walk.cpp): anchored
// at the observed table, which settles nearly every value in a few dozen
// steps for a far tail, then a walk over the whole family with a tighter
// bound; where neither does, two ways, both independent of the accurate
// method:
//  - Exact rationals (accurate/exact_rationals.cpp). With D = C(n, k), k the
//    smaller of the row and the column margin, every table's probability is
//    T(i) / D with an integer T(i); neighbours follow from T(i + 1) = T(i)
//    (r1 - i)(c1 - i) / ((i + 1)(i + 1 + shift)), each division exact. The
//    two-tailed selection compares the integers themselves. Used while the
//    work (the tables summed times the bits of D) stays within about 40 ms.
//  - Enclosures. Lower and upper bounds of the value in MPFR, every operation
//    rounded outward (down for the lower bound, up for the upper); an anchor
//    table's probability from log-gamma values, its neighbours by the exact
//    ratios, a truncated tail bounded by the geometric series of its ratio
//    (the ratios fall along the walk, as the probabilities are log-concave).
//    The two-tailed selection is decided by compare_probabilities_exactly.
//    Where both bounds round to the same digits, those are the digits of the
//    exact value; otherwise the precision doubles. An exact value on a
//    rounding midpoint never settles, so past MAX_PRECISION the exact
//    rationals decide, however long they take (no table has been seen to get
//    there: its value would have to be a decimal fraction of at most
//    MAX_DIGITS + 1 digits).
#include "accurate/refinement.hpp"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "accurate/double_double_walk.hpp"
#include "accurate/exact_order.hpp"
#include "accurate/exact_rationals.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/long_arguments.hpp"
#include "statistics/noncentral_p_values.hpp"

namespace quadrantial {

namespace {

constexpr mpfr_prec_t FIRST_PRECISION = 128;
constexpr mpfr_prec_t MAX_PRECISION = 4096;
// The two-tailed value is 1 minus the tables between its tails when there
// are at most this many of them and the observed table is near the peak.
constexpr std::int64_t SHORT_COMPLEMENT = 4096;
// Steps of a walk between two checks whether its tail can be dropped.
constexpr std::int64_t TAIL_CHECK_INTERVAL = 16;

// ---------------------------------------------------------------------------
// Enclosures

// A walk over the tables from `from` to `to` inclusive in the given
// direction; none when `to` lies behind `from`.
struct table_walk {
  std::int64_t from = 0;
  std::int64_t to = -1;
  std::int64_t direction = 1;
  [[nodiscard]] bool empty() const { return (to - from) * direction < 0; }
};

table_walk walk_up(std::int64_t from, std::int64_t to) { return {from, to, 1}; }
table_walk walk_down(std::int64_t from, std::int64_t to) { return {from, to, -1}; }

// The value is sign * (base + sum of the walks) - (sum of the halved tables)/2
// with base 0 (sign 1) or 1 (sign -1: one minus the tables left out).
struct summation_plan {
  bool complement = false;
  table_walk walks[2];
  std::int64_t halved[2] = {0, 0};
  int halved_count = 0;
};

// The boundaries of the two-tailed selection: the tables with P(i) <= P(a)
// are those up to lower_end and from upper_end on (either may be outside the
// support). The probabilities rise strictly up to the peak and fall strictly
// after it, so each side needs one search.
struct two_tailed_selection {
  std::int64_t lower_end;
  std::int64_t upper_end;
};

two_tailed_selection select_two_tailed(const table_family& f) {
  const std::int64_t a = f.observed;
  const std::int64_t peak = peak_of(f);
  const auto not_above = [&](std::int64_t i) {
    return compare_probabilities_exactly(f, i, a) <= 0;
  };
  if (a <= peak) {
    return {a, first_index_where(peak + 1, f.support.last + 1, not_above)};
  }
  const auto above = [&](std::int64_t i) { return !not_above(i); };
  return {first_index_where(f.support.first, peak + 1, above) - 1, a};
}

// P(i) >= P(peak) / 2^16, roughly: a two-tailed value that contains P(i) is
// then far from 0, and one minus the rest keeps its relative precision.
bool near_the_peak(const table_family& f, std::int64_t i) {
  const double_double constant = log_probability_constant(f);
  const double drop =
      log_probability(f, peak_of(f), constant).hi - log_probability(f, i, constant).hi;
  return drop < 16 * 0.6931471805599453;
}

summation_plan plan_for(const table_family& f, p_value_kind kind) {
  const std::int64_t a = f.observed;
  const std::int64_t first = f.support.first;
  const std::int64_t last = f.support.last;
  summation_plan plan;
  if (is_mid_p(kind)) {
    plan.halved[plan.halved_count++] = a;
  }
  switch (kind) {
    case p_value_kind::point:
      plan.walks[0] = walk_up(a, a);
      return plan;
    case p_value_kind::lower:
    case p_value_kind::mid_lower:
      // Walk away from the peak, where the terms fall and the tail can go.
      if (a <= peak_of(f)) {
        plan.walks[0] = walk_down(a, first);
      } else {
        plan.complement = true;
        plan.walks[0] = walk_up(a + 1, last);
      }
      return plan;
    case p_value_kind::upper:
    case p_value_kind::mid_upper:
      if (a >= peak_of(f)) {
        plan.walks[0] = walk_up(a, last);
      } else {
        plan.complement = true;
        plan.walks[0] = walk_down(a - 1, first);
      }
      return plan;
    case p_value_kind::two_tail:
    case p_value_kind::mid_two_tail:
      break;
  }
  const two_tailed_selection s = select_two_tailed(f);
  if (s.upper_end - s.lower_end - 1 <= SHORT_COMPLEMENT && near_the_peak(f, a)) {
    plan.complement = true;
    plan.walks[0] = walk_up(s.lower_end + 1, s.upper_end - 1);
  } else {
    plan.walks[0] = walk_down(s.lower_end, first);
    plan.walks[1] = walk_up(s.upper_end, last);
  }
  if (is_mid_p(kind)) {
    // The table on the other side that is exactly as probable as the
    // observed one, if there is one, lies at that side's end.
    const std::int64_t partner = a == s.lower_end ? s.upper_end : s.lower_end;
    if (f.support.contains(partner) && compare_probabilities_exactly(f, partner, a) == 0) {
      plan.halved[plan.halved_count++] = partner;
    }
  }
  return plan;
}

// Lower and upper bounds of one quantity.
struct enclosure {
  big_float low;
  big_float high;
  explicit enclosure(mpfr_prec_t precision) : low(precision), high(precision) {
    mpfr_set_zero(low.get(), 1);
    mpfr_set_zero(high.get(), 1);
  }
};

// Bounds of k * c for an exact integer k and bounds c of a positive value.
void times_integer(std::int64_t k, const enclosure& c, enclosure& out) {
  big_float factor(64);
  assign_signed(factor.get(), k);
  const bool negative = k < 0;
  mpfr_mul(out.low.get(), factor.get(), (negative ? c.high : c.low).get(), MPFR_RNDD);
  mpfr_mul(out.high.get(), factor.get(), (negative ? c.low : c.high).get(), MPFR_RNDU);
}

void enclose_log2(enclosure& out) {
  mpfr_const_log2(out.low.get(), MPFR_RNDD);
  mpfr_const_log2(out.high.get(), MPFR_RNDU);
}

// The values of an evaluator are the probabilities times 2^-scale.
class enclosure_evaluator {
 public:
  enclosure_evaluator(const table_family& f, mpfr_prec_t precision, std::int64_t scale)
      : f_(f), precision_(precision), constant_(precision), scratch_(precision) {
    add_log_factorial(f.r1, 1, constant_);
    add_log_factorial(f.n - f.r1, 1, constant_);
    add_log_factorial(f.c1, 1, constant_);
    add_log_factorial(f.n - f.c1, 1, constant_);
    add_log_factorial(f.n, -1, constant_);
    if (scale != 0) {
      enclosure log2(precision);
      enclosure shift(precision);
      enclose_log2(log2);
      times_integer(scale, log2, shift);
      mpfr_sub(constant_.low.get(), constant_.low.get(), shift.high.get(), MPFR_RNDD);
      mpfr_sub(constant_.high.get(), constant_.high.get(), shift.low.get(), MPFR_RNDU);
    }
  }

  // Bounds of P(i) 2^-scale.
  void probability(std::int64_t i, enclosure& out) {
    mpfr_set(out.low.get(), constant_.low.get(), MPFR_RNDD);
    mpfr_set(out.high.get(), constant_.high.get(), MPFR_RNDU);
    add_log_factorial(i, -1, out);
    add_log_factorial(f_.r1 - i, -1, out);
    add_log_factorial(f_.c1 - i, -1, out);
    add_log_factorial(i + f_.shift, -1, out);
    mpfr_exp(out.low.get(), out.low.get(), MPFR_RNDD);
    mpfr_exp(out.high.get(), out.high.get(), MPFR_RNDU);
  }

  // sum += bounds of the sum of P(i) 2^-scale along w.
  void add_walk(const table_walk& w, enclosure& sum) {
    if (w.empty()) {
      return;
    }
    const std::int64_t direction = w.direction;
    enclosure term(precision_);
    probability(w.from, term);
    for (std::int64_t i = w.from, steps = 1;; i += direction, ++steps) {
      mpfr_add(sum.low.get(), sum.low.get(), term.low.get(), MPFR_RNDD);
      mpfr_add(sum.high.get(), sum.high.get(), term.high.get(), MPFR_RNDU);
      if (i == w.to) {
        return;
      }
      if (steps % TAIL_CHECK_INTERVAL == 0 && tail_dropped(i, direction, term, sum)) {
        return;
      }
      step(i, direction, term);
    }
  }

 private:
  // x (+/-)= ln(k!) with outward rounding: sign 1 adds, -1 subtracts.
  void add_log_factorial(std::int64_t k, int sign, enclosure& x) {
    assign(scratch_.get(), unsigned_of(k + 1));  // exact
    if (sign > 0) {
      mpfr_lngamma(scratch_.get(), scratch_.get(), MPFR_RNDD);
      mpfr_add(x.low.get(), x.low.get(), scratch_.get(), MPFR_RNDD);
      assign(scratch_.get(), unsigned_of(k + 1));
      mpfr_lngamma(scratch_.get(), scratch_.get(), MPFR_RNDU);
      mpfr_add(x.high.get(), x.high.get(), scratch_.get(), MPFR_RNDU);
    } else {
      mpfr_lngamma(scratch_.get(), scratch_.get(), MPFR_RNDU);
      mpfr_sub(x.low.get(), x.low.get(), scratch_.get(), MPFR_RNDD);
      assign(scratch_.get(), unsigned_of(k + 1));
      mpfr_lngamma(scratch_.get(), scratch_.get(), MPFR_RNDD);
      mpfr_sub(x.high.get(), x.high.get(), scratch_.get(), MPFR_RNDU);
    }
  }

  // The two integer factors above and below the ratio P(i + direction) / P(i).
  struct ratio_factors {
    std::uint64_t up1, up2, down1, down2;
  };
  [[nodiscard]] ratio_factors ratio(std::int64_t i, std::int64_t direction) const {
    if (direction > 0) {
      return {unsigned_of(f_.r1 - i), unsigned_of(f_.c1 - i), unsigned_of(i + 1),
              unsigned_of(i + 1 + f_.shift)};
    }
    return {unsigned_of(i), unsigned_of(i + f_.shift), unsigned_of(f_.r1 - i + 1),
            unsigned_of(f_.c1 - i + 1)};
  }

  void step(std::int64_t i, std::int64_t direction, enclosure& term) const {
    const ratio_factors r = ratio(i, direction);
    for (const auto& [x, rnd] :
         {std::pair{term.low.get(), MPFR_RNDD}, std::pair{term.high.get(), MPFR_RNDU}}) {
      multiply(x, r.up1, rnd);
      multiply(x, r.up2, rnd);
      divide(x, r.down1, rnd);
      divide(x, r.down2, rnd);
    }
  }

  // Past table i, with the ratio rho to the next table below 1, the rest of
  // the walk is at most term * rho / (1 - rho) (the ratios only fall). Adds
  // that bound to the upper sum and returns true when it is below the
  // precision's resolution of the sum.
  bool tail_dropped(std::int64_t i, std::int64_t direction, const enclosure& term, enclosure& sum) {
    const ratio_factors r = ratio(i, direction);
    big_float rho(precision_);
    big_float rest(precision_);
    assign(rho.get(), r.up1);  // exact
    multiply(rho.get(), r.up2, MPFR_RNDU);
    divide(rho.get(), r.down1, MPFR_RNDU);
    divide(rho.get(), r.down2, MPFR_RNDU);
    if (mpfr_cmp_ui(rho.get(), 1) >= 0) {
      return false;
    }
    mpfr_ui_sub(rest.get(), 1, rho.get(), MPFR_RNDD);
    mpfr_div(rest.get(), rho.get(), rest.get(), MPFR_RNDU);
    mpfr_mul(rest.get(), rest.get(), term.high.get(), MPFR_RNDU);
    // Negligible: below 2^-(precision - 8) of the sum so far.
    mpfr_mul_2si(scratch_.get(), sum.low.get(), -(precision_ - 8), MPFR_RNDD);
    if (mpfr_greater_p(rest.get(), scratch_.get())) {
      return false;
    }
    mpfr_add(sum.high.get(), sum.high.get(), rest.get(), MPFR_RNDU);
    return true;
  }

  const table_family& f_;
  mpfr_prec_t precision_;
  enclosure constant_;
  big_float scratch_;
};

// Bounds of the P-value that plan describes, times 2^-scale (0 for a
// complement).
void evaluate_plan(const table_family& f, const summation_plan& plan, mpfr_prec_t precision,
                   std::int64_t scale, enclosure& value) {
  enclosure_evaluator evaluator(f, precision, scale);
  enclosure sum(precision);
  for (const table_walk& w : plan.walks) {
    evaluator.add_walk(w, sum);
  }
  if (plan.complement) {
    mpfr_ui_sub(value.low.get(), 1, sum.high.get(), MPFR_RNDD);
    mpfr_ui_sub(value.high.get(), 1, sum.low.get(), MPFR_RNDU);
  } else {
    mpfr_set(value.low.get(), sum.low.get(), MPFR_RNDD);
    mpfr_set(value.high.get(), sum.high.get(), MPFR_RNDU);
  }
  enclosure halved(precision);
  for (int k = 0; k < plan.halved_count; ++k) {
    evaluator.probability(plan.halved[k], halved);
    mpfr_div_2ui(halved.low.get(), halved.low.get(), 1, MPFR_RNDD);
    mpfr_div_2ui(halved.high.get(), halved.high.get(), 1, MPFR_RNDU);
    mpfr_sub(value.low.get(), value.low.get(), halved.high.get(), MPFR_RNDD);
    mpfr_sub(value.high.get(), value.high.get(), halved.low.get(), MPFR_RNDU);
  }
}

// The digits of x (positive) rounded to nearest, ties to even.
decimal_digits rounded_digits(mpfr_ptr x, int digits) {
  decimal_digits d;
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<std::size_t>(digits), x, MPFR_RNDN);
  std::memcpy(d.digits, text, static_cast<std::size_t>(digits));
  mpfr_free_str(text);
  d.count = digits;
  d.exponent = static_cast<std::int64_t>(exponent) - 1;
  return d;
}

bool same_digits(const decimal_digits& x, const decimal_digits& y) {
  return x.exponent == y.exponent && x.count == y.count &&
         std::memcmp(x.digits, y.digits, static_cast<std::size_t>(x.count)) == 0;
}

// Values x 2^scale whose power lies beyond MPFR's exponents are written as
// y 10^shift with shift about scale log10(2) and y = x 2^scale / 10^shift
// near x: y is enclosed through exp(scale ln 2 - shift ln 10), with enough
// extra bits that the cancellation in the exponent costs no precision.
constexpr double LOG10_OF_2 = 0.30102999566398120;
constexpr mpfr_prec_t SHIFT_GUARD_BITS = 72;

// Bounds of 2^scale / 10^shift.
void enclose_power_ratio(std::int64_t scale, std::int64_t shift, enclosure& out) {
  const mpfr_prec_t precision = mpfr_get_prec(out.low.get());
  enclosure log2(precision);
  enclosure log10(precision);
  enclose_log2(log2);
  mpfr_log_ui(log10.low.get(), 10, MPFR_RNDD);
  mpfr_log_ui(log10.high.get(), 10, MPFR_RNDU);
  enclosure binary(precision);
  enclosure decimal(precision);
  times_integer(scale, log2, binary);
  times_integer(shift, log10, decimal);
  mpfr_sub(out.low.get(), binary.low.get(), decimal.high.get(), MPFR_RNDD);
  mpfr_sub(out.high.get(), binary.high.get(), decimal.low.get(), MPFR_RNDU);
  mpfr_exp(out.low.get(), out.low.get(), MPFR_RNDD);
  mpfr_exp(out.high.get(), out.high.get(), MPFR_RNDU);
}

// The digits of the bounds low 2^scale and high 2^scale (0 < low <= high);
// low and high are overwritten.
std::pair<decimal_digits, decimal_digits> scaled_bound_digits(mpfr_ptr low, mpfr_ptr high,
                                                              std::int64_t scale, int digits) {
  if (scale_within_range(low, scale) && scale_within_range(high, scale)) {
    mpfr_mul_2si(low, low, static_cast<long>(scale), MPFR_RNDD);  // exact
    mpfr_mul_2si(high, high, static_cast<long>(scale), MPFR_RNDU);
    return {rounded_digits(low, digits), rounded_digits(high, digits)};
  }
  const auto shift = static_cast<std::int64_t>(std::floor(static_cast<double>(scale) * LOG10_OF_2));
  const mpfr_prec_t precision =
      std::max(mpfr_get_prec(low), mpfr_get_prec(high)) + SHIFT_GUARD_BITS;
  enclosure ratio(precision);
  enclose_power_ratio(scale, shift, ratio);
  enclosure y(precision);
  mpfr_mul(y.low.get(), low, ratio.low.get(), MPFR_RNDD);
  mpfr_mul(y.high.get(), high, ratio.high.get(), MPFR_RNDU);
  std::pair<decimal_digits, decimal_digits> d{rounded_digits(y.low.get(), digits),
                                              rounded_digits(y.high.get(), digits)};
  d.first.exponent += shift;
  d.second.exponent += shift;
  return d;
}

// Whether low 2^scale and high 2^scale round to the same digits; if so, they
// are stored in out.
bool settled_bounds(mpfr_ptr low, mpfr_ptr high, std::int64_t scale, int digits,
                    decimal_digits& out) {
  const auto [low_digits, high_digits] = scaled_bound_digits(low, high, scale, digits);
  if (!same_digits(low_digits, high_digits)) {
    return false;
  }
  out = low_digits;
  return true;
}

// The power of two by which the enclosures divide a plan's probabilities.
// With a 64-bit long MPFR's exponents reach every table's probability, and
// it is 1; with a 32-bit long they end near 2^-(2^30), and a P-value beyond
// half of that is divided by about the observed table's probability (every
// P-value that is no complement lies between half of it and 2^34 times it;
// the terms far below it that fall out of the range only widen the bounds).
std::int64_t binary_scale(const table_family& f, const summation_plan& plan) {
  if (!NARROW_LONG || plan.complement) {
    return 0;
  }
  const double log2_observed = to_double(log_probability(f, f.observed)) / 0.693147180559945309417;
  const double reach = static_cast<double>(-lowest_exponent()) / 2.0;
  return log2_observed < -reach ? static_cast<std::int64_t>(std::floor(log2_observed)) : 0;
}

// Settles the digits by enclosures; false when MAX_PRECISION does not.
bool enclosure_digits(const table_family& f, p_value_kind kind, int digits, decimal_digits& out) {
  const widest_exponent_range range;
  const summation_plan plan = plan_for(f, kind);
  const std::int64_t scale = binary_scale(f, plan);
  for (mpfr_prec_t precision = FIRST_PRECISION; precision <= MAX_PRECISION; precision *= 2) {
    enclosure value(precision);
    evaluate_plan(f, plan, precision, scale, value);
    if (mpfr_sgn(value.low.get()) <= 0) {
      continue;
    }
    if (settled_bounds(value.low.get(), value.high.get(), scale, digits, out)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Precisions up to which the digits of m 2^e beyond MPFR's exponents are
// enclosed. They settle long before: such a value lies on no rounding
// midpoint (a midpoint has at most MAX_DIGITS + 1 significant digits, m 2^e
// with |e| above 2^29 hundreds of millions).
constexpr mpfr_prec_t SCALED_MAX_PRECISION = 1 << 16;

decimal_digits scaled_binary_digits(double m, std::int64_t e, int digits) {
  const widest_exponent_range range;
  big_float x(std::numeric_limits<double>::digits);
  mpfr_set_d(x.get(), m, MPFR_RNDN);  // exact
  if (scale_within_range(x.get(), e)) {
    mpfr_mul_2si(x.get(), x.get(), static_cast<long>(e), MPFR_RNDN);  // exact
    return rounded_digits(x.get(), digits);
  }
  for (mpfr_prec_t precision = FIRST_PRECISION;; precision *= 2) {
    big_float low(precision);
    big_float high(precision);
    mpfr_set(low.get(), x.get(), MPFR_RNDN);
    mpfr_set(high.get(), x.get(), MPFR_RNDN);
    const auto [low_digits, high_digits] = scaled_bound_digits(low.get(), high.get(), e, digits);
    if (same_digits(low_digits, high_digits) || precision >= SCALED_MAX_PRECISION) {
      return low_digits;
    }
  }
}

bool settled_scaled_digits(double m, std::int64_t e, double relative_error, int digits,
                           decimal_digits& out) {
  const widest_exponent_range range;
  constexpr mpfr_prec_t precision = 64;
  big_float low(precision);
  big_float high(precision);
  // The exact value lies in [v / (1 + relative_error), v / (1 - relative_error)].
  mpfr_set_d(low.get(), relative_error, MPFR_RNDU);
  mpfr_add_ui(low.get(), low.get(), 1, MPFR_RNDU);
  mpfr_d_div(low.get(), m, low.get(), MPFR_RNDD);
  mpfr_set_d(high.get(), relative_error, MPFR_RNDU);
  mpfr_ui_sub(high.get(), 1, high.get(), MPFR_RNDD);
  mpfr_d_div(high.get(), m, high.get(), MPFR_RNDU);
  return settled_bounds(low.get(), high.get(), e, digits, out);
}

decimal_digits exact_decimal_digits(const table_family& f, p_value_kind kind, int digits) {
  digits = std::clamp(digits, 1, MAX_DIGITS);
  decimal_digits d;
  if (anchored_decimal_digits(f, kind, digits, d) || walked_decimal_digits(f, kind, digits, d)) {
    return d;
  }
  if (exact_rationals_affordable(f, kind)) {
    return exact_rational_digits(f, kind, digits);
  }
  if (enclosure_decimal_digits(f, kind, digits, d)) {
    return d;
  }
  return exact_rational_digits(f, kind, digits);
}

bool enclosure_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                              decimal_digits& out) {
  return enclosure_digits(f, kind, std::clamp(digits, 1, MAX_DIGITS), out);
}

}  // namespace quadrantial
