// The statistics reported beside a P-value: the sample odds ratio, the
// conditional maximum-likelihood estimate of the odds ratio and its exact
// conditional confidence interval.
//
// Given the margins, the first cell t follows the noncentral (Fisher)
// hypergeometric distribution P_psi(i) = P(i) psi^i / sum_j P(j) psi^j over
// the support, where P is the central distribution of the table family and
// psi the odds ratio. The estimate and both interval limits are roots of
// equations in psi; each is found to within a relative 1e-10 of the true
// root (doc/statistics-accuracy.md says why).
#pragma once

#include <cstdint>

#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

// ad / bc for non-negative counts below 2^32, within a relative 2^-52 of the
// exact quotient (the products are exact): infinity when only bc is 0, NaN
// when both are (or a count is out of range).
double sample_odds_ratio(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);

// The psi whose noncentral mean is the observed first cell: 0 when a is the
// smallest first cell of the support, infinity when it is the largest, NaN
// when it is both (a row or column total of 0).
double conditional_odds_ratio(const table_family& f);

struct odds_ratio_interval {
  double low;
  double high;
};

// The exact conditional confidence interval at level (in (0, 1)).
//   two_sided: low solves P_low(t >= a) = (1 - level) / 2 and high solves
//              P_high(t <= a) = (1 - level) / 2;
//   less:      [0, high], with high at tail 1 - level;
//   greater:   [low, infinity], with low at tail 1 - level.
// low is 0 when a is the smallest first cell, high is infinity when a is the
// largest, and degenerate margins give [0, infinity]. A level outside (0, 1)
// gives NaN limits.
odds_ratio_interval odds_ratio_confidence_interval(const table_family& f, double level,
                                                   alternative side);

// The estimate and the interval together, sharing the table probabilities;
// the quantities not asked for are NaN.
struct odds_ratio_request {
  bool estimate = false;
  bool interval = false;
  double level = 0.95;
  alternative side = alternative::two_sided;
};
struct odds_ratio_statistics {
  double estimate;
  odds_ratio_interval interval;
};
odds_ratio_statistics odds_ratio_statistics_of(const table_family& f,
                                               const odds_ratio_request& request);

}  // namespace quadrantial
