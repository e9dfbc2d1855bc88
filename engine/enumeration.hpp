// The exact test by plain enumeration: every table with the observed margins
// is evaluated from scratch. This is the definition of every result; the fast
// path in exact_test must return exactly the same doubles.
#pragma once

#include <cstdint>

namespace quadrantial {

// Smallest and largest first cell among the tables with the margins of
// (a, b; c, d).
struct first_cell_range {
  std::int32_t lo;
  std::int32_t hi;
};
first_cell_range first_cell_range_of(std::int32_t a, std::int32_t b, std::int32_t c,
                                     std::int32_t d);

// P_obs * (1 + TWO_TAIL_TOLERANCE), rounded to a double.
double two_tail_threshold(double observed_probability);

// All four results of one enumeration.
struct all_results {
  double point;
  double lower;
  double upper;
  double two;
};

// Both require is_valid_table(a, b, c, d).
all_results enumerate_all_results(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
double exact_test_by_enumeration(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                 std::int32_t mode);

}  // namespace quadrantial
