// The distribution of the first cell of a 2x2 table given its margins, under
// a hypothesised odds ratio psi0 (the central distribution for 1), as a plot
// draws it: log10 probabilities at chosen first cells, where the mass lies,
// and which tables a P-value counts.
#pragma once

#include <cstdint>
#include <vector>

#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial::web {

struct table_counts {
  std::int64_t a, b, c, d;  // non-negative, each below 2^31
};

struct distribution_point {
  std::int64_t cell;
  double log10_probability;
};

struct distribution_view {
  cell_interval support{};
  std::int64_t peak = 0;  // a first cell of the largest probability
  double log10_peak = 0.0;
  double log10_observed = 0.0;
  // The first cells whose probabilities lie within 10^-7 (linear) and 10^-16
  // (log_range) of the peak's: what a linear and a logarithmic plot show.
  cell_interval linear_range{};
  cell_interval log_range{};
  // The first cells whose tables the P-value of the alternative adds up:
  // for two_sided those no more probable than the observed table under
  // psi0, decided exactly as the engine's two-tailed P-value decides them;
  // for less those up to the observed first cell, for greater those from it.
  // At most two intervals, none empty, in increasing order, not adjacent.
  std::vector<cell_interval> counted;
  // Up to the requested number of evenly spaced first cells of the view.
  std::vector<distribution_point> points;
};

// counts must be valid, psi0 positive and finite; points is at least 2. The
// view is clamped to the support.
distribution_view describe_distribution(const table_counts& counts, double psi0, alternative chosen,
                                        cell_interval view, int points);

}  // namespace quadrantial::web
