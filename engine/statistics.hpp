// The statistics reported beside a P-value: the sample odds ratio, the
// conditional maximum-likelihood estimate of the odds ratio and its exact
// conditional confidence interval.
#pragma once

#include <cstdint>

#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

// ad / bc, with infinity when only bc is 0 and NaN when both are.
double sample_odds_ratio(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);

// The psi whose noncentral hypergeometric mean is the observed first cell.
double conditional_odds_ratio(const table_family& f);

struct odds_ratio_interval {
  double low;
  double high;
};
// The exact conditional confidence interval at level (in (0, 1)).
odds_ratio_interval odds_ratio_confidence_interval(const table_family& f, double level,
                                                   alternative side);

}  // namespace quadrantial
