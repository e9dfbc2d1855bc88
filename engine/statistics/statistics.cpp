// The odds-ratio statistics: the estimate and the interval limits as roots in
// theta = ln psi of increasing functions built from the sums of the tilted
// weights w(i) = P(i) e^(theta (i - a)) (small_tilted_family or
// tilted_family), found by solve_increasing.
//   estimate:  E[t] - a, whose slope is Var[t];
//   limits:    ln P(t >= a) - ln tail and the like, whose slope is
//              E[t | tail] - E[t].
// Each limit equation is solved on the smaller of the two complementary tails
// (the one at most 1/2): its slope is then at least 1/2, because the tables
// of the tail lie at least one step from those outside it.
//
// Error bounds (the argument is in doc/statistics-accuracy.md): each sum is
// within about 1e-11 relative (large families) or 7e-12 (small ones), each
// ln-tail within about 2e-11, so each limit's root is within about 4e-11 in
// theta and the estimate's within 2e-11; the root finder adds at most about
// 9e-13. Altogether below 5e-11 in theta, hence relative in psi: within the
// 1e-10 that the interface states.
#include "statistics/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "accurate/wide_arithmetic.hpp"
#include "double_double.hpp"
#include "statistics/large_tilted_family.hpp"
#include "statistics/root_solver.hpp"
#include "statistics/small_tilted_family.hpp"

namespace quadrantial {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// u as an exact double-double.
double_double from_unsigned(std::uint64_t u) {
  const double high = static_cast<double>(u >> 32U) * 0x1p32;
  const auto low = static_cast<double>(u & 0xffffffffU);
  return two_sum(high, low);
}

// The solver's functions and their slopes come from the sums; their
// curvatures (the slopes' derivatives) too where the third moment is kept.
wide_probability second_moment_of(const tilted_sums& s) { return s.second_moment; }
double second_moment_of(const small_sums& s) { return s.second_moment(); }

// d Var[t] / d theta: the third central moment (0 where not kept).
double variance_slope(const tilted_sums& /*unused*/) { return 0.0; }
double variance_slope(const small_sums& s) {
  const double total = s.total();
  const double m1 = s.moment() / total;
  const double m2 = s.second_moment() / total;
  const double m3 = s.third_moment / total;
  return m3 - 3.0 * m1 * m2 + 2.0 * m1 * m1 * m1;
}

// d (E[t | tail] - E[t]) / d theta = Var[t | tail] - Var[t], for the tail of
// mass `part` on a's upper or lower side (0 where not kept).
double tail_slope_slope(const tilted_sums& /*unused*/, bool /*unused*/,
                        const wide_probability& /*unused*/, double /*unused*/, double /*unused*/) {
  return 0.0;
}
double tail_slope_slope(const small_sums& s, bool upper_side, double part, double tail_mean,
                        double variance) {
  const double second = (upper_side ? s.second_above : s.second_below) / part;
  return (second - tail_mean * tail_mean) - variance;
}

// Newton's method in theta for an increasing function g(theta), which returns
// {value, slope, reach}, safeguarded: every evaluated point narrows a bracket,
// a step is at most `reach` (about four standard deviations of theta at the
// point; doubled for each step in a row that it cuts), and a step leaving the

struct centre_point {
  double theta;
  double variance;
};

// The odds-ratio roots of one table family, sharing its tilted family
// (tilted_family or small_tilted_family).
template <typename Family>
class odds_ratio_solver {
 public:
  explicit odds_ratio_solver(const table_family& f) : tilted_(f) {}

  // theta-hat for lo < a < hi.
  double estimate_theta() {
    const double start = balanced_theta();
    double variance = 0.0;
    const double theta = solve_increasing(
        [&](double t) {
          const auto s = tilted_.evaluate(t);
          const auto total = s.total();
          const double mean = ratio(s.moment(), total);
          variance = ratio(second_moment_of(s), total) - mean * mean;
          return function_value{mean, variance, reach_of(variance), variance_slope(s)};
        },
        start);
    centre_ = theta;
    centre_variance_ = variance;
    has_centre_ = true;
    return theta;
  }

