// The tilted distribution of a small family (at most SMALL_SUPPORT tables:
// every grand total below 16384 among them) at any theta = ln psi, in plain
// doubles relative to the tilted mode's weight (doc/statistics-accuracy.md,
// "Small families": each sum within 7e-12, no table that matters below the
// double range). Each evaluation walks outward from the tilted mode by the
// neighbour ratios, which are computed once, on first use, in fixed arrays:
// no allocation, and no logarithm or exponential a table.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "table_family.hpp"

namespace quadrantial {

// Sums of the tilted weights of a small family relative to the tilted mode's
// weight (1), in plain doubles (doc/statistics-accuracy.md says why they suffice),
// with the split second moments and the third moment, whose curvatures let
// the root finder take Halley's steps.
struct small_sums {
  double below = 0.0, at = 0.0, above = 0.0;  // sum of w over t < a, t = a, t > a
  double moment_below = 0.0;                  // sum of (i - a) w over t < a
  double moment_above = 0.0;                  // sum of (i - a) w over t > a
  double second_below = 0.0;                  // sum of (i - a)^2 w over t < a
  double second_above = 0.0;                  // sum of (i - a)^2 w over t > a
  double third_moment = 0.0;                  // sum of (i - a)^3 w over all tables
  [[nodiscard]] double total() const { return below + at + above; }
  [[nodiscard]] double moment() const { return moment_below + moment_above; }
  [[nodiscard]] double second_moment() const { return second_below + second_above; }
};

inline double ratio(double x, double y) { return x / y; }
inline double log_ratio(double x, double y) { return std::log(x / y); }

// The families of at most SMALL_SUPPORT tables (every one whose grand total
// is below 16384 among them) are evaluated by small_tilted_family, which
// keeps the neighbour ratios of up to RATIO_WINDOW tables.
constexpr std::int64_t SMALL_SUPPORT = 8192;
constexpr std::int64_t RATIO_WINDOW = 4096;
// What a small family's walk may leave out, relative to the sum it feeds.
constexpr double SMALL_TRUNCATION = 0x1p-50;

inline bool is_small(const table_family& f) {
  return f.support.last - f.support.first < SMALL_SUPPORT;
}

class small_tilted_family {
 public:
  explicit small_tilted_family(const table_family& f) : f_(f), up_(f_), down_(f_) {}

  [[nodiscard]] const table_family& family() const { return f_; }

  // With the third moment only if asked for (the estimate's curvature).
  template <bool Third = true>
  small_sums evaluate(double theta);

 private:
  // One neighbour ratio of the tables (a quotient of products of counts,
  // rounded once, or three times beyond 2^53), computed for a run of tables
  // that grows as the walks ask, within a window of RATIO_WINDOW tables that
  // moves (forgetting the run) when a walk leaves it. The values do not
  // depend on what was kept: only the cost does.
  template <int Direction>
  class ratio_table {
   public:
    explicit ratio_table(const table_family& f)
        : f_(f), first_(f.observed), last_(f.observed - 1) {}

    // Makes tables from ... to (either order, at most RATIO_WINDOW) known.
    void know(std::int64_t from, std::int64_t to) {
      const std::int64_t low = std::min(from, to);
      const std::int64_t high = std::max(from, to);
      if (first_ > last_ || low < base_ || high >= base_ + RATIO_WINDOW) {
        // A new run, the window centred on it (or on the support's end):
        // the whole support when it fits.
        base_ = std::clamp((low + high + 1 - RATIO_WINDOW) / 2, f_.support.first,
                           std::max(f_.support.first, f_.support.last + 1 - RATIO_WINDOW));
        first_ = low;
        last_ = low - 1;
      }
      for (; last_ < high; ++last_) {
        values_[index(last_ + 1)] = ratio(last_ + 1);
      }
      for (; first_ > low; --first_) {
        values_[index(first_ - 1)] = ratio(first_ - 1);
      }
    }
    double at(std::int64_t i) {
      know(i, i);
      return values_[index(i)];
    }
    // The ratio of table i, known.
    [[nodiscard]] const double* known(std::int64_t i) const { return &values_[index(i)]; }

   private:
    // P(i + 1) / P(i) = N(i) / D(i), 0 at the support's last table, or
    // P(i - 1) / P(i) = D(i - 1) / N(i - 1), 0 at its first.
    [[nodiscard]] double ratio(std::int64_t i) const {
      if constexpr (Direction > 0) {
        return ratio_to_next(f_, i);
      } else {
        return ratio_to_previous(f_, i);
      }
    }
    [[nodiscard]] std::size_t index(std::int64_t i) const {
      return static_cast<std::size_t>(i - base_);
    }
    const table_family& f_;
    std::int64_t first_, last_;                // the known tables
    std::int64_t base_ = 0;                    // the window's first table
    std::array<double, RATIO_WINDOW> values_;  // uninitialised until known
  };

  struct walker {
    std::int64_t i;  // the next table to add, of weight w
    double w;
  };
  // The sums that a run of tables goes into: of w, (i - a) w, (i - a)^2 w
  // and (i - a)^3 w.
  struct side {
    double* mass;
    double* moment;
    double* second;
    double* third;
  };

  std::int64_t mode_from_last(double psi);
  template <int Direction, bool Third>
  void walk(walker& state, std::int64_t end, double factor, const side& sums, bool may_stop);

  template <int Direction>
  ratio_table<Direction>& table() {
    if constexpr (Direction > 0) {
      return up_;
    } else {
      return down_;
    }
  }

  table_family f_;
  std::int64_t last_mode_ = f_.observed;
  ratio_table<1> up_;     // P(i + 1) / P(i)
  ratio_table<-1> down_;  // P(i - 1) / P(i)
};

extern template small_sums small_tilted_family::evaluate<true>(double theta);
extern template small_sums small_tilted_family::evaluate<false>(double theta);

}  // namespace quadrantial
