// The accurate method.
//
// Every P-value is a sum of table probabilities. The tables are weighed
// against the observed one by the exact ratio of neighbours,
//
//   P(i + 1) / P(i) = (r1 - i)(c1 - i) / ((i + 1)(i + 1 + shift)),
//
// whose numerator and denominator are products of two integers below 2^35,
// and every sum is P(a) times a sum of weights, with P(a) from double-double
// log-factorials (absolute error below 2^-55 in ln P(a), then one exp within
// 2u); the smallest families, below SMALL_FAMILY_LIMIT, take P(a) and each
// weight from tabulated factorials instead (below). Nothing is normalised,
// so each value sums only the tables it needs:
// - the point probability is P(a) alone;
// - the near tail, from a away from the peak (downwards when a is the peak),
//   is one walk outward from a;
// - the far tail, through the peak, is 1 minus the near tail beyond a while
//   the near tail is at most 1/2 (so the subtraction loses nothing: its
//   relative error is at most that of the part subtracted); otherwise it is
//   walked from a through the peak;
// - the two-tailed values add to the near tail the tables across the peak
//   from the first one that is no more probable than the observed one, found
//   by a bracketed secant search on ln P, outward. Those between are more
//   probable, except the peak itself when a = peak + 1 is exactly as probable.
// Which values a request asks for changes which walks are taken, never a
// walk: each value is the same, to the bit, whatever else is asked. Every
// walk of a family from SMALL_FAMILY_LIMIT on is one call of sum_outward, the
// one place that sums a range of such a family (the smallest families sum
// each side once, below); p_values_from_sums forms the values of both from
// their sums. A value whose computed sum rounds past 1 is 1.
//
// Each walk stops when the terms left cannot reach TRUNCATION of its sum:
// ln P is concave in i, so once the ratios fall below 1 they only fall, and
// the rest is below w r / (1 - r) for the last weight w and ratio r. Ties are
// decided exactly (compare_probabilities_exactly) where the computed
// logarithms lie too close to order.
//
// Two arithmetics carry the walk, with these error bounds (u = 2^-53):
// - quick_steps, for grand totals below TABULATED_LOG_FACTORIALS (2^17),
//   whose every ln k! is a lookup: weights are doubles; the ratio's
//   numerator and denominator are exact (below 2^34 each), so a step costs
//   two roundings, and every REANCHOR_STEPS steps the weight is set afresh
//   from the looked-up log-factorials (exp of a double-double logarithm,
//   within 2u). A weight is thus within
//   (2 * 16 + 2) u of its exact value; sums are compensated (within 2u plus
//   O(n u^2)); with P(a) (2u), the truncation (2^-56, u / 8), the
//   conversions and products (3u) and a complement's subtraction (u) every
//   result stays
//   within 42 u = 4.7e-15.
// - precise_steps, for larger tables: weights are double-doubles, each step
//   within 11 u^2 (a quotient within 4 u^2, a product within 7 u^2), so even
//   a million steps stay below 2^-80; a walk across the peak starts from an
//   anchored weight (two logarithms within 2^-55 each and one exp: 3u); sums
//   are compensated and gather the weights' low parts, within 2u plus
//   O(n^2 u^2); with P(a) (3u), the truncation (u / 8), the conversions,
//   products and a complement the bound is below 13u. In a wide family the
//   rest of a walk from its
//   first falling step on may instead be one Euler-Maclaurin run sum, within
//   WIDE_RUN_RELATIVE_ERROR (2^-49, 16u) of its exact value
//   (doc/wide-family-sums.md); every value is a sum of such positive parts,
//   or 1 minus one, so the precise bound becomes 13u + 16u = 29u.
// - below SMALL_FAMILY_LIMIT (small_family_p_values) every probability is a
//   product of doubles k! and 1/k!, each the nearest double: P(a) of nine,
//   within 17u, and each weight against a of eight, within 15u, formed on
//   its own. Each side of a is summed once, to the end of the support, with
//   compensated sums (2u); the far side's sum selects the two-tailed tables
//   by each weight against 1, exactly where it lies close; the far tail is
//   the complement or its own sum by the rule above. With the conversions
//   and products (3u) and a complement's subtraction (u), within 38 u.
// All are far below ACCURATE_RELATIVE_ERROR (1e-14). The precise walks, as
// the logarithms, form the exact pairs of their products by fused
// multiply-adds where the processor has them: the pairs are unique, so the
// bits are those of the portable splitting. The quick double ln P
// (fast_log_probability) enters no value: it only proposes where the search
// across the peak looks, and orders a table only where its error bound
// settles the order; so the tables summed, and every bound above, are those
// of the exact order.
#include "accurate/accurate_method.hpp"