  // Where the limits' searches start, to share with another solver.
  centre_point centre() {
    locate_centre();
    return {centre_, centre_variance_};
  }
  void start_from(centre_point c) {
    centre_ = c.theta;
    centre_variance_ = c.variance;
    has_centre_ = true;
  }

  // psi with P_psi(t >= a) = tail (the lower limit, for a > lo) or with
  // P_psi(t <= a) = tail (the upper limit, for a < hi).
  double limit(double_double tail, bool upper) {
    locate_centre();
    // Solved on the smaller tail: for tail above 1/2, on P(t < a) or P(t > a)
    // = 1 - tail. The tables of the tail solved for lie on a's upper side
    // (an increasing function of theta) or on its lower side (decreasing).
    const bool complement = tail.hi > 0.5;
    const bool upper_side = upper == complement;
    const double_double smaller = complement ? double_double{1.0, 0.0} - tail : tail;
    const double target = log_of(smaller).hi;
    const double z =
        complement ? -normal_quantile_above(smaller.hi) : normal_quantile_above(smaller.hi);
    // The normal approximation with a continuity correction, within reach.
    const double sd = std::sqrt(centre_variance_);
    const double shift = std::clamp((0.5 + z * sd) / centre_variance_, -reach_of(centre_variance_),
                                    reach_of(centre_variance_));
    return std::exp(solve_increasing(
        [&](double t) {
          const auto s = evaluate_without_third(t);
          const auto total = s.total();
          const double mean = ratio(s.moment(), total);
          const double variance = ratio(second_moment_of(s), total) - mean * mean;
          const auto part = upper_side ? (complement ? s.above : s.at + s.above)
                                       : (complement ? s.below : s.below + s.at);
          const double value = log_ratio(part, total) - target;
          const double tail_mean = ratio(upper_side ? s.moment_above : s.moment_below, part);
          const double slope = tail_mean - mean;
          const double curvature = tail_slope_slope(s, upper_side, part, tail_mean, variance);
          return upper_side ? function_value{value, slope, reach_of(variance), curvature}
                            : function_value{-value, -slope, reach_of(variance), -curvature};
        },
        upper ? centre_ + shift : centre_ - shift));
  }

 private:
  // The sums for a limit, which needs no third moment.
  auto evaluate_without_third(double theta) {
    if constexpr (std::is_same_v<Family, small_tilted_family>) {
      return tilted_.template evaluate<false>(theta);
    } else {
      return tilted_.evaluate(theta);
    }
  }

  // ln(D / N) of the ratio P(i + 1) / P(i) at i: the theta at which tables i
  // and i + 1 weigh the same.
  [[nodiscard]] double balancing_theta(std::int64_t i) const {
    const table_family& f = tilted_.family();
    return std::log(next_denominator(f, i).hi) - std::log(next_numerator(f, i).hi);
  }

  // A theta that puts the tilted mode at a.
  [[nodiscard]] double balanced_theta() const {
    const table_family& f = tilted_.family();
    const std::int64_t a = f.observed;
    if (a == f.support.first) {
      return balancing_theta(a);
    }
    if (a == f.support.last) {
      return balancing_theta(a - 1);
    }
    return (balancing_theta(a - 1) + balancing_theta(a)) / 2.0;
  }

  // The estimate (or, at an end of the support, a one-step approximation of
  // where the mean is a) with its variance: where the limits' searches start.
  void locate_centre() {
    if (has_centre_) {
      return;
    }
    const double theta = balanced_theta();
    const auto s = tilted_.evaluate(theta);
    const auto total = s.total();
    const double mean = ratio(s.moment(), total);
    const double variance = std::max(ratio(second_moment_of(s), total) - mean * mean, 0.25);
    const double step = std::clamp(-mean / variance, -reach_of(variance), reach_of(variance));
    centre_ = theta + step;
    centre_variance_ = variance;
    has_centre_ = true;
  }

