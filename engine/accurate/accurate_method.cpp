// The accurate method.
//
// Every P-value is a sum of table probabilities. The tables are weighed
// relative to one anchor by the exact ratio of neighbours,
//
//   P(i + 1) / P(i) = (r1 - i)(c1 - i) / ((i + 1)(i + 1 + shift)),
//
// whose numerator and denominator are products of two integers below 2^35.
//
// Two anchors serve all tables:
// - bulk: when the observed table lies within BULK_LOG nats of the peak, the
//   weights are relative to the peak, and every result is a ratio of sums
//   (their total is 1 exactly in theory);
// - far tail: otherwise the weights are relative to P(a), its tail is walked
//   outward from a, the first table on the other side of the peak that is no
//   more probable is found by a bracketed secant search on ln P (for the
//   two-tailed values only), and the complementary tail is 1 minus a sum
//   below e^-BULK_LOG.
//
// The point probability P(a) always comes from double-double log-factorials
// (absolute error below 2^-55 in ln P(a), then one exp within 2u), so that it
// is one evaluation when asked alone and the same value otherwise. The other
// values do not depend on which are asked: a request without the two-tailed
// values skips only the other side's search and walk of the far tail, whose
// sums feed nothing else.
//
// Each walk stops when the terms left cannot reach TRUNCATION of the smallest
// sum they feed: ln P is concave in i, so once the walk is past the peak the
// ratios only fall, and the rest is below w r / (1 - r) for the last weight w
// and ratio r. Ties are decided exactly (compare_probabilities_exactly) where
// the computed weights lie too close to order.
//
// Two arithmetics carry the walk, with these error bounds (u = 2^-53):
// - quick_steps, for grand totals below LOG_FACTORIAL_TABLE_SIZE: weights are
//   doubles; the ratio's numerator and denominator are exact (below 2^26
//   each), so a step costs two roundings, and every REANCHOR_STEPS steps the
//   weight is set afresh from tabulated log-factorials (exp of a
//   double-double logarithm, within 2u). A weight is thus within
//   (2 * 16 + 2) u of its exact value; sums are compensated (within 2u plus
//   O(n u^2)); with the truncation (2^-64) and the final division and
//   rounding (2u) every result stays within 40 u = 4.5e-15.
// - precise_steps, for larger tables: weights are double-doubles, each step
//   within 11 u^2 (a quotient within 4 u^2, a product within 7 u^2), so even
//   a million steps stay below 2^-80; sums are compensated and gather the
//   weights' low parts, within 2u plus O(n^2 u^2); with ln P(a) (far tail,
//   below 2^-55), the final exp, division and rounding the bound is below 6u.
// In a wide family the rest of a walk beyond its first table less probable
// than the observed one may instead be one Euler-Maclaurin run sum, within
// WIDE_RUN_RELATIVE_ERROR (2^-49, 16u) of its exact value
// (doc/wide-family-sums.md): a sum and the total it is divided by may then
// each be 16u off, and the precise bound becomes 6u + 32u = 38u.
// Both are below ACCURATE_RELATIVE_ERROR (1e-14). The quick double ln P
// (fast_log_probability) enters no value: it only proposes where the far
// tail's search looks, and orders a table only where its error bound settles
// the order; so the tables summed, and every bound above, are those of the
// exact order.
#include "accurate/accurate_method.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/wide_arithmetic.hpp"
#include "accurate/wide_family_sum.hpp"
#include "double_double.hpp"
#include "prime_tables.hpp"

namespace quadrantial {

namespace {

constexpr double BULK_LOG = 50.0;
constexpr double TRUNCATION = 0x1p-64;
constexpr double CLOSE_LOG = 0x1p-50;  // absolute, between log-probabilities

// Double weights for small tables (see the bound above).
struct quick_steps {
  using weight = double;
  // A compensated sum: s + c, with c gathering the rounding errors of s.
  struct sum {
    double s = 0.0;
    double c = 0.0;
  };
  static constexpr int REANCHOR_STEPS = 16;
  static constexpr double CLOSE = 0x1p-40;  // relative, between weights
  static constexpr bool SUMS_WIDE_RUNS = false;

