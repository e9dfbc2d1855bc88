// The classic arithmetic by plain enumeration: every table with the observed
// margins is evaluated from scratch. This is the definition of every classic
// result; the sweep must return exactly the same doubles.
#pragma once

#include <cstdint>

#include "classic/classic_test.hpp"

namespace quadrantial {

// All four results of one enumeration. Requires non-negative counts with a
// grand total of at most MAX_GRAND_TOTAL.
classic_results enumerate_all_results(std::int32_t a, std::int32_t b, std::int32_t c,
                                      std::int32_t d);

}  // namespace quadrantial