  Family tilted_;
  double centre_ = 0.0;
  double centre_variance_ = 1.0;
  bool has_centre_ = false;
};

bool degenerate(const table_family& f) { return f.support.first == f.support.last; }

// The tail (1 - level) / 2 or 1 - level, exactly.
double_double tail_of(double level, alternative side) {
  const double_double alpha = two_sum(1.0, -level);
  return side == alternative::two_sided ? double_double{alpha.hi / 2.0, alpha.lo / 2.0} : alpha;
}

// Whether the smaller of the tail and its complement is below 2^-900 (a
// one-sided level that small): its root lies where the tables that matter
// weigh too little beside the mode for small_sums, so it is solved over the
// wide sums.
bool tiny_tail(double_double tail) {
  const double smaller = tail.hi > 0.5 ? (double_double{1.0, 0.0} - tail).hi : tail.hi;
  return smaller < 0x1p-900;
}

template <typename Family>
odds_ratio_statistics statistics_by(const table_family& f, const odds_ratio_request& request) {
  odds_ratio_statistics result{NaN, {NaN, NaN}};
  const std::int64_t a = f.observed;
  const bool at_first = a == f.support.first;
  const bool at_last = a == f.support.last;
  odds_ratio_solver<Family> solver(f);
  // The estimate is solved for the interval too, even when it was not asked
  // for: the limits then start from the same solver state either way, and a
  // request for the interval alone gives the same bits as one for both.
  double estimate = NaN;
  if (degenerate(f)) {
    estimate = NaN;
  } else if (at_first) {
    estimate = 0.0;
  } else if (at_last) {
    estimate = INF;
  } else if (request.estimate || request.interval) {
    estimate = std::exp(solver.estimate_theta());
  }
  if (request.estimate) {
    result.estimate = estimate;
  }
  if (request.interval && request.level > 0.0 && request.level < 1.0) {
    if (degenerate(f)) {
      result.interval = {0.0, INF};
      return result;
    }
    const double_double tail = tail_of(request.level, request.side);
    const bool wants_low = request.side != alternative::less;
    const bool wants_high = request.side != alternative::greater;
    auto limit = [&](bool upper) {
      if constexpr (std::is_same_v<Family, small_tilted_family>) {
        if (tiny_tail(tail)) {
          odds_ratio_solver<tilted_family> wide(f);
          wide.start_from(solver.centre());
          return wide.limit(tail, upper);
        }
      }
      return solver.limit(tail, upper);
    };
    result.interval.low = !wants_low || at_first ? 0.0 : limit(false);
    result.interval.high = !wants_high || at_last ? INF : limit(true);
  }
  return result;
}

}  // namespace

double sample_odds_ratio(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  constexpr std::int64_t limit = std::int64_t{1} << 32;
  if (std::min({a, b, c, d}) < 0 || std::max({a, b, c, d}) >= limit) {
    return NaN;
  }
  const std::uint64_t ad = static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(d);
  const std::uint64_t bc = static_cast<std::uint64_t>(b) * static_cast<std::uint64_t>(c);
  if (bc == 0 && ad == 0) {
    return NaN;
  }
  if (bc == 0) {
    return INF;
  }
  return to_double(from_unsigned(ad) / from_unsigned(bc));
}

double conditional_odds_ratio(const table_family& f) {
  return odds_ratio_statistics_of(f, {.estimate = true}).estimate;
}

odds_ratio_interval odds_ratio_confidence_interval(const table_family& f, double level,
                                                   alternative side) {
  return odds_ratio_statistics_of(f, {.interval = true, .level = level, .side = side}).interval;
}

odds_ratio_statistics odds_ratio_statistics_of(const table_family& f,
                                               const odds_ratio_request& request) {
  return is_small(f) ? statistics_by<small_tilted_family>(f, request)
                     : statistics_by<tilted_family>(f, request);
}

}  // namespace quadrantial
