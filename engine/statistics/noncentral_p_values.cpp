#include "statistics/noncentral_p_values.hpp"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "accurate/big_numbers.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/long_arguments.hpp"
#include "accurate/wide_arithmetic.hpp"
#include "double_double.hpp"
#include "statistics/tilted_mode.hpp"

namespace quadrantial {

namespace {

// What a walk may leave out, relative to the sum it feeds.
constexpr double NEGLIGIBLE = 0x1p-64;
// The exact comparison of two weights multiplies out numbers of at most this
// many bits; beyond it the weights are compared at high precision.
constexpr double EXACT_BITS_LIMIT = 0x1p27;
constexpr mpfr_prec_t HIGH_PRECISION = 4096;

// ln psi0 to about 2^-105 relative: MPFR's correctly rounded logarithm at
// 128 bits, split into two doubles.
double_double log_of_positive(double x) {
  big_float v(128);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  mpfr_log(v.get(), v.get(), MPFR_RNDN);
  const double hi = mpfr_get_d(v.get(), MPFR_RNDN);
  mpfr_sub_d(v.get(), v.get(), hi, MPFR_RNDN);
  const double lo = mpfr_get_d(v.get(), MPFR_RNDN);
  return {hi, lo};
}

// The product of the integers low ... high (1 when empty), by halves, so
// that the multiplications stay balanced.
void range_product(mpz_t out, std::int64_t low, std::int64_t high) {
  if (low > high) {
    mpz_set_ui(out, 1);
    return;
  }
  if (high - low < 16) {
    assign(out, static_cast<std::uint64_t>(low));
    for (std::int64_t k = low + 1; k <= high; ++k) {
      multiply(out, static_cast<std::uint64_t>(k));
    }
    return;
  }
  const std::int64_t middle = low + (high - low) / 2;
  big_integer rest;
  range_product(out, low, middle);
  range_product(rest.get(), middle + 1, high);
  mpz_mul(out, out, rest.get());
}

// The noncentral weights w(i) = P(i) psi0^i relative to the observed table's.
class noncentral_weights {
 public:
  noncentral_weights(const table_family& f, double psi0)
      : f_(f),
        psi0_(psi0),
        psi_mantissa_(std::frexp(psi0, &psi_exponent_)),
        theta_(log_of_positive(psi0)),
        log_observed_(log_cells(f.observed)) {}

  [[nodiscard]] const table_family& family() const { return f_; }

  // ln(w(i) / w(a)) in double-double: each log-factorial is within 2^-96
  // relative and theta within 2^-105, so the value is within
  // log_error(i) absolute.
  [[nodiscard]] double_double log_weight(std::int64_t i) const {
    return (log_observed_ - log_cells(i)) + theta_ * static_cast<double>(i - f_.observed);
  }
  [[nodiscard]] double log_error(std::int64_t i) const {
    return 0x1p-93 * (std::abs(log_observed_.hi) + std::abs(log_cells(i).hi) +
                      std::abs(theta_.hi * static_cast<double>(i - f_.observed))) +
           0x1p-1000;
  }

  // The sign of w(i) - w(a), decided exactly: by the enclosure of its
  // logarithm where that excludes 0, else by exact integers or, where those
  // would grow too long, at high precision.
  [[nodiscard]] int compare_with_observed(std::int64_t i) const {
    const double_double l = log_weight(i);
    const double margin = log_error(i) + std::abs(l.lo);
    if (l.hi > margin) {
      return 1;
    }
    if (l.hi < -margin) {
      return -1;
    }
    return exact_comparison(i);
  }

  // w(i + direction) / w(i) in double-double (within about 25 u^2 where it
  // is a normal double): psi0 enters as its mantissa, its power of two
  // exactly afterwards, so that no step overflows on the way to a ratio
  // below 1 (a step beyond the double range gives infinity or 0).
  [[nodiscard]] double_double step(std::int64_t i, int direction) const {
    if (direction > 0) {
      return times_power_of_two((next_numerator(f_, i) / next_denominator(f_, i)) * psi_mantissa_,
                                psi_exponent_);
    }
    return times_power_of_two(
        next_denominator(f_, i - 1) / (next_numerator(f_, i - 1) * psi_mantissa_), -psi_exponent_);
  }

