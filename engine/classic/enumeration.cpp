/*
 * Walks the tables with the observed margins by increasing count i, turns each log sum into a
 * probability and adds it to the sums it belongs to.
 */
#include "classic/enumeration.hpp"

#include <cmath>

#include "classic/classic_selection.hpp"
#include "exponent_vector.hpp"
#include "table_family.hpp"

namespace quadrantial {

namespace {

// S of table i, from its exponent vector built from scratch.
double log_sum_of_table(const table_family& f, std::int64_t i) {
  const table_cells t = cells_of(f, i);
  exponent_vector v = new_exponent_vector();
  add_hypergeometric(static_cast<std::int32_t>(t.a), static_cast<std::int32_t>(f.n),
                     static_cast<std::int32_t>(f.r1), static_cast<std::int32_t>(f.c1), v);
  return log_sum_of(v);
}

}  // namespace

classic_results enumerate_all_results(std::int32_t a, std::int32_t b, std::int32_t c,
                                      std::int32_t d) {
  const table_family f = family_of(a, b, c, d);
  const double observed_sum = log_sum_of_table(f, a);
  const two_tail_rule rule = two_tail_rule_for(f, observed_sum);
  double lower = 0.0;
  double upper = 0.0;
  double two = 0.0;
  // The order of these additions fixes their rounding, so another order could change the last
  // bits.
  for (std::int64_t i = f.support.first; i <= f.support.last; ++i) {
    const double sum = log_sum_of_table(f, i);
    const double p = std::pow(euler_base(), sum);
    // The observed table belongs to both tails: for (1, 2; 3, 4), i runs from 0 to 3, lower adds
    // tables 0 and 1, upper 1 to 3.
    if (i <= a) {
      lower = lower + p;
    }
    if (i >= a) {
      upper = upper + p;
    }
    // Decided from the log sums, not from p, whose rounding could break ties.
    if (counts_in_two_tail(rule, i, sum)) {
      two = two + p;
    }
  }
  return {std::pow(euler_base(), observed_sum), lower, upper, two};
}

}  // namespace quadrantial
