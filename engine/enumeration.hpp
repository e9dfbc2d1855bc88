// The classic arithmetic by plain enumeration: every table with the observed
// margins is evaluated from scratch. This is the definition of every classic
// result; the sweep must return exactly the same doubles.
#pragma once

#include <cstdint>

#include "quadrantial/fisher.hpp"

namespace quadrantial {

// All four results of one enumeration.
struct all_results {
  double point;
  double lower;
  double upper;
  double two;
};

// The result of kind (point, lower, upper or two_tail).
double result_of_kind(const all_results& results, p_value_kind kind);

// Both require non-negative counts with a grand total of at most
// MAX_GRAND_TOTAL. mode is read as exact_test reads it.
all_results enumerate_all_results(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
double exact_test_by_enumeration(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                 std::int32_t mode);

}  // namespace quadrantial