  // The weights of tables from + direction ... last (none when last lies on
  // the other side), relative to w(from); the walk ends early once the rest
  // is below NEGLIGIBLE of the sum that w(from) and these weights make.
  [[nodiscard]] double_double sum_beyond(std::int64_t from, int direction,
                                         std::int64_t last) const {
    double_double sum{0.0, 0.0};
    double_double w{1.0, 0.0};
    for (std::int64_t i = from; direction > 0 ? i < last : i > last; i += direction) {
      const double_double r = step(i, direction);
      w = w * r;
      if (!(w.hi > 0.0 && w.hi < std::numeric_limits<double>::infinity())) {
        break;  // 0: the rest weighs nothing; beyond the range only on a rise
      }
      sum = sum + w;
      // Beyond the peak the steps only shrink (the weights are log-concave),
      // so the rest is below a geometric series of ratio r.
      if ((r.hi < 1.0 && w.hi * r.hi / (1.0 - r.hi) <= NEGLIGIBLE * (1.0 + sum.hi))) {
        break;
      }
    }
    return sum;
  }

 private:
  [[nodiscard]] double_double log_cells(std::int64_t i) const {
    const table_cells t = cells_of(f_, i);
    return (log_factorial(t.a) + log_factorial(t.b)) + (log_factorial(t.c) + log_factorial(t.d));
  }

  // w(i) / w(a) = (a's cell factorials / i's) * psi0^(i - a).
  [[nodiscard]] int exact_comparison(std::int64_t i) const {
    const dyadic_rational psi = dyadic_rational_of(psi0_);
    const std::int64_t k = i - f_.observed;
    const std::int64_t distance = std::abs(k);
    const double bits = static_cast<double>(distance) *
                        (4.0 * 35.0 + 64.0 + std::abs(static_cast<double>(psi.exponent)));
    if (bits > EXACT_BITS_LIMIT) {
      return high_precision_comparison(i);
    }
    std::array<big_integer, 2> sides;  // [0]: w(i)'s side, [1]: w(a)'s
    mpz_ptr side[2] = {sides[0].get(), sides[1].get()};
    mpz_set_ui(side[0], 1);
    mpz_set_ui(side[1], 1);
    big_integer part_owner;
    mpz_ptr part = part_owner.get();
    const table_cells t = cells_of(f_, i);
    const table_cells o = cells_of(f_, f_.observed);
    const std::array<std::array<std::int64_t, 2>, 4> cells{
        {{t.a, o.a}, {t.b, o.b}, {t.c, o.c}, {t.d, o.d}}};
    for (const auto& [mine, observed] : cells) {
      // observed! / mine!: a product on w(i)'s side when observed > mine.
      range_product(part, std::min(mine, observed) + 1, std::max(mine, observed));
      mpz_mul(side[observed > mine ? 0 : 1], side[observed > mine ? 0 : 1], part);
    }
    mpz_set_ui(part, 0);
    mpz_import(part, 1, 1, sizeof psi.odd, 0, 0, &psi.odd);
    mpz_pow_ui(part, part, static_cast<unsigned long>(distance));
    mpz_mul(side[k > 0 ? 0 : 1], side[k > 0 ? 0 : 1], part);
    const std::int64_t shift = psi.exponent * k;
    mpz_mul_2exp(side[shift > 0 ? 0 : 1], side[shift > 0 ? 0 : 1],
                 static_cast<mp_bitcnt_t>(std::abs(shift)));
    const int sign = mpz_cmp(side[0], side[1]);
    return (sign > 0) - (sign < 0);
  }

