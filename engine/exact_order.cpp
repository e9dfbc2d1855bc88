#include "exact_order.hpp"

namespace quadrantial {

int compare_probabilities_exactly(const table_family&, std::int64_t, std::int64_t) { return 0; }

}  // namespace quadrantial
