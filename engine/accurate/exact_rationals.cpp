// The exact rationals of the refinement: every table's probability T(i) / D
// with integers T(i) and D = C(n, k), k the smaller of the row and the column
// margin, and the noncentral weights as integers against a dyadic odds ratio.
#include "accurate/exact_rationals.hpp"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "accurate/long_arguments.hpp"
#include "statistics/noncentral_p_values.hpp"

namespace quadrantial {

namespace {

constexpr double EXACT_WORK_LIMIT = 5e8;      // tables summed times bits of the denominator
constexpr double EXACT_BITS_LIMIT = 1 << 18;  // bits of the denominator

decimal_digits zero_digits(int digits) {
  decimal_digits d;
  d.zero = true;
  d.count = digits;
  std::fill(d.digits, d.digits + digits, '0');
  return d;
}

// ---------------------------------------------------------------------------
// Exact rationals

// num / den (both positive) rounded to digits significant digits, ties to
// even.
decimal_digits rounded_quotient(mpz_srcptr num, mpz_srcptr den, int digits) {
  if (mpz_sgn(num) == 0) {
    return zero_digits(digits);
  }
  long num_exponent = 0;
  long den_exponent = 0;
  const double num_mantissa = mpz_get_d_2exp(&num_exponent, num);
  const double den_mantissa = mpz_get_d_2exp(&den_exponent, den);
  // A first guess of floor(log10(num / den)), corrected below.
  auto exponent = static_cast<std::int64_t>(
      std::floor(std::log10(num_mantissa / den_mantissa) +
                 static_cast<double>(num_exponent - den_exponent) * 0.30102999566398120));
  big_integer low_limit;   // 10^(digits - 1)
  big_integer high_limit;  // 10^digits
  mpz_ui_pow_ui(low_limit.get(), 10, static_cast<unsigned long>(digits - 1));
  mpz_ui_pow_ui(high_limit.get(), 10, static_cast<unsigned long>(digits));
  big_integer scaled_num;
  big_integer scaled_den;
  big_integer quotient;
  big_integer remainder;
  for (;;) {
    const std::int64_t scale = digits - 1 - exponent;  // quotient = num / den * 10^scale
    mpz_ui_pow_ui(scaled_num.get(), 10,
                  static_cast<unsigned long>(std::max<std::int64_t>(scale, 0)));
    mpz_ui_pow_ui(scaled_den.get(), 10,
                  static_cast<unsigned long>(std::max<std::int64_t>(-scale, 0)));
    mpz_mul(scaled_num.get(), scaled_num.get(), num);
    mpz_mul(scaled_den.get(), scaled_den.get(), den);
    mpz_tdiv_qr(quotient.get(), remainder.get(), scaled_num.get(), scaled_den.get());
    if (mpz_cmp(quotient.get(), high_limit.get()) >= 0) {
      ++exponent;
    } else if (mpz_cmp(quotient.get(), low_limit.get()) < 0) {
      --exponent;
    } else {
      break;
    }
  }
  mpz_mul_2exp(remainder.get(), remainder.get(), 1);
  const int half = mpz_cmp(remainder.get(), scaled_den.get());
  if (half > 0 || (half == 0 && mpz_odd_p(quotient.get()))) {
    mpz_add_ui(quotient.get(), quotient.get(), 1);
    if (mpz_cmp(quotient.get(), high_limit.get()) == 0) {
      mpz_set(quotient.get(), low_limit.get());
      ++exponent;
    }
  }
  decimal_digits d;
  mpz_get_str(d.digits, 10, quotient.get());
  d.count = digits;
  d.exponent = exponent;
  return d;
}

// Tables i of the family as T(i) / D with integers T(i) (see the top).
struct exact_family {
  const table_family& f;
  bool by_rows;  // D = C(n, r1) rather than C(n, c1)

  explicit exact_family(const table_family& family)
      : f(family),
        by_rows(std::min(family.r1, family.n - family.r1) <
                std::min(family.c1, family.n - family.c1)) {}

  [[nodiscard]] std::int64_t margin() const { return by_rows ? f.r1 : f.c1; }
  [[nodiscard]] std::int64_t other_margin() const { return by_rows ? f.c1 : f.r1; }

