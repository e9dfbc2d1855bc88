// The root solver of the statistics: Newton's method in theta = ln psi for an
// increasing function, with Halley's correction where its curvature is
// known, safeguarded by a bracket of every evaluated point.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace quadrantial {

// A function's value at a point, with what a step from there needs.
struct function_value {
  double value;
  double slope;
  double reach;            // the longest step from the point
  double curvature = 0.0;  // g'', where known (else Newton's steps only)
};

// 4 / sd(t) for the variance of t at a point, the reach of a step from it.
inline double reach_of(double variance) { return 4.0 / std::sqrt(std::max(variance, 0.25)); }

inline constexpr double THETA_LIMIT = 250.0;  // |ln psi| of every root is far below
inline constexpr double THETA_TOLERANCE = 0x1p-40;

// The root of g, increasing in theta, from start. g returns {value, slope,
// reach, curvature}: every evaluated point narrows a bracket, a step is at
// most the point's reach (doubled for each step in a row that it cuts), and a
// step leaving the bracket bisects it. Stops once a step is below
// THETA_TOLERANCE, or once the steps shrink quadratically and the next one,
// s^3 / p^2 from the last two, would be below it.
template <typename Function>
double solve_increasing(Function&& g, double start) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  double low = -THETA_LIMIT;
  double high = THETA_LIMIT;
  bool low_evaluated = false;
  bool high_evaluated = false;
  double previous_step = INF;
  double boost = 1.0;
  double theta = std::clamp(start, low, high);
  for (int iteration = 0; iteration < 200; ++iteration) {
    const function_value v = g(theta);
    if (v.value == 0.0) {
      return theta;
    }
    if (v.value < 0.0) {
      low = theta;
      low_evaluated = true;
    } else {
      high = theta;
      high_evaluated = true;
    }
    const double trust = v.reach * boost;
    double step = -v.value / v.slope;
    // Halley's correction, where it is small: cubic convergence in place of
    // quadratic, which the stopping rule below only makes safer.
    const double correction = step * v.curvature / (2.0 * v.slope);
    if (std::abs(correction) <= 0.5) {
      step /= 1.0 + correction;
    }
    if (!std::isfinite(step) || !(v.slope > 0.0)) {
      step = v.value < 0.0 ? trust : -trust;
    }
    if (std::abs(step) > trust) {
      step = std::copysign(trust, step);
      boost *= 2.0;
    } else {
      boost = 1.0;
    }
    // Converged once the step is below the tolerance, or once the steps
    // shrink quadratically and the next one would be: |s'| ~ s^2 |s| / p^2.
    const double size = std::abs(step);
    const bool quadratic = previous_step < INF && size < previous_step / 8.0;
    if (size <= THETA_TOLERANCE ||
        (quadratic && size * size * size <= THETA_TOLERANCE * previous_step * previous_step)) {
      return theta + step;
    }
    previous_step = size;
    double next = std::clamp(theta + step, -THETA_LIMIT, THETA_LIMIT);
    if (!(next > low && next < high) && low_evaluated && high_evaluated) {
      next = low + (high - low) / 2.0;
    }
    if (low_evaluated && high_evaluated && high - low <= THETA_TOLERANCE) {
      return next;
    }
    theta = next;
  }
  return theta;
}

// The upper-tail quantile z of the standard normal distribution at p in
// (0, 1/2] (Abramowitz and Stegun 26.2.23, within 5e-4): a starting point only.
inline double normal_quantile_above(double p) {
  const double w = std::sqrt(-2.0 * std::log(p));
  return w - (2.515517 + 0.802853 * w + 0.010328 * w * w) /
                 (1.0 + w * (1.432788 + w * (0.189269 + w * 0.001308)));
}

}  // namespace quadrantial
