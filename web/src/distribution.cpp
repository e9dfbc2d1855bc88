#include "distribution.hpp"

#include <algorithm>
#include <cmath>

#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "double_double.hpp"

namespace quadrantial::web {

namespace {

constexpr double LN_10 = 2.302585092994045684;
constexpr double LINEAR_DECADES = 7.0;
constexpr double LOG_DECADES = 16.0;
// ln P(i) carries an absolute error below 2^-55, so a difference of two of
// them beyond this settles the order of the probabilities.
constexpr double SETTLED_LOG_DIFFERENCE = 0x1p-50;

class family_probabilities {
 public:
  explicit family_probabilities(const table_counts& t)
      : family_(family_of(t.a, t.b, t.c, t.d)), constant_(log_probability_constant(family_)) {}

  [[nodiscard]] const table_family& family() const { return family_; }

  [[nodiscard]] double_double natural_log(std::int64_t i) const {
    return log_probability(family_, i, constant_);
  }
  [[nodiscard]] double log10(std::int64_t i) const { return to_double(natural_log(i)) / LN_10; }

  // The sign of P(i) - P(j), exact.
  [[nodiscard]] int order(std::int64_t i, std::int64_t j) const {
    if (i == j) {
      return 0;
    }
    const double difference = to_double(natural_log(i) - natural_log(j));
    if (std::abs(difference) > SETTLED_LOG_DIFFERENCE) {
      return difference > 0 ? 1 : -1;
    }
    return compare_probabilities_exactly(family_, i, j);
  }

 private:
  table_family family_;
  double_double constant_;
};

// The first cells around the peak whose log10 probabilities are at least
// floor; the probabilities rise to the peak and fall after it.
cell_interval cells_above(const family_probabilities& p, std::int64_t peak, double floor) {
  const cell_interval support = p.family().support;
  const std::int64_t first =
      first_index_where(support.first, peak, [&](std::int64_t i) { return p.log10(i) >= floor; });
  const std::int64_t end = first_index_where(peak + 1, support.last + 1,
                                             [&](std::int64_t i) { return p.log10(i) < floor; });
  return {first, end - 1};
}

// The tables no more probable than the observed one lie outside the interval
// of those more probable, which holds the peak unless it is empty.
std::vector<cell_interval> no_more_probable(const family_probabilities& p, std::int64_t peak) {
  const cell_interval support = p.family().support;
  const std::int64_t observed = p.family().observed;
  const auto more_probable = [&](std::int64_t i) { return p.order(i, observed) > 0; };
  if (!more_probable(peak)) {
    return {support};
  }
  const std::int64_t first_more = first_index_where(support.first, peak, more_probable);
  const std::int64_t end_more = first_index_where(
      peak + 1, support.last + 1, [&](std::int64_t i) { return !more_probable(i); });
  std::vector<cell_interval> counted;
  if (first_more > support.first) {
    counted.push_back({support.first, first_more - 1});
  }
  if (end_more <= support.last) {
    counted.push_back({end_more, support.last});
  }
  return counted;
}

std::vector<cell_interval> counted_tables(const family_probabilities& p, std::int64_t peak,
                                          alternative chosen) {
  const cell_interval support = p.family().support;
  const std::int64_t observed = p.family().observed;
  if (chosen == alternative::less) {
    return {{support.first, observed}};
  }
  if (chosen == alternative::greater) {
    return {{observed, support.last}};
  }
  return no_more_probable(p, peak);
}

std::vector<distribution_point> sample(const family_probabilities& p, cell_interval view,
                                       int points) {
  std::vector<distribution_point> samples;
  if (view.empty()) {
    return samples;
  }
  const std::int64_t width = view.last - view.first;
  const std::int64_t steps = std::min<std::int64_t>(width, points - 1);
  samples.reserve(static_cast<std::size_t>(steps + 1));
  for (std::int64_t k = 0; k <= steps; ++k) {
    // Exact in 64 bits: width < 2^32 and k < 2^17.
    const std::int64_t cell = steps == 0 ? view.first : view.first + width * k / steps;
    samples.push_back({cell, p.log10(cell)});
  }
  return samples;
}

}  // namespace

distribution_view describe_distribution(const table_counts& counts, alternative chosen,
                                        cell_interval view, int points) {
  const family_probabilities p(counts);
  distribution_view result;
  result.support = p.family().support;
  result.peak = peak_of(p.family());
  result.log10_peak = p.log10(result.peak);
  result.log10_observed = p.log10(p.family().observed);
  result.linear_range = cells_above(p, result.peak, result.log10_peak - LINEAR_DECADES);
  result.log_range = cells_above(p, result.peak, result.log10_peak - LOG_DECADES);
  result.counted = counted_tables(p, result.peak, chosen);
  result.points = sample(p, intersect(view, result.support), points);
  return result;
}

}  // namespace quadrantial::web
