/*
 * Returns an empty decimal_digits, count 0 and zero false, for any arguments.
 */
#include "refinement.hpp"

namespace quadrantial {

decimal_digits exact_decimal_digits(const table_family&, p_value_kind, int) { return {}; }

}  // namespace quadrantial