  static weight ratio(const table_family& f, std::int64_t i, int step) {
    return step > 0 ? ratio_to_next(f, i) : ratio_to_previous(f, i);
  }
  static weight from_log(double_double log_ratio) {
    return std::exp(log_ratio.hi) * (1.0 + log_ratio.lo);
  }
  static void add(sum& total, weight w) {
    const double_double t = two_sum(total.s, w);
    total.s = t.hi;
    total.c += t.lo;
  }
  static double_double value(const sum& total) { return two_sum(total.s, total.c); }
  static double_double value(weight w) { return {w, 0.0}; }
  static double leading(weight w) { return w; }
};

// The double-double nearest to num / den, for exact double-double num and
// den: q = num.hi / den.hi rounded, then the rest (num - q den) / den, whose
// numerator two_product makes exact up to the term q den.lo; the result is
// within 4 u^2 of the quotient.
double_double quotient(double_double num, double_double den) {
  const double q = num.hi / den.hi;
  const double_double p = two_product(q, den.hi);
  const double rest = (((num.hi - p.hi) - p.lo) + num.lo) - q * den.lo;
  return fast_two_sum(q, rest / den.hi);
}

// Double-double weights for every table (see the bound above).
struct precise_steps {
  using weight = double_double;
  // A compensated sum: s + c, with c gathering the rounding errors of s and
  // the low parts of the weights.
  struct sum {
    double s = 0.0;
    double c = 0.0;
  };
  static constexpr int REANCHOR_STEPS = 0;
  static constexpr double CLOSE = 0x1p-70;
  static constexpr bool SUMS_WIDE_RUNS = true;

