// The two-tailed selection of the classic arithmetic, decided exactly.
//
// A table counts towards the classic two-tailed P-value when its exact
// probability does not exceed the observed one's. Both classic methods (the
// enumeration and the sweep) decide it with this rule, from the log sums S
// that they compute bit for bit alike, so they select the same tables.
#pragma once

#include <cstdint>

#include "table_family.hpp"

namespace quadrantial {

struct two_tail_rule {
  table_family family;
  double observed_sum;  // S of the observed table, as the classic arithmetic computes it
  // Where two computed sums differ by more than this, their order is that of
  // the exact logarithms: twice a bound on the rounding error of any S of
  // the family.
  double settled_beyond;
};

// Requires a family with grand total at most MAX_FACTORIAL_ARGUMENT.
two_tail_rule two_tail_rule_for(const table_family& f, double observed_sum);

// Whether table i, whose computed log sum is sum, counts towards the
// two-tailed P-value: exactly P(i) <= P(observed).
bool counts_in_two_tail(const two_tail_rule& rule, std::int64_t i, double sum);

}  // namespace quadrantial
