#include "statistics.hpp"

#include <limits>

namespace quadrantial {

double sample_odds_ratio(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  return std::numeric_limits<double>::quiet_NaN();
}

double conditional_odds_ratio(const table_family&) {
  return std::numeric_limits<double>::quiet_NaN();
}

odds_ratio_interval odds_ratio_confidence_interval(const table_family&, double, alternative) {
  return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
}

}  // namespace quadrantial
