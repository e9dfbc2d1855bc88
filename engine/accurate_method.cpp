#include "accurate_method.hpp"

namespace quadrantial {

accurate_p_values accurate_p_values_of(const table_family&) { return {}; }  // placeholder

}  // namespace quadrantial
