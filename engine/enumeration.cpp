/*
 * Computes the classic results by visiting the tables of the family in turn. Each table's prime
 * exponents give a log sum, whose power of E is added to the tails that the table belongs to. The
 * cost grows with the support times PRIME_COUNT.
 */
#include "enumeration.hpp"

#include <cmath>

#include "classic_mode.hpp"
#include "classic_selection.hpp"
#include "exponent_vector.hpp"
#include "table_family.hpp"

namespace quadrantial {

namespace {

// S of table i, from its exponent vector built from scratch.
double log_sum_of_table(const table_family& f, std::int64_t i) {
  const table_cells t = cells_of(f, i);
  exponent_vector v = new_exponent_vector();
  // The narrowing casts lose nothing while the grand total stays within MAX_GRAND_TOTAL.
  add_hypergeometric(static_cast<std::int32_t>(t.a), static_cast<std::int32_t>(f.n),
                     static_cast<std::int32_t>(f.r1), static_cast<std::int32_t>(f.c1), v);
  return log_sum_of(v);
}

}  // namespace

double result_of_kind(const all_results& results, p_value_kind kind) {
  switch (kind) {
    case p_value_kind::point:
      return results.point;
    case p_value_kind::lower:
      return results.lower;
    case p_value_kind::upper:
      return results.upper;
    // The mid-P kinds also land here and get the plain two-tailed sum.
    default:
      return results.two;
  }
}

all_results enumerate_all_results(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  const table_family f = family_of(a, b, c, d);
  const double observed_sum = log_sum_of_table(f, a);
  // The rule depends on the observed sum, so that is computed before the loop.
  const two_tail_rule rule = two_tail_rule_for(f, observed_sum);
  double lower = 0.0;
  double upper = 0.0;
  double two = 0.0;
  // Rounded additions depend on their order, so changing the direction can change the last bits.
  for (std::int64_t i = f.support.first; i <= f.support.last; ++i) {
    const double sum = log_sum_of_table(f, i);
    const double p = std::pow(euler_base(), sum);
    // Table a enters both tails: with support 0 to 3 and a = 1, lower adds tables 0 and 1, upper 1
    // to 3.
    if (i <= a) {
      lower = lower + p;
    }
    if (i >= a) {
      upper = upper + p;
    }
    if (counts_in_two_tail(rule, i, sum)) {
      two = two + p;
    }
  }
  return {std::pow(euler_base(), observed_sum), lower, upper, two};
}

double exact_test_by_enumeration(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                 std::int32_t mode) {
  return result_of_kind(enumerate_all_results(a, b, c, d), result_kind_of(mode));
}

}  // namespace quadrantial