  void denominator(mpz_ptr out) const { binomial(out, unsigned_of(f.n), unsigned_of(margin())); }

  void numerator(std::int64_t i, mpz_ptr out) const {
    big_integer second;
    const std::int64_t other = other_margin();
    binomial(out, unsigned_of(other), unsigned_of(i));
    binomial(second.get(), unsigned_of(f.n - other), unsigned_of(margin() - i));
    mpz_mul(out, out, second.get());
  }

  // T(i) into T(i + 1).
  void step_up(std::int64_t i, mpz_ptr t) const {
    multiply(t, unsigned_of(f.r1 - i));
    multiply(t, unsigned_of(f.c1 - i));
    divide_exactly(t, unsigned_of(i + 1));
    divide_exactly(t, unsigned_of(i + 1 + f.shift));
  }

  // About log2 D.
  [[nodiscard]] double denominator_bits() const {
    const auto k = static_cast<double>(std::min(margin(), f.n - margin()));
    const auto n = static_cast<double>(f.n);
    return k <= 0.0 ? 1.0 : k * (std::log2(n / k) + 1.4427) + 1.0;
  }
};

// The tables a P-value of this kind runs over.
cell_interval tables_summed(const table_family& f, p_value_kind kind) {
  switch (kind) {
    case p_value_kind::point:
      return {f.observed, f.observed};
    case p_value_kind::lower:
    case p_value_kind::mid_lower:
      return {f.support.first, f.observed};
    case p_value_kind::upper:
    case p_value_kind::mid_upper:
      return {f.observed, f.support.last};
    case p_value_kind::two_tail:
    case p_value_kind::mid_two_tail:
      break;
  }
  return f.support;
}

// Twice the weight of table i in the P-value, given the order of T(i) and
// T(observed) (needed by the two-tailed kinds only).
int doubled_weight(const table_family& f, p_value_kind kind, std::int64_t i, int order) {
  const bool mid = is_mid_p(kind);
  const int at_observed = mid ? 1 : 2;
  switch (kind) {
    case p_value_kind::point:
      return 2;
    case p_value_kind::lower:
    case p_value_kind::mid_lower:
    case p_value_kind::upper:
    case p_value_kind::mid_upper:
      return i == f.observed ? at_observed : 2;
    case p_value_kind::two_tail:
    case p_value_kind::mid_two_tail:
      break;
  }
  return order < 0 ? 2 : (order == 0 ? at_observed : 0);
}

}  // namespace

bool exact_rationals_affordable(const table_family& f, p_value_kind kind) {
  const cell_interval tables = tables_summed(f, kind);
  const auto count = static_cast<double>(tables.last - tables.first + 1);
  const double bits = exact_family(f).denominator_bits();
  return bits <= EXACT_BITS_LIMIT && count * bits <= EXACT_WORK_LIMIT;
}

decimal_digits exact_rational_digits(const table_family& f, p_value_kind kind, int digits) {
  const exact_family e(f);
  const cell_interval tables = tables_summed(f, kind);
  const bool two_tailed = kind == p_value_kind::two_tail || kind == p_value_kind::mid_two_tail;
  big_integer observed;
  if (two_tailed) {
    e.numerator(f.observed, observed.get());
  }
  big_integer t;
  big_integer sum;  // of the doubled weights times T(i)
  e.numerator(tables.first, t.get());
  for (std::int64_t i = tables.first;; ++i) {
    const int order = two_tailed ? mpz_cmp(t.get(), observed.get()) : 0;
    const int weight = doubled_weight(f, kind, i, order);
    if (weight > 0) {
      mpz_addmul_ui(sum.get(), t.get(), static_cast<unsigned long>(weight));
    }
    if (i == tables.last) {
      break;
    }
    e.step_up(i, t.get());
  }
  big_integer denominator;
  e.denominator(denominator.get());
  mpz_mul_2exp(denominator.get(), denominator.get(), 1);
  return rounded_quotient(sum.get(), denominator.get(), digits);
}

namespace {

// ---------------------------------------------------------------------------
// Against a hypothesised odds ratio

// The noncentral weights as integers: C(r1, t) C(n - r1, c1 - t) times
// odd^(t - lo) 2^(exponent (t - lo)), all multiplied by 2^(-exponent (hi -
// lo)) when the exponent is negative, for psi0 = odd 2^exponent.
constexpr double NONCENTRAL_EXACT_BITS = 0x1p26;

double noncentral_weight_bits(const table_family& f, const dyadic_rational& psi) {
  const auto width = static_cast<double>(f.support.last - f.support.first + 1);
  return width * (2.0 * static_cast<double>(f.n) +
                  width * (53.0 + std::abs(static_cast<double>(psi.exponent))));
}

decimal_digits noncentral_rational_digits(const table_family& f, const dyadic_rational& psi,
                                          p_value_kind kind, int digits) {
  const std::int64_t lo = f.support.first;
  const std::int64_t hi = f.support.last;
  std::vector<big_integer> weight(static_cast<std::size_t>(hi - lo + 1));
  big_integer other;
  big_integer odd;
  mpz_import(odd.get(), 1, 1, sizeof psi.odd, 0, 0, &psi.odd);
  for (std::int64_t t = lo; t <= hi; ++t) {
    mpz_ptr w = weight[static_cast<std::size_t>(t - lo)].get();
    binomial(w, unsigned_of(f.r1), unsigned_of(t));
    binomial(other.get(), unsigned_of(f.n - f.r1), unsigned_of(f.c1 - t));
    mpz_mul(w, w, other.get());
    mpz_pow_ui(other.get(), odd.get(), static_cast<unsigned long>(t - lo));
    mpz_mul(w, w, other.get());
    const std::int64_t shift =
        psi.exponent >= 0 ? psi.exponent * (t - lo) : -psi.exponent * (hi - t);
    mpz_mul_2exp(w, w, static_cast<mp_bitcnt_t>(shift));
  }
  // Twice each weight's share, so that halves stay integers.
  const std::int64_t a = f.observed;
  mpz_srcptr observed = weight[static_cast<std::size_t>(a - lo)].get();
  big_integer num;
  big_integer den;
  for (std::int64_t t = lo; t <= hi; ++t) {
    mpz_srcptr w = weight[static_cast<std::size_t>(t - lo)].get();
    mpz_add(den.get(), den.get(), w);
    int times = 0;  // how many halves of w the P-value holds
    const int order = mpz_cmp(w, observed);
    switch (kind) {
      case p_value_kind::point:
        times = t == a ? 2 : 0;
        break;
      case p_value_kind::lower:
      case p_value_kind::mid_lower:
        times = t < a ? 2 : (t == a ? (kind == p_value_kind::lower ? 2 : 1) : 0);
        break;
      case p_value_kind::upper:
      case p_value_kind::mid_upper:
        times = t > a ? 2 : (t == a ? (kind == p_value_kind::upper ? 2 : 1) : 0);
        break;
      case p_value_kind::two_tail:
        times = order <= 0 ? 2 : 0;
        break;
      case p_value_kind::mid_two_tail:
        times = order < 0 ? 2 : (order == 0 ? 1 : 0);
        break;
    }
    if (times > 0) {
      mpz_addmul_ui(num.get(), w, static_cast<unsigned long>(times));
    }
  }
  mpz_mul_2exp(den.get(), den.get(), 1);
  return rounded_quotient(num.get(), den.get(), digits);
}

}  // namespace

bool noncentral_decimal_digits(const table_family& f, double psi0, p_value_kind kind, int digits,
                               decimal_digits& out) {
  const dyadic_rational psi = dyadic_rational_of(psi0);
  if (noncentral_weight_bits(f, psi) > NONCENTRAL_EXACT_BITS) {
    return false;
  }
  out = noncentral_rational_digits(f, psi, kind, std::clamp(digits, 1, MAX_DIGITS));
  return true;
}

decimal_digits exact_rational_decimal_digits(const table_family& f, p_value_kind kind, int digits) {
  return exact_rational_digits(f, kind, std::clamp(digits, 1, MAX_DIGITS));
}

}  // namespace quadrantial
