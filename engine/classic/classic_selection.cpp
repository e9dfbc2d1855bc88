// The classic two-tailed selection: the computed log sums decide wherever
// their rounding error cannot flip the order; closer pairs are decided from
// the exact exponent vectors, in double-double and, if even that is too
// close, exactly.
#include "classic/classic_selection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "accurate/exact_order.hpp"
#include "double_double.hpp"
#include "exponent_vector.hpp"
#include "prime_tables.hpp"

namespace quadrantial {

namespace {

constexpr double UNIT_ROUNDOFF = 0x1p-53;
// Covers the rounding of the bounds' own arithmetic many times over.
constexpr double BOUND_SLACK = 1.0 + 0x1p-20;

// An upper bound on ln k!: k! <= k^k.
double log_factorial_above(std::int64_t k) {
  return k < 2 ? 0.0 : static_cast<double>(k) * std::log(static_cast<double>(k));
}

// The sign of ln P(i) - ln P(observed), from the exact exponents of
// P(i) / P(observed) = (a! (r1 - a)! (c1 - a)! (a + shift)!) / (i! (r1 - i)!
// (c1 - i)! (i + shift)!).
int order_with_observed(const table_family& f, std::int64_t i) {
  const std::array<std::int64_t, 4> of_i = sorted_factorial_arguments(f, i);
  const std::array<std::int64_t, 4> of_observed = sorted_factorial_arguments(f, f.observed);
  if (of_i == of_observed) {
    return 0;  // the same factorials: a tie, as between mirror tables
  }
  exponent_vector quotient;  // on the stack: no allocation, no per-thread storage
  const std::int32_t primes = prime_count_up_to(f.n);
  std::fill_n(quotient.begin(), primes, 0);
  for (std::size_t k = 0; k < 4; ++k) {
    add_factorial(static_cast<std::int32_t>(of_observed[k]), quotient, false);
    add_factorial(static_cast<std::int32_t>(of_i[k]), quotient, true);
  }
  // Each term carries ln p to about 107 bits (|prime_log| error <= u^2 ln p),
  // a product error below 7 u^2 and a sum error below 3 u^2 of each partial
  // sum, whose magnitude is at most that of all terms: the error of the total
  // stays below (3 primes + 8) u^2 magnitude.
  double_double total;
  double magnitude = 0.0;
  for (std::int32_t j = 0; j < primes; ++j) {
    const std::int32_t e = quotient[static_cast<std::size_t>(j)];
    if (e != 0) {
      total = total + double_double{prime_logs[j], prime_log_tails[j]} * static_cast<double>(e);
      magnitude += std::fabs(static_cast<double>(e)) * prime_logs[j];
    }
  }
  if (magnitude == 0.0) {
    return 0;  // equal exponent vectors: the same number
  }
  const double settled_beyond =
      4.0 * (primes + 3) * UNIT_ROUNDOFF * UNIT_ROUNDOFF * magnitude * BOUND_SLACK;
  const double difference = to_double(total);
  if (difference > settled_beyond) {
    return 1;
  }
  if (difference < -settled_beyond) {
    return -1;
  }
  return compare_probabilities_exactly(f, i, f.observed);
}

// A rigorous bound on |S - ln P(i)| for every table i of f, where S is the
// classic log sum (each product and sum rounded on its own) and ln P(i) the
// exact logarithm.
//
// S = sum of fl(e_j * prime_logs[j]) in order, over the N primes up to n (the
// others add an exact zero). Each product is off by at most (2u + u^2)|e_j| ln
// p_j (the rounded logarithm and the rounded product), and N - 1 rounded
// additions add at most gamma(N - 1) times the sum of the terms' magnitudes;
// both are within (N + 2) u A, where A = sum |e_j| ln p_j. A is at most the
// logarithm of the product of every factorial in P(i) before cancelling,
// r1! r2! c1! c2! n! i! (r1 - i)! (c1 - i)! (i + shift)!, and the last four
// are at most r1! r2!, whatever i is.
double classic_log_sum_error(const table_family& f) {
  const std::int64_t r2 = f.n - f.r1;
  const std::int64_t c2 = f.n - f.c1;
  const double factorial_logs = 2.0 * log_factorial_above(f.r1) + 2.0 * log_factorial_above(r2) +
                                log_factorial_above(f.c1) + log_factorial_above(c2) +
                                log_factorial_above(f.n);
  return (prime_count_up_to(f.n) + 2) * UNIT_ROUNDOFF * factorial_logs * BOUND_SLACK;
}

}  // namespace

two_tail_rule two_tail_rule_for(const table_family& f, double observed_sum) {
  return {f, observed_sum, 2.0 * classic_log_sum_error(f) * BOUND_SLACK};
}

bool counts_in_two_tail(const two_tail_rule& rule, std::int64_t i, double sum) {
  const double difference = sum - rule.observed_sum;
  if (difference < -rule.settled_beyond) {
    return true;
  }
  if (difference > rule.settled_beyond) {
    return false;
  }
  return order_with_observed(rule.family, i) <= 0;
}

}  // namespace quadrantial
