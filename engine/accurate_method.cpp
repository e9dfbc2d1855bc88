// The accurate method.
//
// Every P-value is a sum of table probabilities. The tables are weighed
// relative to one anchor by the exact ratio of neighbours,
//
//   P(i + 1) / P(i) = (r1 - i)(c1 - i) / ((i + 1)(i + 1 + shift)),
//
// whose numerator and denominator are products of two integers below 2^35,
// exact as double-doubles. Walking outward from an anchor multiplies one
// double-double weight by one such ratio per table, with a relative error
// below 2^-100 a step, so even a million steps stay below 2^-80. Sums are
// double-doubles of positive terms.
//
// Two anchors serve all tables:
// - bulk: when the observed table lies within BULK_LOG nats of the peak, the
//   weights are relative to the peak, and every result is a ratio of sums
//   (their total is 1 exactly in theory), so no logarithm is needed at all;
// - far tail: otherwise P(a) itself comes from double-double log-factorials
//   (absolute error below 2^-55 in ln P(a)), its tail is walked outward from a,
//   the first table on the other side of the peak that is no more probable is
//   found by bisection on ln P, and the complementary tail is 1 minus a sum
//   below e^-BULK_LOG.
//
// Each walk stops when the terms left cannot reach TRUNCATION of the smallest
// sum they feed: ln P is concave in i, so once the walk is past the peak the
// ratios only fall, and the rest is below w r / (1 - r) for the last weight w
// and ratio r. Ties are decided exactly (compare_probabilities_exactly) where
// the computed weights lie within CLOSE of each other.
//
// Error bound: truncation below 2^-64, walk drift and summation below 2^-78,
// ln P(a) below 2^-55 (far tail), the final exp, division and rounding to a
// double below 2^-51: all together far below ACCURATE_RELATIVE_ERROR (1e-14).
#include "accurate_method.hpp"

#include <cmath>
#include <cstdint>

#include "double_double.hpp"
#include "exact_order.hpp"
#include "log_factorial.hpp"
#include "wide_arithmetic.hpp"