  static weight ratio(const table_family& f, std::int64_t i, int step) {
    if (step > 0) {
      return quotient(next_numerator(f, i), next_denominator(f, i));
    }
    return quotient(next_denominator(f, i - 1), next_numerator(f, i - 1));
  }
  static weight from_log(double_double log_ratio) {
    return {std::exp(log_ratio.hi) * (1.0 + log_ratio.lo), 0.0};
  }
  static void add(sum& total, weight w) {
    const double_double t = two_sum(total.s, w.hi);
    total.s = t.hi;
    total.c += t.lo + w.lo;
  }
  static double_double value(const sum& total) { return two_sum(total.s, total.c); }
  static double_double value(weight w) { return w; }
  static double leading(weight w) { return w.hi; }
};

// Where the weights of a walk are anchored: weight 1 is the table whose
// log-probability is log_reference.
struct weight_anchor {
  const table_family* family;
  double_double log_constant;
  double_double log_reference;
};

template <typename Steps>
typename Steps::weight anchored_weight(const weight_anchor& anchor, std::int64_t i) {
  return Steps::from_log(log_probability(*anchor.family, i, anchor.log_constant) -
                         anchor.log_reference);
}

// Whether everything beyond a table of weight w, whose next ratio is r, is
// provably below TRUNCATION * selected. Valid only where the ratios fall outward.
bool rest_is_negligible(double w, double r, double selected) {
  if (r >= 1.0) {
    return false;
  }
  const double rest = w * r / (1.0 - r) * (1.0 + 0x1p-40);
  return rest <= TRUNCATION * selected;
}

// One table's weight against the observed one's: -1 less probable, 0 exactly
// as probable, 1 more probable.
template <typename Steps>
int order_against_observed(const table_family& f, std::int64_t i, typename Steps::weight w,
                           typename Steps::weight w_observed) {
  const double gap = Steps::CLOSE * Steps::leading(w_observed);
  const double leading_difference = Steps::leading(w) - Steps::leading(w_observed);
  if (std::fabs(leading_difference) > 2 * gap) {
    return leading_difference < 0 ? -1 : 1;
  }
  const double difference = to_double(Steps::value(w) - Steps::value(w_observed));
  if (std::fabs(difference) > gap) {
    return difference < 0 ? -1 : 1;
  }
  return compare_probabilities_exactly(f, i, f.observed);
}

// Sums of weights over the tables, all on one scale.
template <typename Steps>
struct weight_sums {
  typename Steps::sum total;        // every table
  typename Steps::sum lower;        // i <= a
  typename Steps::sum upper;        // i >= a
  typename Steps::sum less;         // less probable than the observed table
  typename Steps::sum equal;        // exactly as probable (the observed one included)
  typename Steps::weight observed;  // the observed table
};

// Adds one table of weight w, whose order against the observed table is known.
template <typename Steps>
void add_table(weight_sums<Steps>& s, const table_family& f, std::int64_t i,
               typename Steps::weight w, int order) {
  Steps::add(s.total, w);
  if (i <= f.observed) {
    Steps::add(s.lower, w);
  }
  if (i >= f.observed) {
    Steps::add(s.upper, w);
  }
  if (order < 0) {
    Steps::add(s.less, w);
  } else if (order == 0) {
    Steps::add(s.equal, w);
  }
}

// The weight of table i + step from that of table i, re-anchored every
// REANCHOR_STEPS steps from the walk's start.
template <typename Steps>
typename Steps::weight next_weight(const weight_anchor& anchor, std::int64_t i, int step,
                                   std::int64_t steps_taken, typename Steps::weight w,
                                   typename Steps::weight r) {
  if constexpr (Steps::REANCHOR_STEPS > 0) {
    if (steps_taken % Steps::REANCHOR_STEPS == 0) {
      return anchored_weight<Steps>(anchor, i + step);
    }
  }
  (void)anchor;
  (void)steps_taken;
  return w * r;
}

// Beyond the first table of a walk that is less probable than the observed
// one every table is, so a wide family's rest of the walk is one run sum
// (accurate/wide_family_sum.hpp) where its bound allows; false where the
// tables are to be walked. Kept out of line: the walk's loop stays as tight as
// it was for the families that never take it.
template <typename Steps>
[[gnu::noinline]] bool add_wide_run(weight_sums<Steps>& s, const table_family& f, std::int64_t i,
                                    typename Steps::weight w, int step) {
  if constexpr (Steps::SUMS_WIDE_RUNS) {
    const std::optional<wide_run_sum> run = sum_wide_run(f, i, step);
    if (!run) {
      return false;
    }
    const typename Steps::weight rest = w * run->sum;
    Steps::add(s.total, rest);
    Steps::add((i + step < f.observed) ? s.lower : s.upper, rest);
    Steps::add(s.less, rest);
    return true;
  }
  (void)s, (void)f, (void)i, (void)w, (void)step;
  return false;
}

// Walks from table `from` (weight w) outward by step until the end of the
// support or until the rest is negligible against what the selected tables
// (those no more probable than the observed one) have gathered on this walk.
// order_of(i, w) orders table i against the observed one.
template <typename Steps, typename Order>
void walk_outward(weight_sums<Steps>& s, const table_family& f, const weight_anchor& anchor,
                  std::int64_t from, typename Steps::weight w, int step, Order order_of) {
  typename Steps::sum selected{};
  int order_of_previous = 1;
  for (std::int64_t i = from, taken = 1;; i += step, ++taken) {
    const int order = order_of(i, w);
    add_table(s, f, i, w, order);
    if (order <= 0) {
      Steps::add(selected, w);
    }
    if (!f.support.contains(i + step)) {
      return;
    }
    if (order < 0 && order_of_previous >= 0 && add_wide_run(s, f, i, w, step)) {
      return;
    }
    order_of_previous = order;
    const typename Steps::weight r = Steps::ratio(f, i, step);
    if (order <= 0 &&
        rest_is_negligible(Steps::leading(w), Steps::leading(r), Steps::value(selected).hi)) {
      return;
    }
    w = next_weight<Steps>(anchor, i, step, taken, w, r);
  }
}

// Beyond its first table a walk away from the peak only falls, strictly: the
// first table has the given order, every later one is less probable.
template <typename Steps>
auto first_then_less(std::int64_t first, int first_order) {
  return [=](std::int64_t i, typename Steps::weight) { return i == first ? first_order : -1; };
}

template <typename Steps>
accurate_p_values from_sums(const weight_sums<Steps>& s) {
  const double_double reciprocal = double_double{1.0, 0.0} / Steps::value(s.total);
  const auto part = [&](double_double x) { return wide_from_double(to_double(x * reciprocal)); };
  const double_double observed = Steps::value(s.observed);
  const double_double half_observed = observed * 0.5;
  const double_double lower = Steps::value(s.lower);
  const double_double upper = Steps::value(s.upper);
  const double_double less = Steps::value(s.less);
  const double_double equal = Steps::value(s.equal);
  return {part(observed),
          part(lower),
          part(upper),
          part(less + equal),
          part((lower - observed) + half_observed),
          part((upper - observed) + half_observed),
          part(less + equal * 0.5)};
}

// The observed table lies near the peak: weights relative to the peak.
template <typename Steps>
accurate_p_values bulk_p_values(const table_family& f, std::int64_t peak,
                                const weight_anchor& anchor) {
  using weight = typename Steps::weight;
  const std::int64_t a = f.observed;
  weight_sums<Steps> s{};
  // The peak and the tables on the way to the observed one are more probable
  // than it, except the peak when a = peak + 1 and the two are equally
  // probable; that one is settled once the observed weight is known.
  const int towards = (a > peak) ? 1 : -1;
  const weight one = Steps::from_log({0.0, 0.0});
  weight w = one;
  std::int64_t taken = 1;
  for (std::int64_t i = peak; i != a; i += towards, ++taken) {
    add_table(s, f, i, w, 1);
    w = next_weight<Steps>(anchor, i, towards, taken, w, Steps::ratio(f, i, towards));
  }
  const weight w_observed = w;
  s.observed = w_observed;
  if (a != peak && order_against_observed<Steps>(f, peak, one, w_observed) == 0) {
    Steps::add(s.equal, one);
  }
  // The observed table and everything beyond it, then the other side.
  const int beyond = (a == peak) ? -1 : towards;
  walk_outward(s, f, anchor, a, w_observed, beyond, first_then_less<Steps>(a, 0));
  const int away = -beyond;
  if (f.support.contains(peak + away)) {
    walk_outward(s, f, anchor, peak + away, Steps::ratio(f, peak, away), away,
                 [&](std::int64_t i, weight wi) {
                   return order_against_observed<Steps>(f, i, wi, w_observed);
                 });
  }
  return from_sums(s);
}
// The first k in 1 ... steps for which table peak + away k is no more
// probable than the observed one (no_more_probable(k), decided exactly), or
// steps + 1 if there is none: the index a bisection finds, in a few
// evaluations of ln P instead of about log2(steps).
//
// Past the peak ln P falls, and it is concave, close to a parabola: the
// square root of the fall from the peak, s(k) = sqrt(g(0) - g(k)) with
// g(k) = ln P(peak + away k) - ln P(a), is nearly linear in k, and the
// boundary is where s reaches sqrt(g(0)). A secant on s between the nearest
// known tables on either side (the mirror image of a first, the end of the
// support if needed) converges in a few steps; a bisection step follows two
// steps that did not halve the bracket. The tables tried are ordered by the
// quick ln P where its error bound decides the sign of g, by no_more_probable
// otherwise, so the bracket is always that of the exact order and the result
// is the bisection's.
template <typename Exact>
std::int64_t first_step_no_more_probable(const table_family& f, std::int64_t peak, int away,
                                         std::int64_t steps, Exact no_more_probable) {
  const double constant = fast_log_probability_constant(f);
  const double margin = 2.0 * fast_log_probability_error(f);
  const double log_observed = fast_log_probability(f, f.observed, constant);
  const auto gap = [&](std::int64_t k) {
    return fast_log_probability(f, peak + away * k, constant) - log_observed;
  };
  const double peak_gap = gap(0);  // beyond BULK_LOG in a far tail
  const double target = std::sqrt(std::max(peak_gap, 0.0));
  const auto fall = [&](double g) { return std::sqrt(std::max(peak_gap - g, 0.0)); };

  std::int64_t lo = 0;          // known more probable
  std::int64_t hi = steps + 1;  // known no more probable, or past the end
  double fall_lo = 0.0;
  double fall_hi = 0.0;
  bool hi_known = false;
  bool moved_lo = false;
  int slow_steps = 0;
  if (steps < 1) {
    return steps + 1;
  }
  std::int64_t candidate = std::clamp<std::int64_t>((f.observed - peak) * -away, 1, steps);
  while (hi - lo > 1) {
    const std::int64_t width = hi - lo;
    const double g = gap(candidate);
    const bool no_more = std::fabs(g) > margin ? g < 0 : no_more_probable(candidate);
    if (no_more) {
      hi = candidate;
      fall_hi = fall(g);
      hi_known = true;
    } else {
      lo = candidate;
      fall_lo = fall(g);
    }
    moved_lo = !no_more;
    if (hi - lo <= 1) {
      break;
    }
    slow_steps = (2 * (hi - lo) > width) ? slow_steps + 1 : 0;
    if (!hi_known) {
      candidate = steps;  // the end of the support settles whether there is a boundary
    } else if (slow_steps >= 2 || !(fall_hi > fall_lo) || !(peak_gap > 0.0)) {
      candidate = lo + (hi - lo) / 2;
      slow_steps = 0;
    } else {
      // The boundary lies at ceil(x) for the estimated crossing x; after a
      // table found more probable, try ceil(x), else the one before it.
      const double share = std::clamp((target - fall_lo) / (fall_hi - fall_lo), 0.0, 1.0);
      const double x = static_cast<double>(lo) + static_cast<double>(hi - lo) * share;
      const auto above = static_cast<std::int64_t>(std::ceil(x));
      candidate = std::clamp<std::int64_t>(moved_lo ? above : above - 1, lo + 1, hi - 1);
    }
  }
  return hi;
}

// Table i against the observed one (-1 less probable, 0 exactly as
// probable, 1 more probable), by ln P where it settles the order.
int order_by_log(const weight_anchor& anchor, std::int64_t i) {
  const table_family& f = *anchor.family;
  const double_double difference =
      log_probability(f, i, anchor.log_constant) - anchor.log_reference;
  if (std::fabs(difference.hi) > CLOSE_LOG) {
    return difference.hi < 0 ? -1 : 1;
  }
  return compare_probabilities_exactly(f, i, f.observed);
}

// The first table across the peak from the observed one (anchored at it) that
// is no more probable than it, or the one past the end of the support there.
std::int64_t first_no_more_probable_across(const weight_anchor& anchor, std::int64_t peak) {
  const table_family& f = *anchor.family;
  const int away = (f.observed > peak) ? -1 : 1;
  const std::int64_t side_end = (away > 0) ? f.support.last : f.support.first;
  const std::int64_t steps = (side_end - peak) * away;
  return peak + away * first_step_no_more_probable(f, peak, away, steps, [&](std::int64_t k) {
                  return order_by_log(anchor, peak + away * k) <= 0;
                });
}

// The observed table lies far out in a tail: weights relative to P(a).
template <typename Steps>
accurate_p_values far_tail_p_values(const table_family& f, std::int64_t peak,
                                    const weight_anchor& anchor, bool two_tailed) {
  using weight = typename Steps::weight;
  const std::int64_t a = f.observed;
  const int outward = (a > peak) ? 1 : -1;
  const weight one = Steps::from_log({0.0, 0.0});
  weight_sums<Steps> s{};
  s.observed = one;
  walk_outward(s, f, anchor, a, one, outward, first_then_less<Steps>(a, 0));
  // The tail beyond a, without a; its absolute error is what matters below.
  const double_double beyond_observed = Steps::value(s.total) + -1.0;

  // The other side of the peak: from the first table that is no more
  // probable than the observed one, found by bisection on ln P.
  if (two_tailed) {
    const std::int64_t j = first_no_more_probable_across(anchor, peak);
    if (f.support.contains(j)) {
      walk_outward(s, f, anchor, j, anchored_weight<Steps>(anchor, j), -outward,
                   first_then_less<Steps>(j, order_by_log(anchor, j)));
    }
  }

  const wide_probability point = wide_from_log(anchor.log_reference);
  const double_double near_tail = beyond_observed + 1.0;
  const double_double mid_near_tail = beyond_observed + 0.5;
  // The tail through the peak is 1 minus the tail beyond the observed table,
  // which is below e^-BULK_LOG.
  const wide_probability complement =
      wide_from_double(1.0 - to_double(point) * to_double(beyond_observed));
  const wide_probability mid_complement =
      wide_from_double(1.0 - to_double(point) * to_double(mid_near_tail));
  const double_double less = Steps::value(s.less);
  const double_double equal = Steps::value(s.equal);
  accurate_p_values p{};
  p.point = point;
  p.two_tail = scaled(point, to_double(less + equal));
  p.mid_two_tail = scaled(point, to_double(less + equal * 0.5));
  const wide_probability tail = scaled(point, to_double(near_tail));
  const wide_probability mid_tail = scaled(point, to_double(mid_near_tail));
  p.lower = (outward < 0) ? tail : complement;
  p.mid_lower = (outward < 0) ? mid_tail : mid_complement;
  p.upper = (outward < 0) ? complement : tail;
  p.mid_upper = (outward < 0) ? mid_complement : mid_tail;
  return p;
}

// The two-tailed values need the tables on the other side of the peak that
// are no more probable than the observed one; the others do not.
bool wants_two_tail(p_value_set wanted) {
  return (wanted &
          (p_value_bit(p_value_kind::two_tail) | p_value_bit(p_value_kind::mid_two_tail))) != 0;
}

// The anchor at the observed table, ln P(a) in double-doubles, computed when
// first asked for: a precise walk near the peak needs no logarithm at all.
class observed_anchor {
 public:
  explicit observed_anchor(const table_family& f) : anchor_{&f, {}, {}} {}
  const weight_anchor& get() {
    if (!computed_) {
      anchor_.log_constant = log_probability_constant(*anchor_.family);
      anchor_.log_reference =
          log_probability(*anchor_.family, anchor_.family->observed, anchor_.log_constant);
      computed_ = true;
    }
    return anchor_;
  }

