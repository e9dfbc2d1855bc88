// The mode argument of exact_test, turned into the result it selects.
#pragma once

#include <cstdint>

#include "quadrantial/fisher.hpp"

namespace quadrantial {

// point_probability, lower_tail and upper_tail select those results; any
// other mode selects the two-tailed P-value. The only place that reads a mode.
p_value_kind result_kind_of(std::int32_t mode) noexcept;

}  // namespace quadrantial