#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/tabulated_log_factorials.hpp"
#include "accurate/wide_arithmetic.hpp"
#include "accurate/wide_family_sum.hpp"
#include "double_double.hpp"
#include "prime_tables.hpp"
#include "processor_features.hpp"

namespace quadrantial {

namespace {

constexpr double TRUNCATION = 0x1p-56;
constexpr double CLOSE_LOG = 0x1p-50;  // absolute, between log-probabilities

// x, through an empty asm statement on x86: the compiler can then no longer
// pack a compensated sum's s and c into one vector, which a walk would keep
// in memory across its rare re-anchoring call, with a store and a load on
// every step (two fifths of a quick walk's time). Changes no bit.
inline double separate_register(double x) {
#if defined(__x86_64__) || defined(__i386__)
  asm("" : "+x"(x));
#endif
  return x;
}

// Double weights for small tables (see the bound above).
struct quick_steps {
  using weight = double;
  // A compensated sum: s + c, with c gathering the rounding errors of s.
  struct sum {
    double s = 0.0;
    double c = 0.0;
  };
  static constexpr int REANCHOR_STEPS = 16;
  static constexpr bool SUMS_WIDE_RUNS = false;

  static weight ratio(const table_family& f, std::int64_t i, int step) {
    return step > 0 ? ratio_to_next(f, i) : ratio_to_previous(f, i);
  }
  static weight from_log(double_double log_ratio) {
    return std::exp(log_ratio.hi) * (1.0 + log_ratio.lo);
  }
  static void add(sum& total, weight w) {
    const double_double t = two_sum(total.s, w);
    total.s = separate_register(t.hi);
    total.c += t.lo;
  }
  static double_double value(const sum& total) { return two_sum(total.s, total.c); }
  static double_double value(weight w) { return {w, 0.0}; }
  static double leading(weight w) { return w; }
  static weight times(weight w, weight r) { return w * r; }
  // add for a weight whose binary exponent is at most that of the sum (or
  // an empty sum): fast_two_sum forms two_sum's exact pair there, in half the
  // operations. In the smallest families the near side's weights fall from
  // a's weight 1, and past the peak each weight is below the last:
  // neighbours that are not equally probable differ by a factor 1 + 2^-14 at
  // least (the ratio's numerator and denominator are below 2^14), far beyond
  // the weights' error.
  static void add_no_larger(sum& total, weight w) {
    const double_double t = fast_two_sum(total.s, w);
    total.s = separate_register(t.hi);
    total.c += t.lo;
  }
  // The ratio of two exact factors.
  static weight ratio_of(double numerator, double denominator) { return numerator / denominator; }
};

// The double-double nearest to num / den, for exact double-double num and
// den: q = num.hi / den.hi rounded, then the rest (num - q den) / den, whose
// numerator the exact product makes exact up to the term q den.lo; the
// result is within 4 u^2 of the quotient.
template <bool Fused>
double_double quotient(double_double num, double_double den) {
  const double q = num.hi / den.hi;
  const double_double p = exact_product<Fused>(q, den.hi);
  const double rest = (((num.hi - p.hi) - p.lo) + num.lo) - q * den.lo;
  return fast_two_sum(q, rest / den.hi);
}

// Double-double weights for every table (see the bound above). Fused
// steps form their exact products by fused multiply-adds, for processors
// that have them; every weight and sum has the same bits as without.
template <bool Fused>
struct precise_steps_of {
  using weight = double_double;
  // A compensated sum: s + c, with c gathering the rounding errors of s and
  // the low parts of the weights.
  struct sum {
    double s = 0.0;
    double c = 0.0;
  };
  static constexpr int REANCHOR_STEPS = 0;
  static constexpr bool SUMS_WIDE_RUNS = true;