namespace quadrantial {

namespace {

constexpr double BULK_LOG = 50.0;
constexpr double TRUNCATION = 0x1p-64;
constexpr double CLOSE = 0x1p-70;     // relative, between walked weights
constexpr double CLOSE_LOG = 0x1p-50;  // absolute, between log-probabilities

// The weight ratio from table i to its neighbour i + step (step = +1 or -1).
double_double neighbour_ratio(const table_family& f, std::int64_t i, int step) {
  if (step > 0) {
    return two_product(static_cast<double>(f.r1 - i), static_cast<double>(f.c1 - i)) /
           two_product(static_cast<double>(i + 1), static_cast<double>(i + 1 + f.shift));
  }
  return two_product(static_cast<double>(i), static_cast<double>(i + f.shift)) /
         two_product(static_cast<double>(f.r1 - i + 1), static_cast<double>(f.c1 - i + 1));
}

// Whether everything beyond a table of weight w, whose next ratio is r, is
// provably below TRUNCATION * sum. Valid only where the ratios fall outward.
bool rest_is_negligible(double_double w, double_double r, double_double sum) {
  if (r.hi >= 1.0) {
    return false;
  }
  const double rest = w.hi * r.hi / (1.0 - r.hi) * (1.0 + 0x1p-40);
  return rest <= TRUNCATION * sum.hi;
}

// One table's weight against the observed one's: -1 less probable, 0 exactly
// as probable, 1 more probable.
int order_against_observed(const table_family& f, std::int64_t i, double_double w,
                           double_double w_observed) {
  const double difference = to_double(w - w_observed);
  if (std::fabs(difference) > CLOSE * w_observed.hi) {
    return difference < 0 ? -1 : 1;
  }
  return compare_probabilities_exactly(f, i, f.observed);
}

// Sums of weights over the tables, all on one scale.
struct weight_sums {
  double_double total;     // every table
  double_double lower;     // i <= a
  double_double upper;     // i >= a
  double_double less;      // less probable than the observed table
  double_double equal;     // exactly as probable (the observed one included)
  double_double observed;  // the observed table
};

// Adds one table of weight w, whose order against the observed table is known.
void add_table(weight_sums& s, const table_family& f, std::int64_t i, double_double w, int order) {
  s.total = s.total + w;
  if (i <= f.observed) {
    s.lower = s.lower + w;
  }
  if (i >= f.observed) {
    s.upper = s.upper + w;
  }
  if (order < 0) {
    s.less = s.less + w;
  } else if (order == 0) {
    s.equal = s.equal + w;
  }
}

// Walks from table `from` (weight w) outward by step until the end of the
// support or until the rest is negligible against what the selected tables
// (those no more probable than the observed one) have gathered on this walk.
// order_of(i, w) orders table i against the observed one.
template <typename Order>
void walk_outward(weight_sums& s, const table_family& f, std::int64_t from, double_double w,
                  int step, Order order_of) {
  double_double selected{};
  for (std::int64_t i = from;; i += step) {
    const int order = order_of(i, w);
    add_table(s, f, i, w, order);
    if (order <= 0) {
      selected = selected + w;
    }
    if (!f.support.contains(i + step)) {
      return;
    }
    const double_double r = neighbour_ratio(f, i, step);
    if (order <= 0 && rest_is_negligible(w, r, selected)) {
      return;
    }
    w = w * r;
  }
}

// Beyond its first table a walk away from the peak only falls, strictly: the
// first table has the given order, every later one is less probable.
auto first_then_less(std::int64_t first, int first_order) {
  return [=](std::int64_t i, double_double) { return i == first ? first_order : -1; };
}

accurate_p_values from_sums(const weight_sums& s, wide_probability scale) {
  const auto part = [&](double_double x) { return scaled(scale, to_double(x / s.total)); };
  const double_double half_observed = s.observed * 0.5;
  const double_double half_equal = s.equal * 0.5;
  return {part(s.observed),
          part(s.lower),
          part(s.upper),
          part(s.less + s.equal),
          part((s.lower - s.observed) + half_observed),
          part((s.upper - s.observed) + half_observed),
          part(s.less + half_equal)};
}

// The observed table lies near the peak: weights relative to the peak.
accurate_p_values bulk_p_values(const table_family& f, std::int64_t peak) {
  const std::int64_t a = f.observed;
  weight_sums s{};
  // The peak and the tables on the way to the observed one are more probable
  // than it, except the peak when a = peak + 1 and the two are equally
  // probable; that one is settled once the observed weight is known.
  const int towards = (a > peak) ? 1 : -1;
  double_double w{1.0, 0.0};
  for (std::int64_t i = peak; i != a; i += towards) {
    add_table(s, f, i, w, 1);
    w = w * neighbour_ratio(f, i, towards);
  }
  const double_double w_observed = w;
  s.observed = w_observed;
  if (a != peak && order_against_observed(f, peak, {1.0, 0.0}, w_observed) == 0) {
    s.equal = s.equal + 1.0;
  }
  // The observed table and everything beyond it, then the other side.
  const int beyond = (a == peak) ? -1 : towards;
  walk_outward(s, f, a, w_observed, beyond, first_then_less(a, 0));
  const int away = -beyond;
  if (f.support.contains(peak + away)) {
    walk_outward(s, f, peak + away, neighbour_ratio(f, peak, away), away,
                 [&](std::int64_t i, double_double wi) {
                   return order_against_observed(f, i, wi, w_observed);
                 });
  }
  return from_sums(s, wide_probability{0.5, 1});
}

// The observed table lies far out in a tail: weights relative to P(a).
accurate_p_values far_tail_p_values(const table_family& f, std::int64_t peak,
                                    double_double log_constant, double_double log_observed) {
  const std::int64_t a = f.observed;
  const int outward = (a > peak) ? 1 : -1;
  const double_double one{1.0, 0.0};
  weight_sums s{};
  s.observed = one;
  walk_outward(s, f, a, one, outward, first_then_less(a, 0));
  const double_double beyond_observed = s.total - one;  // the tail beyond a, without a

  // The other side of the peak: from the first table that is no more
  // probable than the observed one, found by bisection on ln P.
  const int away = -outward;
  const std::int64_t side_end = (away > 0) ? f.support.last : f.support.first;
  const auto order_by_log = [&](std::int64_t i) {
    const double_double difference = log_probability(f, i, log_constant) - log_observed;
    if (std::fabs(difference.hi) > CLOSE_LOG) {
      return difference.hi < 0 ? -1 : 1;
    }
    return compare_probabilities_exactly(f, i, a);
  };
  const std::int64_t steps = (side_end - peak) * away;
  const std::int64_t first_step = first_index_where(
      1, steps + 1, [&](std::int64_t k) { return order_by_log(peak + away * k) <= 0; });
  if (first_step <= steps) {
    const std::int64_t j = peak + away * first_step;
    const double_double log_ratio = log_probability(f, j, log_constant) - log_observed;
    const double_double w_j{std::exp(log_ratio.hi) * (1.0 + log_ratio.lo), 0.0};
    walk_outward(s, f, j, w_j, away, first_then_less(j, order_by_log(j)));
  }

  const wide_probability point = wide_from_log(log_observed);
  const double_double near_tail = beyond_observed + 1.0;
  const double_double mid_near_tail = beyond_observed + 0.5;
  // The tail through the peak is 1 minus the tail beyond the observed table,
  // which is below e^-BULK_LOG.
  const wide_probability complement =
      wide_from_double(1.0 - to_double(point) * to_double(beyond_observed));
  const wide_probability mid_complement =
      wide_from_double(1.0 - to_double(point) * to_double(mid_near_tail));
  accurate_p_values p{};
  p.point = point;
  p.two_tail = scaled(point, to_double(s.less + s.equal));
  p.mid_two_tail = scaled(point, to_double(s.less + s.equal * 0.5));
  const wide_probability tail = scaled(point, to_double(near_tail));
  const wide_probability mid_tail = scaled(point, to_double(mid_near_tail));
  p.lower = (outward < 0) ? tail : complement;
  p.mid_lower = (outward < 0) ? mid_tail : mid_complement;
  p.upper = (outward < 0) ? complement : tail;
  p.mid_upper = (outward < 0) ? mid_complement : mid_tail;
  return p;
}

}  // namespace

accurate_p_values accurate_p_values_of(const table_family& f) {
  const std::int64_t peak = peak_of(f);
  if (f.observed != peak) {
    const double_double constant = log_probability_constant(f);
    const double_double log_observed = log_probability(f, f.observed, constant);
    const double_double log_peak = log_probability(f, peak, constant);
    if ((log_observed - log_peak).hi < -BULK_LOG) {
      return far_tail_p_values(f, peak, constant, log_observed);
    }
  }
  return bulk_p_values(f, peak);
}

}  // namespace quadrantial
