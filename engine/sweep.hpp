// The exact test by an incremental sweep over the tables with fixed margins.
//
// It returns exactly the doubles of exact_test_by_enumeration, but it builds
// each table's exponent vector from its neighbour's, evaluates many tables
// side by side in vector lanes, and leaves out the tables that provably
// cannot change the result.
#pragma once

#include <cstdint>

namespace quadrantial {

// How many tables are evaluated side by side.
enum class lane_set {
  portable,  // the baseline instruction set
  widest,    // the widest vector unit this processor has
};

// Requires is_valid_table(a, b, c, d).
double exact_test_by_sweep(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                           std::int32_t mode, lane_set lanes = lane_set::widest);

}  // namespace quadrantial