  static weight ratio(const table_family& f, std::int64_t i, int step) {
    const std::int64_t k = (step > 0) ? i : i - 1;
    const double_double falling = next_numerator<Fused>(f, k);
    const double_double rising = next_denominator<Fused>(f, k);
    if (f.n < EXACT_DOUBLE_FACTORS) {
      return (step > 0) ? quotient_of_doubles<Fused>(falling.hi, rising.hi)
                        : quotient_of_doubles<Fused>(rising.hi, falling.hi);
    }
    return (step > 0) ? quotient<Fused>(falling, rising) : quotient<Fused>(rising, falling);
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
  static weight times(weight w, weight r) { return multiply<Fused>(w, r); }
  static void add_no_larger(sum& total, weight w) {
    const double_double t = fast_two_sum(total.s, w.hi);
    total.s = t.hi;
    total.c += t.lo + w.lo;
  }
  static weight ratio_of(double numerator, double denominator) {
    return quotient_of_doubles<Fused>(numerator, denominator);
  }
};
using precise_steps = precise_steps_of<false>;

// Where the weights of a walk are anchored: weight 1 is the table whose
// log-probability is log_reference.
struct weight_anchor {
  const table_family* family;
  double_double log_constant;
  double_double log_reference;
};

template <typename Steps>
typename Steps::weight anchored_weight(const weight_anchor& anchor, std::int64_t i) {
  const table_family& f = *anchor.family;
  const double_double log_probability_of_i =
      f.n < TABULATED_LOG_FACTORIALS ? tabulated_log_probability(f, i, anchor.log_constant)
                                     : log_probability(f, i, anchor.log_constant);
  return Steps::from_log(log_probability_of_i - anchor.log_reference);
}

// Whether everything beyond a table of weight w, whose next ratio is r, is
// provably below TRUNCATION * sum: w r / (1 - r) <= TRUNCATION * sum, with
// room for the roundings (of the test, and of sum, the leading part of a
// compensated sum, within a few u of it), and without a division. Valid only where the
// ratios fall outward.
bool rest_is_negligible(double w, double r, double sum) {
  return r < 1.0 && w * r * (1.0 + 0x1p-40) <= TRUNCATION * sum * (1.0 - r);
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
  return Steps::times(w, r);
}

// Beyond a table whose next one in the walk's direction is less probable
// every table is, so a wide family's rest of the walk, from table i of
// weight w on, is one run sum (accurate/wide_family_sum.hpp) where its bound
// allows; none where the tables are to be walked. Kept out of line, and off
// the walk's sum (which stays in registers): the loop stays as tight as it
// was for the families that never take it.
template <typename Steps>
[[gnu::noinline]] std::optional<typename Steps::weight> wide_run_from(const table_family& f,
                                                                      std::int64_t i,
                                                                      typename Steps::weight w,
                                                                      int step) {
  if constexpr (Steps::SUMS_WIDE_RUNS) {
    const std::optional<wide_run_sum> run = sum_wide_run(f, i, step);
    if (!run) {
      return std::nullopt;
    }
    return Steps::times(w, run->sum);
  }
  (void)f, (void)i, (void)w, (void)step;
  return std::nullopt;
}

// The counts whose products are the factors of the ratio from table i to
// its neighbour in the direction Step: the numerator x y, the denominator
// z t (upwards (r1 - i)(c1 - i) over (i + 1)(i + 1 + shift), downwards
// i (i + shift) over (r1 - i + 1)(c1 - i + 1)). Either way the next table's
// are x - 1, y - 1, z + 1, t + 1, exact doubles below 2^26.
struct ratio_counts {
  double x, y, z, t;
};

template <int Step>
ratio_counts ratio_counts_at(const table_family& f, std::int64_t i) {
  if constexpr (Step > 0) {
    return {static_cast<double>(f.r1 - i), static_cast<double>(f.c1 - i),
            static_cast<double>(i + 1), static_cast<double>(i + 1 + f.shift)};
  }
  return {static_cast<double>(i), static_cast<double>(i + f.shift),
          static_cast<double>(f.r1 - i + 1), static_cast<double>(f.c1 - i + 1)};
}

// The rest of a walk in the direction Step from table i (weight w, the
// walk's taken-th table, its ratio r to the next, the rest not yet
// negligible), in a family whose ratios fall along it and whose ratio
// factors are exact doubles (a grand total below EXACT_DOUBLE_FACTORS): the
// same steps as sum_outward's, with the counts kept as doubles and the
// direction fixed, added to total. Each weight is below the one before, so
// below the sum.
template <typename Steps, int Step>
void add_falling_rest(const weight_anchor& anchor, std::int64_t i, std::int64_t taken,
                      typename Steps::weight w, typename Steps::weight r,
                      typename Steps::sum& total) {
  const table_family& f = *anchor.family;
  const std::int64_t end = Step > 0 ? f.support.last : f.support.first;
  ratio_counts c = ratio_counts_at<Step>(f, i + Step);
  for (;; ++taken) {
    w = next_weight<Steps>(anchor, i, Step, taken, w, r);
    i += Step;
    Steps::add_no_larger(total, w);
    if (i == end) {
      return;
    }
    r = Steps::ratio_of(c.x * c.y, c.z * c.t);
    if (rest_is_negligible(Steps::leading(w), Steps::leading(r), total.s)) {
      return;
    }
    c = {c.x - 1.0, c.y - 1.0, c.z + 1.0, c.t + 1.0};
  }
}

// The sum of the weights of the tables from `from` (weight w) on by step, to
// the end of the support or until the rest is negligible against the sum:
// every tail is one such range of the family. A run sum is tried once, at
// the walk's first falling step; from there on, where the ratio factors are
// exact doubles, add_falling_rest takes the same steps in a tighter loop.
template <typename Steps>
typename Steps::sum sum_outward(const table_family& f, const weight_anchor& anchor,
                                std::int64_t from, typename Steps::weight w, int step) {
  typename Steps::sum total{};
  bool run_sum_tried = !Steps::SUMS_WIDE_RUNS;
  for (std::int64_t i = from, taken = 1;; i += step, ++taken) {
    Steps::add(total, w);
    if (!f.support.contains(i + step)) {
      return total;
    }
    const typename Steps::weight r = Steps::ratio(f, i, step);
    if (!run_sum_tried && Steps::leading(r) < 1.0) {
      run_sum_tried = true;
      if (const auto rest = wide_run_from<Steps>(f, i, w, step)) {
        Steps::add(total, *rest);
        return total;
      }
    }
    if (rest_is_negligible(Steps::leading(w), Steps::leading(r), total.s)) {
      return total;
    }
    if (run_sum_tried && Steps::leading(r) < 1.0 && f.n < EXACT_DOUBLE_FACTORS) {
      if (step > 0) {
        add_falling_rest<Steps, 1>(anchor, i, taken, w, r, total);
      } else {
        add_falling_rest<Steps, -1>(anchor, i, taken, w, r, total);
      }
      return total;
    }
    w = next_weight<Steps>(anchor, i, step, taken, w, r);
  }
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
  const double peak_gap = gap(0);  // ln P(peak) - ln P(a), about 0 or more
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
      auto above = static_cast<std::int64_t>(x);  // x >= 0: ceil(x), without a library call
      above += static_cast<double>(above) < x ? 1 : 0;
      candidate = std::clamp<std::int64_t>(moved_lo ? above : above - 1, lo + 1, hi - 1);
    }
  }
  return hi;
}

// Table i against the observed one (-1 less probable, 0 exactly as
// probable, 1 more probable), by ln P(i) - ln P(a) where it settles the
// order.
int order_of_log_ratio(const table_family& f, std::int64_t i, double_double log_ratio) {
  if (std::fabs(log_ratio.hi) > CLOSE_LOG) {
    return log_ratio.hi < 0 ? -1 : 1;
  }
  return compare_probabilities_exactly(f, i, f.observed);
}
int order_by_log(const weight_anchor& anchor, std::int64_t i) {
  const table_family& f = *anchor.family;
  return order_of_log_ratio(f, i,
                            log_probability(f, i, anchor.log_constant) - anchor.log_reference);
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

// P(peak) = P(peak + 1), exactly: the one tie between the peak and a
// neighbour (the ratio's numerator and denominator as exact integers).
bool peak_ties_next(const table_family& f, std::int64_t peak) {
  __extension__ using wide = __int128;
  return f.support.contains(peak + 1) &&
         wide{f.r1 - peak} * (f.c1 - peak) == wide{peak + 1} * (peak + 1 + f.shift);
}

constexpr p_value_set TWO_TAILED_KINDS =
    p_value_bit(p_value_kind::two_tail) | p_value_bit(p_value_kind::mid_two_tail);

// The near tail's kinds (lower when the walk from a goes down) and the far
// tail's.
p_value_set near_kinds(int outward) {
  return outward < 0 ? p_value_bit(p_value_kind::lower) | p_value_bit(p_value_kind::mid_lower)
                     : p_value_bit(p_value_kind::upper) | p_value_bit(p_value_kind::mid_upper);
}
p_value_set far_kinds(int outward) { return near_kinds(-outward); }

// p <= 1/2, from the mantissa in [1/2, 1) and the exponent.
bool at_most_half(wide_probability p) {
  return p.mantissa == 0.0 || p.exponent < 0 || (p.exponent == 0 && p.mantissa == 0.5);
}

// p, or 1 where p exceeds 1: a probability of 1 (or just below) can round
// above it, and 1 is nearer the exact value, so the bounds still hold.
wide_probability at_most_one(wide_probability p) {
  return p.exponent > 1 || (p.exponent == 1 && p.mantissa > 0.5) ? wide_probability{0.5, 1} : p;
}

// P(a) times a sum of weights x.
wide_probability times_point(wide_probability point, double_double x) {
  return at_most_one(scaled(point, to_double(x)));
}

// The tables across the peak from a that are no more probable than it, as
// weights against it: those less probable, and those exactly as probable.
struct across_sums {
  double_double less;
  double_double equal;
};

template <typename Steps>
across_sums across_the_peak(const table_family& f, const weight_anchor& anchor, std::int64_t peak,
                            int outward) {
  across_sums s{};
  if (f.observed == peak + 1 && peak_ties_next(f, peak)) {
    s.equal = {1.0, 0.0};  // the peak, exactly as probable
  }
  const std::int64_t j = first_no_more_probable_across(anchor, peak);
  if (!f.support.contains(j)) {
    return s;
  }
  // Every table beyond j is less probable than j, which is no more probable
  // than the observed one. One logarithm gives j's order and weight.
  const double_double log_ratio = log_probability(f, j, anchor.log_constant) - anchor.log_reference;
  const typename Steps::weight w_j = Steps::from_log(log_ratio);
  const double_double all = Steps::value(sum_outward<Steps>(f, anchor, j, w_j, -outward));
  if (order_of_log_ratio(f, j, log_ratio) == 0) {
    s.equal = s.equal + Steps::value(w_j);
    s.less = all - Steps::value(w_j);
  } else {
    s.less = all;
  }
  return s;
}

// 1 - x, for the far tail from the near one.
wide_probability complement(wide_probability x) {
  return wide_from_double(1.0 - nearest_double(x));
}

// x + y for an x of at least about 0 and a y of at least 1/2, as times_point
// reads it (hi + lo). Where y is a double (its low part 0, as where no table
// ties with a), the sum with that double has the double-double sum's value:
// without cancellation the latter's last step only renormalises a pair that
// is already normal. Half the operations, on the two-tailed values' path.
double_double plus_at_least_half(double_double x, double_double y) {
  return y.lo == 0.0 ? x + y.hi : x + y;
}

// The far side's sums of weights against a, each formed only where a value
// takes it: the far tail's own (all of them, a included), and the tables
// across the peak that are no more probable than a.
struct far_side_sums {
  double_double all;
  across_sums across;
};

// The combining step of every family: the wanted P-values, from P(a), the
// sum of the near tail's weights (a included) and far_sums(all, across),
// which forms the far side's sums that the flags ask for. The far tail is its
// complement while the near tail is at most 1/2, else its own sum; the
// two-tailed values add to the near tail's tables beyond a (every one less
// probable than a) those across the peak. Only the values wanted are formed,
// each from the same sums whatever else is wanted; the others are 0. The
// values are gathered in locals and the result is formed once: a result
// cleared first and then filled costs a block store of its 112 bytes.
template <typename FarSums>
accurate_p_values p_values_from_sums(p_value_set wanted, int outward, wide_probability point,
                                     double_double near, FarSums far_sums) {
  const auto wants = [&](p_value_kind kind) { return (wanted & p_value_bit(kind)) != 0; };
  const wide_probability near_tail = times_point(point, near);
  const auto mid_near_tail = [&] { return times_point(point, near + -0.5); };
  const bool far_by_complement = at_most_half(near_tail);
  const bool far_summed = !far_by_complement && (wanted & far_kinds(outward)) != 0;
  const bool two_tailed = (wanted & TWO_TAILED_KINDS) != 0;
  const far_side_sums far =
      far_summed || two_tailed ? far_sums(far_summed, two_tailed) : far_side_sums{};

  const p_value_kind near_kind = outward < 0 ? p_value_kind::lower : p_value_kind::upper;
  const p_value_kind mid_near_kind =
      outward < 0 ? p_value_kind::mid_lower : p_value_kind::mid_upper;
  const p_value_kind far_kind = outward < 0 ? p_value_kind::upper : p_value_kind::lower;
  const p_value_kind mid_far_kind = outward < 0 ? p_value_kind::mid_upper : p_value_kind::mid_lower;
  wide_probability near_value;
  wide_probability mid_near_value;
  wide_probability far_value;
  wide_probability mid_far_value;
  if (wants(near_kind)) {
    near_value = near_tail;
  }
  if (wants(mid_near_kind)) {
    mid_near_value = mid_near_tail();
  }
  if (wants(far_kind)) {
    far_value = far_by_complement ? complement(times_point(point, near + -1.0))
                                  : times_point(point, far.all);
  }
  if (wants(mid_far_kind)) {
    mid_far_value =
        far_by_complement ? complement(mid_near_tail()) : times_point(point, far.all + -0.5);
  }
  wide_probability two_tail;
  wide_probability mid_two_tail;
  if (two_tailed) {
    const double_double less = (near + -1.0) + far.across.less;
    const double_double equal = far.across.equal + 1.0;
    if (wants(p_value_kind::two_tail)) {
      two_tail = times_point(point, plus_at_least_half(less, equal));
    }
    if (wants(p_value_kind::mid_two_tail)) {
      mid_two_tail = times_point(point, plus_at_least_half(less, equal * 0.5));
    }
  }
  const bool down = outward < 0;
  return {.point = point,
          .lower = down ? near_value : far_value,
          .upper = down ? far_value : near_value,
          .two_tail = two_tail,
          .mid_lower = down ? mid_near_value : mid_far_value,
          .mid_upper = down ? mid_far_value : mid_near_value,
          .mid_two_tail = mid_two_tail};
}

template <typename Steps>
accurate_p_values p_values_by(const table_family& f, p_value_set wanted,
                              const weight_anchor& anchor, wide_probability point) {
  const std::int64_t a = f.observed;
  const std::int64_t peak = peak_of(f);
  const int outward = (a > peak) ? 1 : -1;
  const typename Steps::weight one = Steps::from_log({0.0, 0.0});
  // The near tail, the observed table included.
  const double_double near = Steps::value(sum_outward<Steps>(f, anchor, a, one, outward));
  return p_values_from_sums(wanted, outward, point, near, [&](bool all, bool across) {
    far_side_sums far{};
    if (all) {
      far.all = Steps::value(sum_outward<Steps>(f, anchor, a, one, -outward));
    }
    if (across) {
      far.across = across_the_peak<Steps>(f, anchor, peak, outward);
    }
    return far;
  });
}

// The families of the smallest tables, n below SMALL_FAMILY_LIMIT: at most
// 64 tables, whose probabilities and weights against the observed one lie
// within 2^+-125 (C(n, c1) < 2^125), and whose factorials lie within
// 2^+-710 (127! < 2^710), far inside the doubles. So every probability is a
// product of tabulated doubles, k! and 1/k!, without logarithms, an exp or a
// walk from one table to the next: each weight is formed on its own, and
// each side of a is summed once, to the end of the support. The far side's
// sum orders its tables against a on the way, by each weight against 1 and,
// where it lies close, exactly.
constexpr std::int64_t SMALL_FAMILY_LIMIT = 128;
// A weight this far from 1 (far beyond its error) settles its order against
// the observed table; nearer ones are ordered exactly.
constexpr double CLOSE_WEIGHT = 0x1p-40;

// k! and 1/k! for k < SMALL_FAMILY_LIMIT, each the double nearest to it
// (rounded by MPFR from the exact factorial).
class small_factorials {
 public:
  // Formed on first use, so that a caller's own static initialisation may
  // already call the engine.
  static const small_factorials& table() {
    static const small_factorials t;
    return t;
  }
  [[nodiscard]] double factorial(std::int64_t k) const {
    return factorial_[static_cast<std::size_t>(k)];
  }
  [[nodiscard]] double reciprocal(std::int64_t k) const {
    return reciprocal_[static_cast<std::size_t>(k)];
  }

  // 1 / (i! (r1 - i)! (c1 - i)! (i + shift)!) for table i: at least 1/n!.
  [[nodiscard]] double reciprocal_cells(const table_family& f, std::int64_t i) const {
    const table_cells t = cells_of(f, i);
    return (reciprocal(t.a) * reciprocal(t.b)) * (reciprocal(t.c) * reciprocal(t.d));
  }

 private:
  small_factorials() {
    mpfr_t exact;
    mpfr_t rounded;
    mpfr_init2(exact, 1024);  // 127! has 710 bits: every factorial is exact
    mpfr_init2(rounded, 53);
    for (std::size_t k = 0; k < factorial_.size(); ++k) {
      mpfr_fac_ui(exact, k, MPFR_RNDN);
      mpfr_set(rounded, exact, MPFR_RNDN);
      factorial_[k] = mpfr_get_d(rounded, MPFR_RNDN);
      mpfr_ui_div(rounded, 1, exact, MPFR_RNDN);
      reciprocal_[k] = mpfr_get_d(rounded, MPFR_RNDN);
    }
    mpfr_clear(rounded);
    mpfr_clear(exact);
  }
  std::array<double, SMALL_FAMILY_LIMIT> factorial_{};
  std::array<double, SMALL_FAMILY_LIMIT> reciprocal_{};
};

// P(a) = r1! (n - r1)! c1! (n - c1)! / (n! a! b! c! d!), grouped so that no
// partial product leaves the doubles: 1/C(n, r1) in [2^-125, 1], then
// c1! (n - c1)! up to n!, then the observed cells' reciprocals, at least
// 1/n!. Nine tabulated factors (each within u, u = 2^-53) and eight
// roundings: within 17 u.
double small_family_point(const table_family& f, const small_factorials& t) {
  const double inverse_binomial = (t.factorial(f.r1) * t.reciprocal(f.n)) * t.factorial(f.n - f.r1);
  return (inverse_binomial * (t.factorial(f.c1) * t.factorial(f.n - f.c1))) *
         t.reciprocal_cells(f, f.observed);
}

// The weights against the observed table, P(i) / P(a) = a! b! c! d! times
// reciprocal_cells(i), for every table of a small family: the first factor
// within 7 u, the second within 7 u, so each weight within 15 u.
class small_family_weights {
 public:
  small_family_weights(const table_family& f, const small_factorials& t)
      : family_(&f), table_(&t), observed_cells_(observed_cells_of(f, t)) {}
  double operator()(std::int64_t i) const {
    return observed_cells_ * table_->reciprocal_cells(*family_, i);
  }
  [[nodiscard]] const table_family& family() const { return *family_; }

 private:
  static double observed_cells_of(const table_family& f, const small_factorials& t) {
    const table_cells c = cells_of(f, f.observed);
    return (t.factorial(c.a) * t.factorial(c.b)) * (t.factorial(c.c) * t.factorial(c.d));
  }
  const table_family* family_;
  const small_factorials* table_;
  double observed_cells_;
};

// Table i against the observed one, exactly; out of the loop, which
// rarely needs it. The commonest tie, a mirror image (the same four counts in
// another order), is told from the counts alone.
[[gnu::cold, gnu::noinline]] int exact_order_of(const table_family& f, std::int64_t i) {
  if (sorted_factorial_arguments(f, i) == sorted_factorial_arguments(f, f.observed)) {
    return 0;
  }
  return compare_probabilities_exactly(f, i, f.observed);
}

// Table i, of weight w, against the observed one.
int order_by_weight(const table_family& f, std::int64_t i, double w) {
  return std::fabs(w - 1.0) > CLOSE_WEIGHT ? (w < 1.0 ? -1 : 1) : exact_order_of(f, i);
}

// The end of the support in the direction Step.
template <int Step>
std::int64_t support_end(const table_family& f) {
  return Step > 0 ? f.support.last : f.support.first;
}

// The near tail's sum: the weights from a (weight 1) outward to the end of
// the support.
template <int Step>
quick_steps::sum sum_near_side(const small_family_weights& weight) {
  const table_family& f = weight.family();
  quick_steps::sum all{};
  quick_steps::add(all, 1.0);
  const std::int64_t end = support_end<Step>(f);
  for (std::int64_t i = f.observed; i != end;) {
    i += Step;
    quick_steps::add_no_larger(all, weight(i));
  }
  return all;
}

// The sums of the far side's weights: all of them, a included, and beyond a
// those of the tables less probable than a and of one exactly as probable.
struct side_sums {
  quick_steps::sum all;
  quick_steps::sum less;
  quick_steps::sum equal;
};

// The far side's sums from a (weight 1) through the peak to the end of the
// support, summing all its weights where SumsAll. Along the way the tables
// are more probable than a up to the first that is not, which may be exactly
// as probable; every one beyond it is less probable (past the peak they only
// fall). So only that stretch is ordered, and the rest are summed as less
// probable.
template <int Step, bool SumsAll>
side_sums sum_far_side(const small_family_weights& weight) {
  const table_family& f = weight.family();
  side_sums sums{};
  const std::int64_t end = support_end<Step>(f);
  if constexpr (SumsAll) {
    quick_steps::add(sums.all, 1.0);
  }
  double w = 1.0;
  std::int64_t i = f.observed;
  int order = 1;
  while (order > 0 && i != end) {
    i += Step;
    w = weight(i);
    if constexpr (SumsAll) {
      quick_steps::add(sums.all, w);
    }
    order = w - 1.0 > CLOSE_WEIGHT ? 1 : order_by_weight(f, i, w);
  }
  if (order > 0) {
    return sums;  // more probable to the end
  }
  quick_steps::add(order == 0 ? sums.equal : sums.less, w);
  while (i != end) {
    i += Step;
    w = weight(i);
    if constexpr (SumsAll) {
      quick_steps::add_no_larger(sums.all, w);
    }
    quick_steps::add_no_larger(sums.less, w);
  }
  return sums;
}

template <int Step>
side_sums sum_far_side(const small_family_weights& weight, bool sums_all) {
  return sums_all ? sum_far_side<Step, true>(weight) : sum_far_side<Step, false>(weight);
}

accurate_p_values small_family_p_values(const table_family& f, p_value_set wanted) {
  const small_factorials& table = small_factorials::table();
  const wide_probability point = at_most_one(wide_from_double(small_family_point(f, table)));
  if ((wanted & ~p_value_bit(p_value_kind::point)) == 0) {
    return {point, {}, {}, {}, {}, {}, {}};
  }
  const small_family_weights weight(f, table);
  const std::int64_t a = f.observed;
  // a lies beyond the peak when the probabilities fall into it.
  const int outward = (a > f.support.first && falls_after(f, a - 1)) ? 1 : -1;
  const quick_steps::sum near = outward > 0 ? sum_near_side<1>(weight) : sum_near_side<-1>(weight);
  return p_values_from_sums(
      wanted, outward, point, quick_steps::value(near), [&](bool all, bool /*across*/) {
        const side_sums far =
            outward > 0 ? sum_far_side<-1>(weight, all) : sum_far_side<1>(weight, all);
        return far_side_sums{quick_steps::value(far.all),
                             {quick_steps::value(far.less), quick_steps::value(far.equal)}};
      });
}

#ifdef QUADRANTIAL_TARGETS_FMA
// The precise walks compiled for processors with fused multiply-adds, every
// call within them inlined, so that the fused products are single
// instructions; called only where the processor has them.
[[gnu::target("fma"), gnu::flatten]] accurate_p_values fused_p_values_by(
    const table_family& f, p_value_set wanted, const weight_anchor& anchor,
    wide_probability point) {
  return p_values_by<precise_steps_of<true>>(f, wanted, anchor, point);
}
#endif

accurate_p_values precise_p_values_by(const table_family& f, p_value_set wanted,
                                      const weight_anchor& anchor, wide_probability point,
                                      product_arithmetic products) {
#ifdef QUADRANTIAL_TARGETS_FMA
  if (products == product_arithmetic::automatic && processor_has_fma()) {
    return fused_p_values_by(f, wanted, anchor, point);
  }
#endif
  (void)products;
  return p_values_by<precise_steps>(f, wanted, anchor, point);
}

// The anchor of every walk: weight 1 at the observed table.
weight_anchor observed_anchor(const table_family& f, product_arithmetic products) {
  if (f.n < TABULATED_LOG_FACTORIALS) {
    const double_double constant = tabulated_log_probability_constant(f);
    return {&f, constant, tabulated_log_probability(f, f.observed, constant)};
  }
  const double_double constant = log_probability_constant(f, products);
  return {&f, constant, log_probability(f, f.observed, constant, products)};
}

}  // namespace

std::int64_t first_no_more_probable_across(const table_family& f) {
  const double_double constant = log_probability_constant(f);
  return first_no_more_probable_across({&f, constant, log_probability(f, f.observed, constant)},
                                       peak_of(f));
}

accurate_p_values accurate_p_values_of(const table_family& f, p_value_set wanted,
                                       product_arithmetic products) {
  if (f.n < SMALL_FAMILY_LIMIT) {
    return small_family_p_values(f, wanted);
  }
  const weight_anchor anchor = observed_anchor(f, products);
  const wide_probability point = at_most_one(wide_from_log(anchor.log_reference));
  if ((wanted & ~p_value_bit(p_value_kind::point)) == 0) {
    return {point, {}, {}, {}, {}, {}, {}};
  }
  if (f.n < TABULATED_LOG_FACTORIALS) {
    return p_values_by<quick_steps>(f, wanted, anchor, point);
  }
  return precise_p_values_by(f, wanted, anchor, point, products);
}

}  // namespace quadrantial
