// The order of two tables' probabilities, decided exactly.
//
// P(i) is proportional to 1 / (i! (r1 - i)! (c1 - i)! (i + shift)!), so
// P(i) / P(j) is a quotient of factorials; with the factors both sides share
// cancelled, a product of at most seven runs of consecutive integers, each
// raised to a small power (factorial_ratio.hpp). Its length, not the distance
// between the tables, sets the cost: ties that are not mirror images come
// from quotients of a few integers however far apart the tables lie. Three
// ways to decide its relation to 1, cheapest first:
//  - no run left, or runs of at most PRODUCT_FACTORS integers in all: the
//    two sides multiplied out and compared as big integers;
//  - otherwise ln P(i) - ln P(j) from double-double log-factorials, which
//    settle it where it exceeds SCREEN_LOG (a microsecond or two); then the
//    same sum of log-gamma values enclosed in an interval by directed
//    rounding (MPFR rounds every operation correctly). Where the first
//    enclosure contains 0 the tables may tie: the prime factorisation of the
//    quotient settles that (ratio_is_one; a quotient that is not 1 is usually
//    told after the small primes or one sieve block). A quotient that is not
//    1 is enclosed at rising precision until the interval excludes 0;
//  - the last resort, the two sides multiplied out whatever their length,
//    needs two tables within about 2^-MAX_PRECISION of each other in
//    probability with more than PRODUCT_FACTORS integers in their quotient:
//    no table is known to reach it.
#include "accurate/exact_order.hpp"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include "accurate/big_numbers.hpp"
#include "accurate/factorial_ratio.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/long_arguments.hpp"
#include "double_double.hpp"

