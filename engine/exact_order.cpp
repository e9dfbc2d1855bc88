// The order of two tables' probabilities, decided exactly.
//
// P(i) is proportional to 1 / (i! (r1 - i)! (c1 - i)! (i + shift)!), so
// P(i) / P(j) is the quotient of the two tables' products of factorials. Three
// ways to decide its relation to 1, cheapest first:
//  - equal multisets of factorial arguments: a tie (the mirror tables);
//  - tables close together: the quotient is a ratio of two short products of
//    integers, compared exactly with big integers;
//  - otherwise ln P(i) - ln P(j) as a sum of log-gamma values, enclosed in an
//    interval by directed rounding (MPFR rounds every operation correctly),
//    at rising precision until the interval excludes 0. Where it keeps
//    containing 0 the tables may tie: for grand totals below PRIME_LIMIT the
//    exact prime exponents settle a tie; beyond that, the last resort is the
//    exact comparison of the two products, whatever their length. That needs
//    two tables within 2^-MAX_PRECISION of each other in probability without
//    being mirror images, which no table has been seen to reach; it costs
//    time and memory proportional to the distance between the tables.
#include "exact_order.hpp"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "exponent_vector.hpp"
#include "multiprecision.hpp"

namespace quadrantial {

namespace {

using factorial_arguments = std::array<std::int64_t, 4>;

factorial_arguments sorted_arguments(const table_family& f, std::int64_t i) {
  factorial_arguments x{i, f.r1 - i, f.c1 - i, i + f.shift};
  std::sort(x.begin(), x.end());
  return x;
}

// Tables at most this far apart are compared by exact products (each side
// has twice as many factors below 2^33 as the distance).
constexpr std::int64_t SHORT_DISTANCE = 2048;
constexpr mpfr_prec_t FIRST_PRECISION = 128;
constexpr mpfr_prec_t MAX_PRECISION = 1 << 14;
// Factors multiplied one by one at the leaves of a product tree.
constexpr std::int64_t LEAF_FACTORS = 16;

// out = the product of factor(k) for k in first ... last - 1, by a balanced
// product tree so that the big multiplications meet operands of equal size.
template <typename Factor>
void range_product(std::int64_t first, std::int64_t last, Factor factor, mpz_ptr out) {
  if (last - first <= LEAF_FACTORS) {
    mpz_set_ui(out, 1);
    for (std::int64_t k = first; k < last; ++k) {
      mpz_mul_ui(out, out, factor(k));
    }
    return;
  }
  const std::int64_t middle = first + (last - first) / 2;
  big_integer right;
  range_product(first, middle, factor, out);
  range_product(middle, last, factor, right.get());
  mpz_mul(out, out, right.get());
}

// For i < j, P(i) / P(j) = N / D with N the product of k (k + shift) and D
// the product of (r1 - k + 1)(c1 - k + 1) over k = i + 1 ... j (the ratios of
// neighbouring tables multiplied out). Every factor lies below 2^34.
int sign_by_products(const table_family& f, std::int64_t i, std::int64_t j) {
  const bool swapped = i > j;
  const std::int64_t low = std::min(i, j);
  const std::int64_t high = std::max(i, j);
  const std::int64_t count = high - low;
  // Factor number m of each side: the first count factors take the first
  // term of each pair, the next count the second.
  const auto numerator = [&](std::int64_t m) {
    const std::int64_t k = low + 1 + (m < count ? m : m - count);
    return static_cast<unsigned long>(m < count ? k : k + f.shift);
  };
  const auto denominator = [&](std::int64_t m) {
    const std::int64_t k = low + 1 + (m < count ? m : m - count);
    return static_cast<unsigned long>(m < count ? f.r1 - k + 1 : f.c1 - k + 1);
  };
  big_integer n;
  big_integer d;
  range_product(0, 2 * count, numerator, n.get());
  range_product(0, 2 * count, denominator, d.get());
  const int sign = mpz_cmp(n.get(), d.get());
  const int order = (sign > 0) - (sign < 0);
  return swapped ? -order : order;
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
  mpfr_set_ui(scratch, static_cast<unsigned long>(k + 1), MPFR_RNDN);  // exact: 64-bit precision
  mpfr_lngamma(scratch, scratch, rnd);
  mpfr_add(sum, sum, scratch, rnd);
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

// Both tables' probabilities have the same prime factorisation: a tie. Needs
// every argument below PRIME_LIMIT.
bool same_prime_exponents(const uncommon_arguments& u) {
  exponent_vector v = new_exponent_vector();
  for (std::size_t k = 0; k < u.count_i; ++k) {
    add_factorial(static_cast<std::int32_t>(u.of_i[k]), v, false);
  }
  for (std::size_t k = 0; k < u.count_j; ++k) {
    add_factorial(static_cast<std::int32_t>(u.of_j[k]), v, true);
  }
  return std::all_of(v.begin(), v.end(), [](std::int32_t e) { return e == 0; });
}

}  // namespace

int compare_probabilities_exactly(const table_family& f, std::int64_t i, std::int64_t j) {
  const factorial_arguments x = sorted_arguments(f, i);
  const factorial_arguments y = sorted_arguments(f, j);
  if (x == y) {
    return 0;
  }
  const std::int64_t distance = i > j ? i - j : j - i;
  if (distance <= SHORT_DISTANCE) {
    return sign_by_products(f, i, j);
  }
  const uncommon_arguments u = without_common(x, y);
  const bool factorisable = f.n <= MAX_FACTORIAL_ARGUMENT;
  for (mpfr_prec_t precision = FIRST_PRECISION; precision <= MAX_PRECISION; precision *= 2) {
    if (const int sign = sign_by_log_gamma(u, precision); sign != 0) {
      return sign;
    }
    if (precision == FIRST_PRECISION && factorisable && same_prime_exponents(u)) {
      return 0;
    }
  }
  return sign_by_products(f, i, j);
}

}  // namespace quadrantial
