// The rules by which the classic sweep leaves out tables (argued at the top
// of classic/sweep.cpp): estimates of ln P within LOG_MARGIN of the log sum
// that the evaluation accumulates, and the sums of one sweep, each carried
// as an interval around the double of the plain enumeration.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "classic/classic_test.hpp"
#include "table_family.hpp"

namespace quadrantial::sweep_rules {

// ---- estimates that decide which tables can be left out -------------------
//
// The estimate is ln P(i) from Stirling's series. Its error, and the
// difference between ln P(i) and the S that the evaluation accumulates
// (classic_log_sum_error, below 5e-6), are both below 1e-5; LOG_MARGIN covers
// them many times over.

inline constexpr double LOG_MARGIN = 4.0;

// pow(E, S) rounds to 0.0 once E^S is below half the smallest subnormal,
// 2^-1075, whose natural logarithm is -745.1332...
inline constexpr double UNDERFLOW_LOG = -745.14 - LOG_MARGIN;

struct log_estimator {
  table_family family;
  double constant;  // ln(r1! (n - r1)! c1! (n - c1)! / n!)
};

log_estimator estimator_for(const table_family& f);

double estimate_log_probability(const log_estimator& e, std::int64_t i);

// The tables whose estimate exceeds level. ln P is concave in i, so they
// form one interval around the peak, found by bisection on either side; when
// there are none, the empty interval just after the peak.
cell_interval tables_above(const log_estimator& e, std::int64_t peak, double level);

// Underflow rule: every table outside this interval has probability 0.0.
cell_interval nonzero_tables(const log_estimator& e, std::int64_t peak);

// ln of half the gap from sum to the next larger double: any addend below
// that leaves the sum unchanged.
double log_half_gap_above(double sum);

// ---- the sums ------------------------------------------------------------
//
// A sum is carried as an interval that holds the sum the enumeration forms:
// both ends take every addition the enumeration makes after the tables left
// out at the start, the low end from the sum before them and the high end
// from a bound above it. Round-to-nearest addition is monotone, so the
// enumeration's sum stays between the two; where they end equal, it is that
// double.

struct sum_interval {
  double low = 0.0;
  double high = 0.0;
  [[nodiscard]] bool settled() const { return low == high; }
};

// One sum of the sweep: the tables of up to two ranges (the two-tailed
// P-value has one on either side of the tables more probable than the
// observed one) that the sum selects, added in increasing order of i.
// Starting from nothing, it leaves out the negligible start of its first
// range (when skipping); and it applies the half-gap rule: it stops once the
// probabilities only fall and the next one is provably below half the gap
// above the low end, since from then on every addition would leave both
// ends, and every sum between, as they are. A sum not wanted is stopped
// from the start.
struct running_sum {
  std::array<cell_interval, 2> ranges{cell_interval{1, 0}, cell_interval{1, 0}};
  bool by_two_tail_rule = false;  // else every table of the ranges counts
  std::int64_t start = 0;         // no table before it is added
  sum_interval sum;
  bool stopped = true;

  // The first table at or after i that the sum still adds; none when past
  // its ranges.
  [[nodiscard]] std::optional<std::int64_t> next_table(std::int64_t i) const {
    if (stopped) {
      return std::nullopt;
    }
    for (const cell_interval& range : ranges) {
      const std::int64_t first = std::max({range.first, start, i});
      if (first <= range.last) {
        return first;
      }
    }
    return std::nullopt;
  }
  // The last table of the range that holds table i.
  [[nodiscard]] std::int64_t range_end(std::int64_t i) const {
    return ranges[0].contains(i) ? ranges[0].last : ranges[1].last;
  }
  [[nodiscard]] bool adds(std::int64_t i) const {
    return !stopped && i >= start && (ranges[0].contains(i) || ranges[1].contains(i));
  }
};

// The sums of one sweep: the lower tail, the upper tail and the two-tailed
// P-value. One pass evaluates every table that some sum still needs, once,
// and adds its probability to each sum that selects it; each sum adds
// exactly what it would add alone, so the pass gives the doubles of separate
// sweeps.
using tail_sums = std::array<running_sum, 3>;

tail_sums sums_for(const log_estimator& e, std::int64_t peak, cell_interval nonzero,
                   double observed_sum, classic_kinds wanted, bool skip);

// Where a lane costs fewer additions than this, a few lanes too many cost
// less than the estimates that would leave them out.
inline constexpr std::int32_t LANE_WORTH_FORESEEING = 256;

// The tables from own that the sum r is likely to add within one batch of
// lanes tables: up to the end of its range, or before the first table where
// the half-gap rule is expected to stop it, judged from a floor of the sum
// it will have by then (at least the probability of the first table it adds
// in the falling part). Only the length of a batch rests on this guess: the
// rule itself decides, at the start of each batch, whether the sum stops.
// Below LANE_WORTH_FORESEEING primes, the span runs to the end of the batch.
cell_interval likely_span(const running_sum& r, const log_estimator& e, std::int64_t peak,
                          std::int64_t own, std::int32_t lanes, std::int32_t prime_count);

}  // namespace quadrantial::sweep_rules
