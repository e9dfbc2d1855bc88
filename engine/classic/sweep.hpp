// The classic arithmetic by an incremental sweep over the tables with fixed
// margins.
//
// It returns exactly the doubles of the enumeration (enumeration.hpp), but it
// builds each table's exponent vector from its neighbour's, evaluates many
// tables side by side in vector lanes, and leaves out the tables that
// provably cannot change the result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "classic/classic_test.hpp"

namespace quadrantial {

// How many tables are evaluated side by side.
enum class lane_set {
  portable,  // the baseline instruction set
  widest,    // the widest vector unit this processor has
  by_size,   // the widest for large tables, the portable lanes for the rest
};

// The classic results that wanted names, all from one pass over the tables
// (the others NaN). Requires non-negative counts with a grand total of at
// most MAX_GRAND_TOTAL. Allocates nothing but its working state, once per
// thread; nullopt when even that fails (the enumeration gives the same
// doubles without it).
std::optional<classic_results> exact_test_by_sweep(std::int32_t a, std::int32_t b, std::int32_t c,
                                                   std::int32_t d, classic_kinds wanted,
                                                   lane_set lanes = lane_set::by_size) noexcept;

// Every lane layout built into the sweep, for the tests that run each one
// (no program chooses a layout): its name, the lane_set that selects it, and
// whether this processor can run it (where it cannot, that lane_set runs the
// portable layout instead).
struct lane_layout {
  const char* name;
  lane_set lanes;
  bool runs_here;
};
std::vector<lane_layout> lane_layouts();

}  // namespace quadrantial
