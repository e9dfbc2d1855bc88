#include "classic/sweep_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace quadrantial::sweep_rules {

namespace {

// ln k! from Stirling's series (exact below 10), for the estimates.
double log_factorial(std::int64_t k) {
  static constexpr std::array<double, 10> small = {0.0,
                                                   0.0,
                                                   0.69314718055994531,
                                                   1.791759469228055,
                                                   3.1780538303479458,
                                                   4.7874917427820458,
                                                   6.5792512120101012,
                                                   8.5251613610654147,
                                                   10.604602902745251,
                                                   12.801827480081469};
  if (k < 10) {
    return small[static_cast<std::size_t>(k)];
  }
  constexpr double half_log_two_pi = 0.91893853320467274;
  const auto x = static_cast<double>(k);
  const double inverse = 1.0 / x;
  const double inverse_square = inverse * inverse;
  const double series =
      inverse * (1.0 / 12 - inverse_square * (1.0 / 360 - inverse_square * (1.0 / 1260)));
  const double log_x = std::log(x);  // once: the library's log may set errno, so it is not merged
  return x * log_x - x + 0.5 * log_x + half_log_two_pi + series;
}

// The tables at the start of a range that rises towards its largest, more
// than NEGLIGIBLE_DEPTH below that largest, and a bound on their classic sum.
// Their probabilities fall at least geometrically leftwards from the last of
// them (ln P is concave in i), at the ratio of its step, and each double
// exceeds its exact value by less than LOG_MARGIN allows, or by rounding below
// the smallest subnormal.
struct negligible_start {
  std::int64_t end;  // the first table to evaluate
  double mass_above;
};

constexpr double NEGLIGIBLE_DEPTH = 50.0;

negligible_start negligible_start_of(const log_estimator& e, std::int64_t peak,
                                     cell_interval range) {
  const std::int64_t top = std::min(range.last, peak);
  if (range.empty() || top <= range.first) {
    return {range.first, 0.0};
  }
  const double level = estimate_log_probability(e, top) - NEGLIGIBLE_DEPTH;
  const std::int64_t end = first_index_where(
      range.first, top, [&](std::int64_t i) { return estimate_log_probability(e, i) >= level; });
  if (end == range.first) {
    return {range.first, 0.0};
  }
  const std::int64_t last = end - 1;
  double geometric = 1.0;  // 1 / (1 - P(last - 1) / P(last))
  if (last > range.first) {
    const table_family& f = e.family;
    const std::int64_t rise = (f.r1 - last + 1) * (f.c1 - last + 1);
    const std::int64_t fall = last * (last + f.shift);
    geometric = static_cast<double>(rise) / static_cast<double>(rise - fall);
  }
  const double mass = 2.0 * std::exp(estimate_log_probability(e, last) + LOG_MARGIN) * geometric;
  return {end, mass + static_cast<double>(end - range.first) *
                          std::numeric_limits<double>::denorm_min()};
}

running_sum sum_over(const log_estimator& e, std::int64_t peak, cell_interval first,
                     cell_interval second, bool by_two_tail_rule, bool skip) {
  running_sum r;
  r.ranges = {first, second};
  r.by_two_tail_rule = by_two_tail_rule;
  r.start = first.empty() ? second.first : first.first;
  r.stopped = false;
  if (skip) {
    // Only a first range rises towards the peak: the second lies after it.
    const negligible_start negligible = negligible_start_of(e, peak, first);
    if (negligible.end != first.first) {
      r.start = negligible.end;
      r.sum.high = negligible.mass_above;
    }
  }
  return r;
}

}  // namespace

log_estimator estimator_for(const table_family& f) {
  return {f, log_factorial(f.r1) + log_factorial(f.n - f.r1) + log_factorial(f.c1) +
                 log_factorial(f.n - f.c1) - log_factorial(f.n)};
}

double estimate_log_probability(const log_estimator& e, std::int64_t i) {
  const table_family& f = e.family;
  return e.constant - (log_factorial(i) + log_factorial(f.r1 - i) + log_factorial(f.c1 - i) +
                       log_factorial(i + f.shift));
}
cell_interval tables_above(const log_estimator& e, std::int64_t peak, double level) {
  const auto above = [&](std::int64_t i) { return estimate_log_probability(e, i) > level; };
  if (!above(peak)) {
    return {peak + 1, peak};
  }
  const std::int64_t first = first_index_where(e.family.support.first, peak, above);
  const std::int64_t after_last =
      first_index_where(peak, e.family.support.last + 1, [&](std::int64_t i) { return !above(i); });
  return {first, after_last - 1};
}

cell_interval nonzero_tables(const log_estimator& e, std::int64_t peak) {
  return tables_above(e, peak, UNDERFLOW_LOG);
}

double log_half_gap_above(double sum) {
  const double gap = std::nextafter(sum, std::numeric_limits<double>::infinity()) - sum;
  return std::log(gap) - std::numbers::ln2;
}
tail_sums sums_for(const log_estimator& e, std::int64_t peak, cell_interval nonzero,
                   double observed_sum, classic_kinds wanted, bool skip) {
  const table_family& f = e.family;
  const std::int64_t a = f.observed;
  const cell_interval none{1, 0};
  tail_sums sums;
  if (wanted.lower) {
    sums[0] = sum_over(e, peak, intersect(nonzero, {f.support.first, a}), none, false, skip);
  }
  if (wanted.upper) {
    sums[1] = sum_over(e, peak, intersect(nonzero, {a, f.support.last}), none, false, skip);
  }
  if (wanted.two_tail) {
    // The above-the-observed rule: those tables count for nothing.
    const cell_interval above = tables_above(e, peak, observed_sum + LOG_MARGIN);
    sums[2] = sum_over(e, peak, intersect(nonzero, {f.support.first, above.first - 1}),
                       intersect(nonzero, {above.last + 1, f.support.last}), true, skip);
  }
  return sums;
}

cell_interval likely_span(const running_sum& r, const log_estimator& e, std::int64_t peak,
                          std::int64_t own, std::int32_t lanes, std::int32_t prime_count) {
  const std::int64_t end = std::min(r.range_end(own), own + lanes - 1);
  const std::int64_t falling_from = std::max(own + 1, peak);
  if (falling_from > end || prime_count < LANE_WORTH_FORESEEING) {
    return {own, end};
  }
  const double floor =
      std::max(r.sum.low, std::exp(estimate_log_probability(e, std::max(own, peak)) - LOG_MARGIN));
  const double level = log_half_gap_above(floor) - LOG_MARGIN;
  const auto stops = [&](std::int64_t i) { return estimate_log_probability(e, i) < level; };
  if (!stops(end)) {
    return {own, end};
  }
  return {own, first_index_where(falling_from, end, stops) - 1};
}
}  // namespace quadrantial::sweep_rules