  // ln(w(i) / w(a)) enclosed by directed rounding at HIGH_PRECISION bits;
  // where even that contains 0, the weights are taken as equal (they agree
  // to about 2^-4000 relative).
  [[nodiscard]] int high_precision_comparison(std::int64_t i) const {
    big_float low_owner(HIGH_PRECISION);
    big_float high_owner(HIGH_PRECISION);
    big_float term_owner(HIGH_PRECISION);
    mpfr_ptr low = low_owner.get();
    mpfr_ptr high = high_owner.get();
    mpfr_ptr term = term_owner.get();
    mpfr_set_zero(low, 1);
    mpfr_set_zero(high, 1);
    // Each bound takes every term rounded its own way: ln n! = lngamma(n + 1).
    auto add_log_factorial = [&](std::int64_t n, bool subtract) {
      for (const bool lower : {true, false}) {
        mpfr_ptr bound = lower ? low : high;
        const mpfr_rnd_t outward = lower ? MPFR_RNDD : MPFR_RNDU;
        assign(term, static_cast<std::uint64_t>(n + 1));  // exact
        mpfr_lngamma(term, term, lower != subtract ? MPFR_RNDD : MPFR_RNDU);
        if (subtract) {
          mpfr_sub(bound, bound, term, outward);
        } else {
          mpfr_add(bound, bound, term, outward);
        }
      }
    };
    const table_cells t = cells_of(f_, i);
    const table_cells o = cells_of(f_, f_.observed);
    for (const std::int64_t n : {o.a, o.b, o.c, o.d}) {
      add_log_factorial(n, false);
    }
    for (const std::int64_t n : {t.a, t.b, t.c, t.d}) {
      add_log_factorial(n, true);
    }
    const std::int64_t k = i - f_.observed;
    for (const mpfr_rnd_t rounding : {MPFR_RNDD, MPFR_RNDU}) {
      // k ln psi0, bounded on the side of its rounding.
      const bool want_low = rounding == MPFR_RNDD;
      const mpfr_rnd_t log_rounding = (k >= 0) == want_low ? MPFR_RNDD : MPFR_RNDU;
      mpfr_set_d(term, psi0_, MPFR_RNDN);
      mpfr_log(term, term, log_rounding);
      multiply_signed(term, k, rounding);
      mpfr_add(want_low ? low : high, want_low ? low : high, term, rounding);
    }
    return mpfr_sgn(low) > 0 ? 1 : (mpfr_sgn(high) < 0 ? -1 : 0);
  }

  static double_double times_power_of_two(double_double x, int e) {
    return {std::ldexp(x.hi, e), std::ldexp(x.lo, e)};
  }