namespace quadrantial {

namespace {

using factorial_arguments = std::array<std::int64_t, 4>;

// Quotients of at most this many integers (both sides together, each below
// 2^33) are multiplied out: a few hundred kilobits, well under a millisecond.
constexpr std::int64_t PRODUCT_FACTORS = 8192;
constexpr mpfr_prec_t FIRST_PRECISION = 128;
constexpr mpfr_prec_t MAX_PRECISION = 1 << 14;
// Factors multiplied one by one at the leaves of a product tree.
constexpr std::int64_t LEAF_FACTORS = 16;

// out = first (first + 1) ... last, by a balanced product tree so that the
// big multiplications meet operands of equal size.
void range_product(std::int64_t first, std::int64_t last, mpz_ptr out) {
  if (last - first < LEAF_FACTORS) {
    mpz_set_ui(out, 1);
    for (std::int64_t k = first; k <= last; ++k) {
      multiply(out, static_cast<std::uint64_t>(k));
    }
    return;
  }
  const std::int64_t middle = first + (last - first) / 2;
  big_integer right;
  range_product(first, middle, out);
  range_product(middle + 1, last, right.get());
  mpz_mul(out, out, right.get());
}

// The sign of P(i) - P(j) from the quotient multiplied out: the runs of
// positive weight against those of negative weight.
int sign_by_products(const factorial_ratio& ratio) {
  big_integer side[2];  // [0] numerator, [1] denominator
  mpz_set_ui(side[0].get(), 1);
  mpz_set_ui(side[1].get(), 1);
  big_integer run;
  for (std::size_t k = 0; k < ratio.count; ++k) {
    const factor_run& r = ratio.runs[k];
    range_product(r.first, r.last, run.get());
    mpz_pow_ui(run.get(), run.get(), static_cast<unsigned long>(std::abs(r.weight)));
    mpz_ptr target = side[r.weight > 0 ? 0 : 1].get();
    mpz_mul(target, target, run.get());
  }
  const int sign = mpz_cmp(side[0].get(), side[1].get());
  return (sign > 0) - (sign < 0);
}

// The arguments of each side with the ones they share removed.
struct uncommon_arguments {
  std::array<std::int64_t, 4> of_i{};
  std::array<std::int64_t, 4> of_j{};
  std::size_t count_i = 0;
  std::size_t count_j = 0;
};

uncommon_arguments without_common(const factorial_arguments& x, const factorial_arguments& y) {
  uncommon_arguments u;
  std::size_t p = 0;
  std::size_t q = 0;
  while (p < x.size() || q < y.size()) {
    if (q == y.size() || (p < x.size() && x[p] < y[q])) {
      u.of_i[u.count_i++] = x[p++];
    } else if (p == x.size() || y[q] < x[p]) {
      u.of_j[u.count_j++] = y[q++];
    } else {
      ++p;
      ++q;
    }
  }
  return u;
}

// sum (+)= ln((k)!) rounded in the direction rnd.
void add_log_factorial(std::int64_t k, mpfr_rnd_t rnd, mpfr_ptr sum, mpfr_ptr scratch) {
  assign(scratch, static_cast<std::uint64_t>(k + 1));  // exact: at least 64-bit precision
  mpfr_lngamma(scratch, scratch, rnd);
  mpfr_add(sum, sum, scratch, rnd);
}

// The sign of ln P(i) - ln P(j) from double-double log-factorials, or 0
// where it may be too small to tell. Each of the at most eight terms lies
// below 2^38 with a relative error below 2^-96, so within 2^-58; with the
// roundings of the double-double sums the difference is within 2^-54 of its
// value, well inside SCREEN_LOG.
constexpr double SCREEN_LOG = 0x1p-50;

int sign_by_double_double(const uncommon_arguments& u) {
  double_double difference{0.0, 0.0};
  for (std::size_t k = 0; k < u.count_j; ++k) {
    difference = difference + log_factorial(u.of_j[k]);
  }
  for (std::size_t k = 0; k < u.count_i; ++k) {
    difference = difference - log_factorial(u.of_i[k]);
  }
  if (std::fabs(difference.hi) <= SCREEN_LOG) {
    return 0;
  }
  return difference.hi > 0 ? 1 : -1;
}

// The sign of ln P(i) - ln P(j) = sum ln(y!) - sum ln(x!) (x the arguments of
// i, y those of j), or 0 when the enclosure at this precision contains 0.
int sign_by_log_gamma(const uncommon_arguments& u, mpfr_prec_t precision) {
  big_float scratch(precision);
  big_float j_low(precision);
  big_float j_high(precision);
  big_float i_low(precision);
  big_float i_high(precision);
  for (big_float* s : {&j_low, &j_high, &i_low, &i_high}) {
    mpfr_set_zero(s->get(), 1);
  }
  for (std::size_t k = 0; k < u.count_j; ++k) {
    add_log_factorial(u.of_j[k], MPFR_RNDD, j_low.get(), scratch.get());
    add_log_factorial(u.of_j[k], MPFR_RNDU, j_high.get(), scratch.get());
  }
  for (std::size_t k = 0; k < u.count_i; ++k) {
    add_log_factorial(u.of_i[k], MPFR_RNDD, i_low.get(), scratch.get());
    add_log_factorial(u.of_i[k], MPFR_RNDU, i_high.get(), scratch.get());
  }
  // The difference lies in [j_low - i_high, j_high - i_low].
  if (mpfr_greater_p(j_low.get(), i_high.get())) {
    return 1;
  }
  if (mpfr_less_p(j_high.get(), i_low.get())) {
    return -1;
  }
  return 0;
}

}  // namespace

int compare_probabilities_exactly(const table_family& f, std::int64_t i, std::int64_t j) {
  const factorial_ratio ratio = ratio_of_tables(f, i, j);
  if (ratio.count == 0) {
    return 0;
  }
  if (ratio.factors <= PRODUCT_FACTORS) {
    return sign_by_products(ratio);
  }
  return compare_long_quotient(f, i, j);
}

int compare_long_quotient(const table_family& f, std::int64_t i, std::int64_t j) {
  const factorial_ratio ratio = ratio_of_tables(f, i, j);
  const uncommon_arguments u =
      without_common(sorted_factorial_arguments(f, i), sorted_factorial_arguments(f, j));
  if (const int sign = sign_by_double_double(u); sign != 0) {
    return sign;
  }
  for (mpfr_prec_t precision = FIRST_PRECISION; precision <= MAX_PRECISION; precision *= 2) {
    if (const int sign = sign_by_log_gamma(u, precision); sign != 0) {
      return sign;
    }
    if (precision == FIRST_PRECISION && ratio_is_one(ratio)) {
      return 0;
    }
  }
  return sign_by_products(ratio);
}

}  // namespace quadrantial
