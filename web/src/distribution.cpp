#include "distribution.hpp"

#include <algorithm>
#include <cmath>

#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "double_double.hpp"
#include "quadrantial/fisher.hpp"
#include "statistics/noncentral_p_values.hpp"
#include "statistics/tilted_mode.hpp"

namespace quadrantial::web {

namespace {

constexpr double LN_10 = 2.302585092994045684;
constexpr double LINEAR_DECADES = 7.0;
constexpr double LOG_DECADES = 16.0;
// ln P(i) carries an absolute error below 2^-55, so a difference of two of
// them beyond this settles the order of the probabilities.
constexpr double SETTLED_LOG_DIFFERENCE = 0x1p-50;

// The probabilities of the family under an odds ratio psi0: P_psi0(i) is
// P(i) psi0^(i - a) scaled by the engine's point probability P_psi0(a); for
// psi0 = 1 the central P(i) itself.
class family_probabilities {
 public:
  family_probabilities(const table_counts& t, double psi0)
      : family_(family_of(t.a, t.b, t.c, t.d)),
        constant_(log_probability_constant(family_)),
        psi0_(psi0),
        central_(psi0 == 1.0) {
    if (!central_) {
      log_psi0_ = std::log(psi0);
      tilt_offset_ = natural_log_point_under(t, psi0) - to_double(central_log(family_.observed));
    }
  }

  [[nodiscard]] const table_family& family() const { return family_; }
  [[nodiscard]] bool central() const { return central_; }
  [[nodiscard]] double psi0() const { return psi0_; }

  [[nodiscard]] double_double natural_log(std::int64_t i) const {
    const double_double central = central_log(i);
    if (central_) {
      return central;
    }
    return central + (log_psi0_ * static_cast<double>(i - family_.observed) + tilt_offset_);
  }
  [[nodiscard]] double log10(std::int64_t i) const { return to_double(natural_log(i)) / LN_10; }

  // The sign of P(i) - P(j) for the central distribution, exact.
  [[nodiscard]] int central_order(std::int64_t i, std::int64_t j) const {
    if (i == j) {
      return 0;
    }
    const double difference = to_double(central_log(i) - central_log(j));
    if (std::abs(difference) > SETTLED_LOG_DIFFERENCE) {
      return difference > 0 ? 1 : -1;
    }
    return compare_probabilities_exactly(family_, i, j);
  }

  // A first cell of the largest probability.
  [[nodiscard]] std::int64_t peak() const {
    if (central_) {
      return peak_of(family_);
    }
    // The tilted mode, or a table beside it.
    const std::int64_t mode = tilted_mode(family_, psi0_);
    std::int64_t best = mode;
    for (const std::int64_t i : {mode - 1, mode + 1}) {
      if (family_.support.contains(i) && to_double(natural_log(i) - natural_log(best)) > 0.0) {
        best = i;
      }
    }
    return best;
  }

 private:
  [[nodiscard]] double_double central_log(std::int64_t i) const {
    return log_probability(family_, i, constant_);
  }

  static double natural_log_point_under(const table_counts& t, double psi0) {
    fisher_request request;
    request.p_values = false;
    request.p_value_kinds = p_value_bit(p_value_kind::point);
    request.null_odds_ratio = psi0;
    fisher_result result;
    fisher_test(static_cast<std::int32_t>(t.a), static_cast<std::int32_t>(t.b),
                static_cast<std::int32_t>(t.c), static_cast<std::int32_t>(t.d), request, result);
    return quadrantial::natural_log(result.point);
  }

  table_family family_;
  double_double constant_;
  double psi0_;
  bool central_;
  double log_psi0_ = 0.0;
  double tilt_offset_ = 0.0;  // ln P_psi0(a) - ln P(a)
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

// The tables no more probable than the observed one under the central
// distribution lie outside the interval of those more probable, which holds
// the peak unless it is empty.
std::vector<cell_interval> no_more_probable_central(const family_probabilities& p,
                                                    std::int64_t peak) {
  const cell_interval support = p.family().support;
  const std::int64_t observed = p.family().observed;
  const auto more_probable = [&](std::int64_t i) { return p.central_order(i, observed) > 0; };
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

// Under another odds ratio, as the engine's two-tailed P-value counts them;
// its two parts in increasing order, joined where they meet.
std::vector<cell_interval> no_more_probable_noncentral(const family_probabilities& p) {
  const noncentral_two_tail_tables tables = noncentral_two_tail_tables_of(p.family(), p.psi0());
  if (tables.far.empty()) {
    return {tables.near};
  }
  const bool far_first = tables.far.last < tables.near.first;
  const cell_interval low = far_first ? tables.far : tables.near;
  const cell_interval high = far_first ? tables.near : tables.far;
  if (low.last + 1 == high.first) {
    return {{low.first, high.last}};
  }
  return {low, high};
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
  return p.central() ? no_more_probable_central(p, peak) : no_more_probable_noncentral(p);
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

distribution_view describe_distribution(const table_counts& counts, double psi0, alternative chosen,
                                        cell_interval view, int points) {
  const family_probabilities p(counts, psi0);
  distribution_view result;
  result.support = p.family().support;
  result.peak = p.peak();
  result.log10_peak = p.log10(result.peak);
  result.log10_observed = p.log10(p.family().observed);
  result.linear_range = cells_above(p, result.peak, result.log10_peak - LINEAR_DECADES);
  result.log_range = cells_above(p, result.peak, result.log10_peak - LOG_DECADES);
  result.counted = counted_tables(p, result.peak, chosen);
  result.points = sample(p, intersect(view, result.support), points);
  return result;
}

}  // namespace quadrantial::web
