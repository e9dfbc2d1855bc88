// The accurate method: the P-values of a table in the wide type, for any
// table of four non-negative 32-bit counts.
#pragma once

#include <cstdint>

#include "double_double.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

struct accurate_p_values {
  wide_probability point, lower, upper, two_tail;
  wide_probability mid_lower, mid_upper, mid_two_tail;
};

// The P-values of the kinds in wanted (the others are 0, but for the point
// probability, which is always formed); each value is the same whatever else
// is wanted, and however the walks of the larger families form their exact
// products.
accurate_p_values accurate_p_values_of(const table_family& f,
                                       p_value_set wanted = P_VALUES | MID_P_VALUES,
                                       product_arithmetic products = product_arithmetic::automatic);

// The first table across the peak from the observed one that is no more
// probable than it (ties decided exactly), or the one past the end of the
// support on that side: where the far tail's two-tailed sum resumes.
std::int64_t first_no_more_probable_across(const table_family& f);

}  // namespace quadrantial
