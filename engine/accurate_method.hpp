// The accurate method: the P-values of a table in the wide type, for any
// table of four non-negative 32-bit counts.
#pragma once

#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

struct accurate_p_values {
  wide_probability point, lower, upper, two_tail;
  wide_probability mid_lower, mid_upper, mid_two_tail;
};

// The P-values of the kinds in wanted (the others may be left 0); each value
// is the same whatever else is wanted.
accurate_p_values accurate_p_values_of(const table_family& f,
                                       p_value_set wanted = P_VALUES | MID_P_VALUES);

}  // namespace quadrantial