 private:
  weight_anchor anchor_;
  bool computed_ = false;
};

// Whether the observed table lies more than BULK_LOG below the peak, as the
// double-double logarithms decide it. The quick doubles decide where their
// error bound, with room for the double-doubles' own error, puts the fall
// clear of BULK_LOG; only the others pay for double-double logarithms.
bool lies_far_out(const table_family& f, std::int64_t peak, observed_anchor& observed) {
  const double quick_constant = fast_log_probability_constant(f);
  const double quick_fall = fast_log_probability(f, f.observed, quick_constant) -
                            fast_log_probability(f, peak, quick_constant);
  const double margin = 2.0 * fast_log_probability_error(f) + 0x1p-40;
  if (std::fabs(quick_fall + BULK_LOG) > margin) {
    return quick_fall < -BULK_LOG;
  }
  const weight_anchor& anchor = observed.get();
  const double_double log_peak = log_probability(f, peak, anchor.log_constant);
  return (anchor.log_reference - log_peak).hi < -BULK_LOG;
}

template <typename Steps>
accurate_p_values p_values_by(const table_family& f, p_value_set wanted,
                              observed_anchor& observed) {
  const std::int64_t peak = peak_of(f);
  const bool two_tailed = wants_two_tail(wanted);
  if constexpr (Steps::REANCHOR_STEPS > 0) {
    // Re-anchored weights are relative to the peak, whose tabulated logarithm
    // also decides the anchor as cheaply as the quick doubles would.
    const weight_anchor& anchor = observed.get();
    const double_double log_peak =
        (f.observed == peak) ? anchor.log_reference : log_probability(f, peak, anchor.log_constant);
    if (f.observed != peak && (anchor.log_reference - log_peak).hi < -BULK_LOG) {
      return far_tail_p_values<Steps>(f, peak, anchor, two_tailed);
    }
    return bulk_p_values<Steps>(f, peak, {&f, anchor.log_constant, log_peak});
  } else {
    if (f.observed != peak && lies_far_out(f, peak, observed)) {
      return far_tail_p_values<Steps>(f, peak, observed.get(), two_tailed);
    }
    return bulk_p_values<Steps>(f, peak, {&f, {}, {}});  // weights that are never re-anchored
  }
}

}  // namespace

std::int64_t first_no_more_probable_across(const table_family& f) {
  const double_double constant = log_probability_constant(f);
  return first_no_more_probable_across({&f, constant, log_probability(f, f.observed, constant)},
                                       peak_of(f));
}

accurate_p_values accurate_p_values_of(const table_family& f, p_value_set wanted) {
  observed_anchor observed(f);
  accurate_p_values p{};
  if ((wanted & ~p_value_bit(p_value_kind::point)) != 0) {
    p = (f.n < LOG_FACTORIAL_TABLE_SIZE) ? p_values_by<quick_steps>(f, wanted, observed)
                                         : p_values_by<precise_steps>(f, wanted, observed);
  }
  // The point probability is one evaluation of its logarithm, whatever else
  // is asked.
  if ((wanted & p_value_bit(p_value_kind::point)) != 0) {
    p.point = wide_from_log(observed.get().log_reference);
  }
  return p;
}

}  // namespace quadrantial