  table_family f_;
  double psi0_;
  int psi_exponent_ = 0;  // psi0 = psi_mantissa_ 2^psi_exponent_
  double psi_mantissa_;
  double_double theta_;
  double_double log_observed_;
};

// S e^L as a wide probability, for a sum S > 0 and a logarithm L.
wide_probability scaled_sum(double_double sum, double_double log_scale) {
  return wide_from_log(log_scale + log_of(sum));
}

wide_probability quotient(wide_probability x, wide_probability y) {
  if (x.mantissa == 0.0) {
    return {0.0, 0};
  }
  return wide_from_double(x.mantissa / y.mantissa, x.exponent - y.exponent);
}

// Where the two-tailed P-value's tables lie. The weights fall from a
// outward on one side (log-concavity): upward when w(a + 1) <= w(a), else
// downward. On the other side they rise to the peak and fall again;
// far_start is the first table there, beyond the peak, no heavier than a
// (outside the support if there is none).
struct two_tail_split {
  int up_sign;  // the sign of w(a + 1) - w(a); -1 when a is the last table
  bool outward_up;
  std::int64_t far_start;
  bool has_far;
};

two_tail_split two_tail_split_of(const noncentral_weights& w) {
  const table_family& f = w.family();
  const std::int64_t a = f.observed;
  const std::int64_t first = f.support.first;
  const std::int64_t last = f.support.last;
  const int up_sign = a < last ? w.compare_with_observed(a + 1) : -1;
  const bool outward_up = up_sign <= 0;
  const std::int64_t far_start =
      outward_up ? first_index_where(
                       first, a, [&](std::int64_t j) { return w.compare_with_observed(j) > 0; }) -
                       1
                 : first_index_where(a + 1, last + 1, [&](std::int64_t j) {
                     return w.compare_with_observed(j) <= 0;
                   });
  return {up_sign, outward_up, far_start, far_start >= first && far_start <= last};
}

}  // namespace

dyadic_rational dyadic_rational_of(double x) {
  int e = 0;
  const double m = std::frexp(x, &e);
  auto odd = static_cast<std::uint64_t>(std::ldexp(m, 53));
  std::int64_t exponent = e - 53;
  while ((odd & 1U) == 0) {
    odd >>= 1U;
    ++exponent;
  }
  return {odd, exponent};
}

noncentral_two_tail_tables noncentral_two_tail_tables_of(const table_family& f, double psi0) {
  const two_tail_split split = two_tail_split_of(noncentral_weights(f, psi0));
  const cell_interval none{1, 0};
  if (split.outward_up) {
    return {{f.observed, f.support.last},
            split.has_far ? cell_interval{f.support.first, split.far_start} : none};
  }
  return {{f.support.first, f.observed},
          split.has_far ? cell_interval{split.far_start, f.support.last} : none};
}

accurate_p_values noncentral_p_values_of(const table_family& f, double psi0) {
  const noncentral_weights w(f, psi0);
  const std::int64_t a = f.observed;
  const std::int64_t first = f.support.first;
  const std::int64_t last = f.support.last;
  const auto [up_sign, outward_up, far_start, has_far] = two_tail_split_of(w);
  const int outward = outward_up ? 1 : -1;

  // Relative to w(a) = 1: the tables beyond a outward; the far tail from
  // far_start; the heavier tables between, summed from the peak.
  const double_double beyond = w.sum_beyond(a, outward, outward_up ? last : first);
  wide_probability far{0.0, 0};
  int ties = 1 + (outward_up && up_sign == 0 ? 1 : 0);
  if (has_far) {
    const double_double sum =
        double_double{1.0, 0.0} + w.sum_beyond(far_start, -outward, outward_up ? first : last);
    far = scaled_sum(sum, w.log_weight(far_start));
    ties += w.compare_with_observed(far_start) == 0 ? 1 : 0;
  }
  wide_probability heavier{0.0, 0};
  const std::int64_t inner_low = outward_up ? far_start + 1 : a + 1;
  const std::int64_t inner_high = outward_up ? a - 1 : far_start - 1;
  if (inner_low <= inner_high) {
    const std::int64_t peak = std::clamp(tilted_mode(f, psi0), inner_low, inner_high);
    const double_double sum = (double_double{1.0, 0.0} + w.sum_beyond(peak, -1, inner_low)) +
                              w.sum_beyond(peak, 1, inner_high);
    heavier = scaled_sum(sum, w.log_weight(peak));
  }

  const wide_probability one = wide_from_double(1.0);
  const wide_probability outer = wide_from_double(to_double(beyond + 1.0));
  const wide_probability outer_mid = wide_from_double(to_double(beyond + 0.5));
  const wide_probability inner = heavier + far;  // the other side, without a
  const wide_probability total = outer + inner;
  const wide_probability inner_with_a = inner + one;
  const wide_probability inner_mid = inner + wide_from_double(0.5);
  // Less probable than a, plus half of as probable (ties tables of weight 1).
  const wide_probability two_tail_mid =
      wide_from_double(std::max(0.0, to_double(beyond + (1.0 - 0.5 * static_cast<double>(ties))))) +
      far;

  accurate_p_values p;
  p.point = quotient(one, total);
  p.lower = quotient(outward_up ? inner_with_a : outer, total);
  p.upper = quotient(outward_up ? outer : inner_with_a, total);
  p.two_tail = quotient(outer + far, total);
  p.mid_lower = quotient(outward_up ? inner_mid : outer_mid, total);
  p.mid_upper = quotient(outward_up ? outer_mid : inner_mid, total);
  p.mid_two_tail = quotient(two_tail_mid, total);
  return p;
}

}  // namespace quadrantial
