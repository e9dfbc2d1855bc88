#include "quadrantial/fisher.hpp"

namespace quadrantial {

std::size_t write_p_value(const fisher_result&, p_value_kind, int, char*) { return 0; }

std::size_t write_probability(wide_probability, int, char*) noexcept { return 0; }

}  // namespace quadrantial
