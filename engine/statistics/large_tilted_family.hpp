// The tilted distribution of a large family (more than a few thousand
// tables, or a small family's tail too far out for plain doubles) at any
// theta = ln psi: its sums in wide probabilities, split at the observed
// table, over the central weights cached block by block; a wide distribution
// is summed on a grid instead (doc/statistics-accuracy.md: "Central weights",
// "Truncation", "Sums" and "Smooth sums"; each sum within about 1e-11).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "accurate/wide_arithmetic.hpp"
#include "double_double.hpp"
#include "quadrantial/fisher.hpp"
#include "statistics/central_weights.hpp"
#include "table_family.hpp"

namespace quadrantial {

// Sums of the tilted weights, split at a.
struct tilted_sums {
  wide_probability below, at, above;  // sum of w over t < a, t = a, t > a
  wide_probability moment_below;      // sum of (i - a) w over t < a
  wide_probability moment_above;      // sum of (i - a) w over t > a
  wide_probability second_moment;     // sum of (i - a)^2 w over all tables
  [[nodiscard]] wide_probability total() const { return below + at + above; }
  [[nodiscard]] wide_probability moment() const { return moment_below + moment_above; }
};

// Where one block's walk starts and where it left off.
struct block_walk {
  double first_weight;  // f: the first table's weight is f * 2^k
  std::int64_t k;
  double next_weight = 0.0;  // the table after the block: next_weight * 2^next_exponent
  std::int64_t next_exponent = 0;
};

// The tilted distribution at any theta, over the cached central weights.
class tilted_family {
 public:
  explicit tilted_family(const table_family& f) : near_(f), weights_(f) {}

  [[nodiscard]] const table_family& family() const { return weights_.family(); }

  tilted_sums evaluate(double theta);

 private:
  struct grid_point {
    double_double log_weight;  // ln(P(a + j h) / P(a))
    double phi;
    double rest;    // 1 - phi
    double scaled;  // the tilted weight at the base theta
  };
  // Where a wide tilted distribution lies, seen from a.
  struct smooth_shape {
    double mode;
    double distance;  // |mode - a|
    double span;      // how far from the mode the grid may reach
  };
  // The smooth parts of the sums: of phi w, (i - a) phi w, (1 - phi) w,
  // (i - a) (1 - phi) w and (i - a)^2 w, each a grid sum over h.
  struct grid_sums {
    double mass_above = 0.0;
    double moment_above = 0.0;
    double mass_below = 0.0;
    double moment_below = 0.0;
    double second = 0.0;
  };
  // sum of (1[i >= a] - phi) w over the window, and with (i - a).
  struct window_sums {
    double correction;
    double correction_moment;
  };

  [[nodiscard]] double remainder(std::int64_t k) const;
  const grid_point& grid(std::int64_t j);
  [[nodiscard]] double scaled_weight(double_double log_weight, std::int64_t delta) const;
  void rebase(double theta);
  std::optional<smooth_shape> smooth_shape_of(double psi, std::int64_t mode);
  bool sum_grid(double log_rho, const smooth_shape& shape, grid_sums& sums);
  [[nodiscard]] window_sums sum_window(double log_rho) const;
  bool smooth_sums(double theta, double psi, std::int64_t mode, tilted_sums& sums);
  void sum_blocks(double theta, double psi, std::int64_t mode, tilted_sums& sums);
  [[nodiscard]] double_double block_log(const weight_block& b, double theta) const;
  block_walk sum_block_at(std::int64_t k, double theta, double psi, double_double unit_log,
                          tilted_sums& sums);

  near_log_weight near_;
  std::int64_t step_ = 0;  // h of the grid, 0 until first used
  double width_ = 0.0;     // s of the split
  std::int64_t reach_ = 0;
  std::optional<std::deque<grid_point>> grid_;
  std::int64_t grid_first_ = 0;
  double base_theta_ = 0.0;
  bool based_ = false;
  std::vector<double> up_weight_, down_weight_, remainders_;
  central_weights weights_;
};

}  // namespace quadrantial
