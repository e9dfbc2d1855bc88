// Two ways to the P-values in double-double arithmetic with rigorous error
// bounds, tried in this order by the refinement: the anchored one, which
// walks only the tables that carry a value, and the walk over the whole
// family, whose bound is tighter.
//
// The anchored way: P(a) = e^(ln P(a)), the logarithm a signed sum of nine
// ln k! (log_factorial, each within 2^-96 of itself), then w(a) = 1 and the
// tables past a, away from the peak, by the exact ratios until their rest
// is negligible; likewise from j, the first table on the other side of the
// peak no more probable than a. The one-sided value on a's side of the
// peak is P(a) (1 + that sum), the other one 1 - P(a) (that sum): it holds
// the peak, so it is at least one over the support's size, and the
// subtraction's error is bounded as it comes. The two-tailed value is the
// sum of the tails from a and from j, or 1 where a is the peak. A deep
// table's tails fall fast, so its values cost a few dozen steps where the
// walk below takes every table from the peak to a and on to j. Error bound,
// u = 2^-53: the logarithm within 1.01 (2^-96 + 27 u^2) times the sum of
// the nine magnitudes, which is at most 4 ln n! (ln x! + ln y! <= ln (x +
// y)!), so about 2^-94 ln n!: 4e-25 at n = 1000, 7e-23 at 10^5, 1e-20 at
// 10^7; its exponential within that, the argument reduction's 2^-104 per
// unit of the binary exponent and EXP_KERNEL_ERROR; the tails as the walk's
// below (k STEP_ERROR after k steps, 3 u^2 per addition) with their rests
// below a sixteenth of their anchor's error; then one product (7 u^2), and
// the subtraction for the other side. The bound comes with each value, and
// where it cannot settle the digits the walk below does (for none of 80,000
// random values with n up to 10^5 at 17 digits, for about 2 in 10^4 with n
// up to 10^7).
//
// The walk: w(peak) = 1, and each neighbour from the one before by the exact
// ratio P(i + 1) / P(i) = next_numerator(i) / next_denominator(i), outward on
// both sides; a P-value is the sum of its tables' w over the sum of all,
// every term positive, so no cancellation. Below a grand total of 2^26 the
// ratio's two factors are exact doubles and their quotient a cheap one. A
// side ends where the support does, or where its rest is certainly below
// TAIL_SHARE of w(a): past a table with ratio rho < 1 to the next, the rest
// is at most w rho / (1 - rho) (the ratios fall along it, as the
// probabilities are log-concave).
//
// The sums are taken as the walk goes, each table into one sum of its side
// by its order to a. The ratios fall strictly, and at most one of them is 1
// (at the peak), so outward from the peak the probabilities fall strictly
// after the first step: on a's side every table before a is more probable
// than a and every one past it less, with no comparison; on the other side
// the order is decided table by table until the first less probable one,
// and holds for all after it. Only the peak and one table of the other side
// can tie with a.
//
// Error bound, u = 2^-53, double-double operations as double_double.hpp
// bounds them: a term k steps from the peak is within 1.01 k STEP_ERROR (the
// ratio, a quotient of exact factors within 15 u^2, and its product with the
// term before, within 7 u^2); each sum of N positive terms within that plus
// 3 u^2 N (one addition per term), and the sides' sums put together in at
// most 16 more additions. A P-value is such a sum over the total (15 u^2).
// The truncated rests, at most 2 TAIL_SHARE w(a) together, are missing from
// numerators of at least w(a) / 2 and from the total of at least 1. Tables
// more probable than a are left out of the sums while together below
// SKIP_SHARE of w(peak) = 1: they count only in the total and in the
// one-sided value that holds the peak, both at least 1. With at most 2^16
// tables every value is within 1e-25.
//
// The two-tailed selection, in both ways: probabilities (or their
// logarithms) against a's where their bounds keep them apart,
// compare_probabilities_exactly where they do not (the ties).
#include "accurate/double_double_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/wide_arithmetic.hpp"
#include "decimal_scaling.hpp"
#include "processor_features.hpp"

namespace quadrantial {

namespace {

constexpr double U2 = 0x1p-106;  // u^2
// A step's quotient and product, and the renormalisation (exact).
constexpr double STEP_ERROR = 22 * U2;
constexpr double TAIL_SHARE = 0x1p-90;
constexpr std::int64_t MAX_TABLES = std::int64_t{1} << 16;
// Steps of a walk between two checks whether its rest can go.
constexpr std::int64_t TAIL_CHECK_INTERVAL = 8;
// The share of w(peak) = 1 up to which a side's tables more probable than a
// are left out of its sums: they count only in sums of at least 1 (the
// total, and the one-sided value that holds the peak).
constexpr double SKIP_SHARE = 0x1p-90;

// m * 2^e, e a multiple of FRAME_BITS (a frame). A term keeps m within
// about 2^-370 ... 1, moving to the next frame when it would fall below
// (an exact rescaling); a sum adds terms of its own frame as they are, and
// others shifted into it while that is exact but for bits far below 2^-600
// of it, dropping them (or itself) beyond.
struct wide_double_double {
  double_double m;
  std::int64_t e = 0;
};

double_double times_power_of_two(double_double m, std::int64_t k) {
  if (k >= -1022 && k <= 1023) {
    // One product by a normal power of two rounds as ldexp does.
    const double scale = power_of_two(k);
    return {m.hi * scale, m.lo * scale};
  }
  const auto n = static_cast<int>(k);
  return {std::ldexp(m.hi, n), std::ldexp(m.lo, n)};
}

// m.hi in [0.5, 1) (or m 0).
wide_double_double normalized(double_double m, std::int64_t e) {
  if (m.hi == 0.0) {
    return {};
  }
  if (std::isnormal(m.hi)) {
    const std::int64_t shift = binary_exponent(m.hi) + 1;
    return {times_power_of_two(m, -shift), e + shift};
  }
  int shift = 0;
  const double hi = std::frexp(m.hi, &shift);
  return {{hi, std::ldexp(m.lo, -shift)}, e + shift};
}

constexpr std::int64_t FRAME_BITS = 300;
constexpr double FRAME_FLOOR = 0x1p-300;
// A sum's change of frame costs it at most this share: the dropped bits or
// the dropped term.
constexpr double FRAME_CHANGE_SHARE = 0x1p-200;

// Sums of positive wide terms; frame_changes counts the additions across
// frames.
struct wide_sum {
  wide_double_double value;
  double frame_changes = 0;

  void add(const wide_double_double& x) {
    if (x.m.hi == 0.0) {
      return;
    }
    if (value.m.hi == 0.0) {
      value = x;
    } else if (x.e == value.e) {
      value.m = value.m + x.m;
    } else {
      add_across(x);
    }
  }

 private:
  void add_across(const wide_double_double& x) {
    ++frame_changes;
    if (x.e < value.e) {
      const std::int64_t gap = value.e - x.e;
      if (gap <= 2 * FRAME_BITS) {
        value.m = value.m + times_power_of_two(x.m, -gap);
      }
      return;
    }
    const std::int64_t gap = x.e - value.e;
    value = {gap <= 2 * FRAME_BITS ? x.m + times_power_of_two(value.m, -gap) : x.m, x.e};
  }
};

// Alternate additions into two sums, so that two chains of additions are in
// flight at once; their sum costs one addition more.
struct paired_sum {
  wide_sum part[2];
  int next = 0;

  void add(const wide_double_double& x) {
    part[next].add(x);
    next ^= 1;
  }
  [[nodiscard]] wide_sum combined() const {
    wide_sum s = part[0];
    s.add(part[1].value);
    return s;
  }
  [[nodiscard]] double frame_changes() const {
    return part[0].frame_changes + part[1].frame_changes;
  }
};

// One side of the peak, a excluded: its tables more probable than a (near),
// as probable (tied, at most one table), less probable (far).
struct side_sums {
  paired_sum near, far;
  wide_sum tied;
  std::int64_t terms = 0;
  double error = 0.0;    // the largest of its terms' bounds
  double skipped = 0.0;  // an upper bound of the near tables left out

  [[nodiscard]] wide_sum all() const {
    wide_sum s = near.combined();
    s.add(tied.value);
    s.add(far.combined().value);
    return s;
  }
  [[nodiscard]] double frame_changes() const {
    return near.frame_changes() + far.frame_changes() + tied.frame_changes;
  }
};

// w(a) as the walk found it.
struct observed_table {
  wide_double_double w;
  double error = 0.0;
  bool known = false;
};

// The sums the seven kinds are made of: below and above exclude a, less
// and equal (a included) select by probability against a.
struct family_sums {
  wide_sum total, below, above, less, equal;
  wide_double_double observed;
  double error = 0.0;  // of each sum, relative
};

struct family_key {
  std::int64_t r1 = -1, c1 = -1, n = -1, observed = -1;
  [[nodiscard]] bool operator==(const family_key& other) const {
    return r1 == other.r1 && c1 == other.c1 && n == other.n && observed == other.observed;
  }
};

struct cached_family {
  family_key key;
  bool usable = false;
  bounded_value values[7];
};

template <bool Fused>
double_double neighbour_ratio(const table_family& f, std::int64_t i, std::int64_t direction) {
  const std::int64_t k = direction > 0 ? i : i - 1;
  const double_double falling = next_numerator<Fused>(f, k);
  const double_double rising = next_denominator<Fused>(f, k);
  if (f.n < EXACT_DOUBLE_FACTORS) {
    return direction > 0 ? quotient_of_doubles<Fused>(falling.hi, rising.hi)
                         : quotient_of_doubles<Fused>(rising.hi, falling.hi);
  }
  return direction > 0 ? divide<Fused>(falling, rising) : divide<Fused>(rising, falling);
}

// w times a ratio, moved to the next frame where it would fall below this one.
template <bool Fused>
wide_double_double scaled(const wide_double_double& w, const double_double& ratio) {
  const double_double m = multiply<Fused>(w.m, ratio);
  if (m.hi < FRAME_FLOOR) {
    return {times_power_of_two(m, FRAME_BITS), w.e - FRAME_BITS};
  }
  return {m, w.e};
}

// x / y for hi parts, as a double: exact within two frames of each other,
// beyond an upper bound where x lies below y and a lower bound where above.
double ratio_of(const wide_double_double& x, const wide_double_double& y) {
  const double q = x.m.hi / y.m.hi;
  const std::int64_t gap = x.e - y.e;
  if (gap == 0) {
    return q;
  }
  constexpr double FRAME = 0x1p300;
  if (gap > 0) {
    return gap == FRAME_BITS ? q * FRAME : q * (FRAME * FRAME);
  }
  return gap == -FRAME_BITS ? q / FRAME : q / (FRAME * FRAME);
}

// An upper bound of P(i + direction) / P(i), in doubles: the rounded ratio
// raised past its three roundings.
double ratio_bound(const table_family& f, std::int64_t i, std::int64_t direction) {
  const double rho = direction > 0 ? ratio_to_next(f, i) : ratio_to_previous(f, i);
  return rho * (1 + 1e-15);
}

const wide_double_double ONE{{1.0, 0.0}, 0};

// -1, 0 or 1 as P(i) is below, equal to or above P(a).
int order_to_observed(const table_family& f, std::int64_t i, const wide_double_double& w,
                      double error, const observed_table& observed) {
  if (i == f.observed) {
    return 0;
  }
  const double reach = 1.01 * (error + observed.error) + 1e-15;
  if (w.e == observed.w.e) {  // the common case, without a quotient
    if (w.m.hi < observed.w.m.hi * (1 - reach)) {
      return -1;
    }
    if (w.m.hi > observed.w.m.hi * (1 + reach)) {
      return 1;
    }
  } else {
    const double r = ratio_of(w, observed.w);
    if (r < 1 - reach) {
      return -1;
    }
    if (r > 1 + reach) {
      return 1;
    }
  }
  return compare_probabilities_exactly(f, i, f.observed);
}

// An upper bound of the rest of a side past a table whose w is at most
// `bound`, with every ratio from it on at most rho < 1: w rho / (1 - rho)
// (the ratios fall along a side), raised past its roundings.
double rest_beyond(double bound, double rho) { return bound * rho / (1 - rho) * (1 + 1e-15); }

// Whether the rest of a side past table i (w, less probable than a) is
// certainly below TAIL_SHARE of w(a); truncated gains it, in units of w(a).
bool rest_negligible(const table_family& f, std::int64_t i, std::int64_t direction,
                     const wide_double_double& w, const observed_table& observed,
                     double& truncated) {
  const double share = ratio_of(w, observed.w) * (1 + 1e-15);
  const double rho = ratio_bound(f, i, direction);
  if (!(share < 1 - 1e-14) || rho >= 1) {
    return false;
  }
  const double rest = rest_beyond(share, rho);
  if (rest > TAIL_SHARE) {
    return false;
  }
  truncated += rest;
  return true;
}

// A table more probable than a, added to its side's near sum or, while the
// tables left out stay within SKIP_SHARE of the peak, left out.
void add_near(const wide_double_double& w, side_sums& sums) {
  // An upper bound of w: m is at most 1 in the frames below the peak's.
  const double bound = w.e == 0 ? w.m.hi * (1 + 0x1p-50) : 0x1p-300;
  if (sums.skipped + bound <= SKIP_SHARE) {
    sums.skipped += bound;
    return;
  }
  sums.near.add(w);
}

// A walk outward from the peak (w = 1, not counted) in one direction. Along
// it the probabilities fall strictly after the first step (the ratios fall,
// and only one of them can be 1). So on a's side, while a is not reached,
// every table is more probable than a, and past a every one is less; on
// the other side the order to a is decided until the first less probable
// table, and holds for all after it. False past MAX_TABLES tables.
template <bool Fused>
bool walk_side(const table_family& f, std::int64_t peak, std::int64_t direction,
               std::int64_t& tables, observed_table& observed, side_sums& sums, double& truncated) {
  const std::int64_t end = direction > 0 ? f.support.last : f.support.first;
  wide_double_double w = ONE;
  double error = 0.0;
  bool less_reached = false;
  std::int64_t until_tail_check = TAIL_CHECK_INTERVAL;
  for (std::int64_t i = peak; i != end;) {
    // The ratio does not depend on w: the quotients of successive steps
    // overlap, and only the product waits for the step before.
    w = scaled<Fused>(w, neighbour_ratio<Fused>(f, i, direction));
    i += direction;
    error += 1.01 * STEP_ERROR;
    if (++tables > MAX_TABLES) {
      return false;
    }
    sums.error = error;
    if (i == f.observed) {
      observed = {w, error, true};
      less_reached = true;
      continue;
    }
    ++sums.terms;
    if (!observed.known) {
      add_near(w, sums);
      continue;
    }
    if (!less_reached) {
      const int order = order_to_observed(f, i, w, error, observed);
      if (order > 0) {
        add_near(w, sums);
        continue;
      }
      if (order == 0) {
        sums.tied.add(w);
        continue;
      }
      less_reached = true;
    }
    sums.far.add(w);
    if (--until_tail_check == 0) {
      until_tail_check = TAIL_CHECK_INTERVAL;
      if (rest_negligible(f, i, direction, w, observed, truncated)) {
        return true;
      }
    }
  }
  return true;
}

template <bool Fused>
bool walk_family_by(const table_family& f, family_sums& out) {
  const std::int64_t peak = peak_of(f);
  observed_table observed;
  if (f.observed == peak) {
    observed = {ONE, 0.0, true};
  }
  std::int64_t tables = 0;
  double truncated = 0.0;
  side_sums lower_side;
  side_sums upper_side;
  // a's side first, so that the other side knows w(a).
  const bool observed_above = f.observed > peak;
  side_sums& observed_side = observed_above ? upper_side : lower_side;
  side_sums& other_side = observed_above ? lower_side : upper_side;
  const std::int64_t first_direction = observed_above ? 1 : -1;
  if (!walk_side<Fused>(f, peak, first_direction, tables, observed, observed_side, truncated) ||
      !walk_side<Fused>(f, peak, -first_direction, tables, observed, other_side, truncated)) {
    return false;
  }
  const bool observed_is_peak = f.observed == peak;
  const int peak_order = observed_is_peak ? 0 : order_to_observed(f, peak, ONE, 0.0, observed);
  out = {};
  out.observed = observed.w;
  // Tables between the peak and a (a's side's near ones), with the peak.
  wide_sum between;
  if (!observed_is_peak) {
    between = observed_side.near.combined();
    between.add(ONE);
  }
  // Past a on its side, every table is below it; a at the peak has none.
  out.below = observed_above || observed_is_peak ? lower_side.all() : lower_side.far.combined();
  out.above = observed_above ? upper_side.far.combined() : upper_side.all();
  (observed_above ? out.below : out.above).add(between.value);
  out.total = out.below;
  out.total.add(out.above.value);
  out.total.add(observed.w);
  out.less = lower_side.far.combined();
  out.less.add(upper_side.far.combined().value);
  out.equal.add(observed.w);
  out.equal.add(lower_side.tied.value);
  out.equal.add(upper_side.tied.value);
  if (!observed_is_peak && peak_order <= 0) {
    (peak_order < 0 ? out.less : out.equal).add(ONE);
  }
  const auto count = static_cast<double>(lower_side.terms + upper_side.terms + 2);
  // Each sum holds w(a) / 2 at least; the total holds 1.
  const double truncation = 2 * truncated * (1 + 1e-15);
  // The sums of the sides, put together in at most 16 more additions each.
  const double changes = lower_side.frame_changes() + upper_side.frame_changes() + 16;
  // The near tables left out, from sums of at least 1.
  const double skipped = (lower_side.skipped + upper_side.skipped) * (1 + 1e-15);
  out.error = std::fmax(lower_side.error, upper_side.error) + 3 * U2 * (count + 16) + truncation +
              skipped + changes * FRAME_CHANGE_SHARE;
  return true;
}

#ifdef QUADRANTIAL_TARGETS_FMA
// The walk compiled for processors with fused multiply-adds, every call
// inlined so that the fused products are single instructions; called only
// where the processor has them.
[[gnu::target("fma"), gnu::flatten]] bool fused_walk_family(const table_family& f,
                                                            family_sums& out) {
  return walk_family_by<true>(f, out);
}

// Below this grand total a walk is too short to repay asking the processor
// (once, but about 95 us where a virtual machine traps CPUID).
constexpr std::int64_t FUSED_WALK_TOTAL = 512;
#endif

// The same bits either way: the exact pairs of products are unique.
bool walk_family(const table_family& f, family_sums& out) {
#ifdef QUADRANTIAL_TARGETS_FMA
  if (f.n >= FUSED_WALK_TOTAL && processor_has_fma()) {
    return fused_walk_family(f, out);
  }
#endif
  return walk_family_by<false>(f, out);
}

wide_double_double halved(wide_double_double x) { return {{0.5 * x.m.hi, 0.5 * x.m.lo}, x.e}; }

// The kind's numerator: a sum of two of the family's sums.
wide_double_double numerator(const family_sums& s, p_value_kind kind) {
  wide_sum sum;
  switch (kind) {
    case p_value_kind::point:
      return s.observed;
    case p_value_kind::lower:
      sum = s.below;
      sum.add(s.observed);
      break;
    case p_value_kind::mid_lower:
      sum = s.below;
      sum.add(halved(s.observed));
      break;
    case p_value_kind::upper:
      sum = s.above;
      sum.add(s.observed);
      break;
    case p_value_kind::mid_upper:
      sum = s.above;
      sum.add(halved(s.observed));
      break;
    case p_value_kind::two_tail:
      sum = s.less;
      sum.add(s.equal.value);
      break;
    case p_value_kind::mid_two_tail:
      sum = s.less;
      sum.add(halved(s.equal.value));
      break;
  }
  return sum.value;
}

// ---------------------------------------------------------------------------
// Anchored at the observed table

// A logarithm and a bound on its absolute error.
struct bounded_log {
  double_double value;
  double error = 0.0;
};

// log_factorial's bound, relative to ln k!.
constexpr double LOG_FACTORIAL_ERROR = 0x1p-96;

// A signed sum of ln k! values: each within LOG_FACTORIAL_ERROR of its own
// magnitude, each addition within 3 u^2 of a partial sum, which is at most
// the sum of the magnitudes.
class log_factorial_terms {
 public:
  void add(std::int64_t k, int sign) {
    const double_double x = log_factorial(k);
    sum_ = sum_ + (sign > 0 ? x : -x);
    magnitude_ += x.hi;
    ++additions_;
  }
  [[nodiscard]] bounded_log value() const {
    const double terms = LOG_FACTORIAL_ERROR + 3 * U2 * additions_;
    return {sum_, 1.01 * terms * magnitude_};
  }

 private:
  double_double sum_;
  double magnitude_ = 0.0;
  int additions_ = 0;
};

log_factorial_terms log_constant(const table_family& f) {
  log_factorial_terms terms;
  terms.add(f.r1, 1);
  terms.add(f.n - f.r1, 1);
  terms.add(f.c1, 1);
  terms.add(f.n - f.c1, 1);
  terms.add(f.n, -1);
  return terms;
}

bounded_log log_probability_of(const table_family& f, std::int64_t i,
                               log_factorial_terms constant) {
  const table_cells t = cells_of(f, i);
  for (const std::int64_t k : {t.a, t.b, t.c, t.d}) {
    constant.add(k, -1);
  }
  return constant.value();
}

// 1 / n for n = 0 ... 7 (0 for 0), each within 1.01 u^2.
const std::array<double_double, 8> INVERSE_INTEGERS = [] {
  std::array<double_double, 8> inverse{};
  for (std::size_t n = 1; n < inverse.size(); ++n) {
    inverse[n] = quotient_of_doubles<false>(1.0, static_cast<double>(n));
  }
  return inverse;
}();

// e^q - 1 for |q| <= 2^-7 (and a little more) from its Taylor series:
// q^2/2 ... q^7/7! in double-double, each from the one before by a product
// with q and one with 1/n (their own errors below u^2 / 10 of q),
// q^8/8! ... q^12/12! in doubles (below 2^-64 of q: their roundings, and
// taking q.hi for q, stay below u^2 / 100 of q), the rest below 2^-110 of
// q, and seven additions of 3 u^2: within 22 u^2.
template <bool Fused>
double_double exp_minus_one(double_double q) {
  double_double terms[6];  // q^2/2! ... q^7/7!
  double_double term = q;
  for (std::size_t n = 2; n <= 7; ++n) {
    term = multiply<Fused>(multiply<Fused>(term, q), INVERSE_INTEGERS[n]);
    terms[n - 2] = term;
  }
  const double t = q.hi;
  const double eighth = terms[5].hi * t;  // q^8 / 7!
  double_double sum{
      eighth * (1.0 / 8 + t * (1.0 / 72 + t * (1.0 / 720 + t * (1.0 / 7920 + t * (1.0 / 95040))))),
      0.0};
  for (std::size_t n = 6; n-- > 0;) {
    sum = sum + terms[n];
  }
  return q + sum;
}

// e^(j / 64) for |j| <= EXP_TABLE_REACH, each within 72 u^2: e^(j / 4096) - 1
// (22 u^2) doubled six times by e^(2y) - 1 = m (m + 2), then 1 added. Each
// doubling adds at most 10 u^2 (a sum and a product) and multiplies the error
// before by at most 1 + m / (m + 2), whose product over the doublings stays
// below 1.25; the last sum adds 3 u^2 and takes at most a share 0.4 / 0.6
// of m's error: within 0.67 * 1.25 (22 + 60) u^2 + 3 u^2 < 72 u^2.
constexpr int EXP_TABLE_REACH = 24;
using exp_table_type = std::array<double_double, 2 * EXP_TABLE_REACH + 1>;

const exp_table_type& exp_table() {
  static const exp_table_type table = [] {
    exp_table_type t{};
    for (std::size_t index = 0; index < t.size(); ++index) {
      const auto j = static_cast<double>(index) - EXP_TABLE_REACH;
      double_double m = exp_minus_one<false>({j / 4096, 0.0});
      for (int doubling = 0; doubling < 6; ++doubling) {
        m = multiply<false>(m, m + 2.0);
      }
      t[index] = double_double{1.0, 0.0} + m;
    }
    return t;
  }();
  return table;
}

// e^x with x = k ln 2 + j / 64 + q, |q| <= 2^-7 (and a little more): the
// table's e^(j / 64) (72 u^2) times e^q (a product, 7 u^2). e^q - 1 within
// 22 u^2 is within 0.2 u^2 of e^q, and adding 1 costs 3 u^2: within 83 u^2
// in all, taken as EXP_KERNEL_ERROR. r = x - k ln 2 and q = r - j / 64 are
// off by the error of k ln 2 (ln 2 within 2^-107, k times, and the product's
// rounding of k times its low part: 2^-104 k with the sum's 3 u^2 of it),
// the subtraction's 3 u^2 of |r| < 0.35 and one of 2 u^2 of |q|, which
// count as the same relative error of e^x.
struct bounded_wide {
  wide_double_double value;
  double error = 0.0;  // relative
};

constexpr double EXP_KERNEL_ERROR = 128 * U2;

template <bool Fused>
bounded_wide exp_of(const bounded_log& x) {
  const double k = std::nearbyint(x.value.hi / LN_TWO.hi);
  const double_double k_log_two = exact_product<Fused>(k, LN_TWO.hi) + k * LN_TWO.lo;
  const double_double r = x.value - k_log_two;
  // Within 23 of 0, as |r| < 0.35.
  const double j =
      std::clamp(std::nearbyint(r.hi * 64), double{-EXP_TABLE_REACH}, double{EXP_TABLE_REACH});
  const double_double q = r + (-j / 64);
  const double_double e =
      multiply<Fused>(exp_table()[static_cast<std::size_t>(j + EXP_TABLE_REACH)],
                      double_double{1.0, 0.0} + exp_minus_one<Fused>(q));
  const double reduction = std::fabs(k) * 0x1p-104 + 4 * U2;
  return {normalized(e, static_cast<std::int64_t>(k)),
          1.01 * (x.error + reduction) + EXP_KERNEL_ERROR};
}

// -1, 0 or 1 as P(i) is below, equal to or above P(j), from their logarithms
// where their bounds keep them apart, exactly where they do not.
int order_by_logs(const table_family& f, std::int64_t i, const bounded_log& log_i, std::int64_t j,
                  const bounded_log& log_j) {
  if (i == j) {
    return 0;
  }
  const double difference = to_double(log_i.value - log_j.value);
  const double reach = 1.01 * (log_i.error + log_j.error) + 1e-15 * std::fabs(difference) + 1e-300;
  if (difference > reach) {
    return 1;
  }
  if (difference < -reach) {
    return -1;
  }
  return compare_probabilities_exactly(f, i, j);
}

// The relative error of each table's w after `steps` steps from the anchor.
double walked_error(std::int64_t steps) { return 1.01 * STEP_ERROR * static_cast<double>(steps); }

// The rest of a side is left out below a share of its anchor (w = 1) that
// costs at most an eighth of the anchor's own error (a sixteenth of it,
// over a sum of at least 1/2), or 2^-99 where that error is smaller.
double anchored_tail_share(const bounded_wide& anchor) {
  return std::fmax(anchor.error / 16, 0x1p-100);
}

// The sum of w over the tables past `from` in the given direction, away from
// the peak (so every ratio is at most 1 and the terms fall), with
// w(from) = 1: within `error` of itself (the terms' errors and one addition
// per term) and `truncated` more (the rest left out, at most `share`).
// False past MAX_TABLES tables.
struct tail_sum {
  double_double sum;
  double error = 0.0;
  double truncated = 0.0;
};

// Steps of a block of sum_past: their ratios' running products are formed
// apart from the walk's chain of products (each block's from its own
// ratios), every table's w from the block's first w by one product, and the
// block's terms are added among themselves before one addition to the sum.
// A term k steps from the anchor is still within k STEP_ERROR: k quotients
// and k products (the running product's and the one with w) on its way.
// Each term goes through at most steps + 2 additions.
constexpr std::int64_t BLOCK_STEPS = 4;

template <bool Fused>
bool sum_past(const table_family& f, std::int64_t from, std::int64_t direction, double share,
              std::int64_t& tables, tail_sum& out) {
  const std::int64_t end = direction > 0 ? f.support.last : f.support.first;
  const std::int64_t steps_to_end = (end - from) * direction;
  double_double w{1.0, 0.0};
  double_double sum;
  double truncated = 0.0;
  std::int64_t steps = 0;
  std::int64_t i = from;
  while (steps < steps_to_end) {
    if (steps_to_end - steps >= BLOCK_STEPS) {
      const double_double r0 = neighbour_ratio<Fused>(f, i, direction);
      const double_double r1 =
          multiply<Fused>(r0, neighbour_ratio<Fused>(f, i + direction, direction));
      const double_double r2 =
          multiply<Fused>(r1, neighbour_ratio<Fused>(f, i + 2 * direction, direction));
      const double_double r3 =
          multiply<Fused>(r2, neighbour_ratio<Fused>(f, i + 3 * direction, direction));
      const double_double w0 = multiply<Fused>(w, r0);
      const double_double w1 = multiply<Fused>(w, r1);
      const double_double w2 = multiply<Fused>(w, r2);
      w = multiply<Fused>(w, r3);
      sum = sum + ((w0 + w1) + (w2 + w));
      i += BLOCK_STEPS * direction;
      steps += BLOCK_STEPS;
    } else {
      w = multiply<Fused>(w, neighbour_ratio<Fused>(f, i, direction));
      sum = sum + w;
      i += direction;
      ++steps;
    }
    if (tables + steps > MAX_TABLES) {
      return false;
    }
    const double rho = ratio_bound(f, i, direction);
    if (rho < 1) {
      const double rest = rest_beyond(w.hi * (1 + 1e-15), rho);
      if (rest <= share) {
        truncated = rest;
        break;
      }
    }
  }
  tables += steps;
  out = {sum, walked_error(steps) + 3 * U2 * static_cast<double>(steps + 2), truncated};
  return true;
}

// The pieces every kind is made of. With `away` the direction from the
// peak to a (down where a is the peak): P(a) and the sum of w past a that
// way (w(a) = 1); and where a is not the peak, the first table j on the
// other side of a (from the peak on, away from a) no more probable than a,
// if there is one, with P(j) and the sum past it. Every table between a and
// j is more probable than a (the probabilities fall outward from the peak),
// every table past either less.
struct anchored_pieces {
  std::int64_t away = -1;
  bool at_peak = false;
  bounded_wide observed;
  tail_sum past_observed;
  bool partner = false;  // j exists
  bool tied = false;     // P(j) == P(a), or where a is the peak, P(a + 1) == P(a)
  bounded_wide partner_p;
  tail_sum past_partner;
};

// The first table from the peak on in `direction` whose probability is at
// most P(a), or one past the support's end: a search in doubles, then
// decisions at the boundary by the logarithms' bounds, exact where they
// cannot decide. With its logarithm and its order to a (0 for a tie) where
// it is in the support.
struct partner_table {
  std::int64_t index = 0;
  bounded_log log;
  int order = -1;
};

// The first step s in 0 ... last where g(s) <= 0 (last + 1 if none), for
// a g that falls with s and is concave, as ln P is outward from the peak:
// Newton's steps, with slope(s) for the slope of g at s, from a guess,
// inside a bracket that every evaluation narrows, halving it where a step
// would leave it. From either side of the root a step of a concave function
// lands at or past it, so they close in on it from above in a few steps
// where bisection would take the logarithm of the support's size.
template <typename Function, typename Slope>
std::int64_t first_falling_below(Function g, std::int64_t last, std::int64_t guess, Slope slope) {
  std::int64_t low = 0;          // every step below is above 0
  std::int64_t high = last + 1;  // at or below 0 from here on
  std::int64_t s = std::clamp<std::int64_t>(guess, 0, last);
  while (low < high) {
    const double value = g(s);
    if (value <= 0) {
      high = s;
    } else {
      low = s + 1;
    }
    if (low >= high) {
      break;
    }
    const double rate = slope(s);
    const double target = rate < 0 ? static_cast<double>(s) - value / rate : -1.0;
    const std::int64_t next =
        target >= static_cast<double>(low) && target < static_cast<double>(high)
            ? static_cast<std::int64_t>(std::ceil(target))
            : -1;
    s = next >= low && next < high && next != s ? next : low + (high - low) / 2;
  }
  return low;
}

partner_table first_no_more_probable(const table_family& f, std::int64_t peak,
                                     std::int64_t direction, const log_factorial_terms& constant,
                                     const bounded_log& log_a) {
  const std::int64_t end = direction > 0 ? f.support.last : f.support.first;
  const double fast_constant = fast_log_probability_constant(f);
  const double fast_a = fast_log_probability(f, f.observed, fast_constant);
  // Steps from the peak: P falls strictly with them after the first.
  const std::int64_t steps = (end - peak) * direction;
  const auto at = [&](std::int64_t step) { return peak + step * direction; };
  const auto log_drop = [&](std::int64_t step) {
    return fast_log_probability(f, at(step), fast_constant) - fast_a;
  };
  std::int64_t j = first_falling_below(
      log_drop, steps, (f.observed - peak) * -direction,
      [&](std::int64_t step) { return std::log(ratio_bound(f, at(step), direction)); });
  partner_table last;
  const auto order = [&](std::int64_t step) {
    last.index = at(step);
    last.log = log_probability_of(f, last.index, constant);
    last.order = order_by_logs(f, last.index, last.log, f.observed, log_a);
    return last.order;
  };
  while (j > 0 && order(j - 1) <= 0) {
    --j;
  }
  // Decides j itself, where it is in the support.
  while (j <= steps && order(j) > 0) {
    ++j;
  }
  return j > steps ? partner_table{at(j), {}, -1} : last;
}

// P(i + 1) == P(i): the ratio's two products are equal.
bool next_is_as_probable(const table_family& f, std::int64_t i) {
  __extension__ using wide = __int128;
  return wide{f.r1 - i} * (f.c1 - i) == wide{i + 1} * (i + 1 + f.shift);
}

template <bool Fused>
bool anchored_pieces_by(const table_family& f, anchored_pieces& out) {
  const std::int64_t peak = peak_of(f);
  const std::int64_t a = f.observed;
  const log_factorial_terms constant = log_constant(f);
  const bounded_log log_a = log_probability_of(f, a, constant);
  out = {};
  out.away = a > peak ? 1 : -1;
  out.observed = exp_of<Fused>(log_a);
  std::int64_t tables = 0;
  if (!sum_past<Fused>(f, a, out.away, anchored_tail_share(out.observed), tables,
                       out.past_observed)) {
    return false;
  }
  if (a == peak) {
    // The peak ties only with the next table, when their ratio is 1.
    out.at_peak = true;
    out.tied = a < f.support.last && next_is_as_probable(f, a);
    return true;
  }
  const std::int64_t direction = -out.away;
  const partner_table j = first_no_more_probable(f, peak, direction, constant, log_a);
  if (!f.support.contains(j.index)) {
    return true;
  }
  out.partner = true;
  out.tied = j.order == 0;
  out.partner_p = exp_of<Fused>(j.log);
  return sum_past<Fused>(f, j.index, direction, anchored_tail_share(out.partner_p), tables,
                         out.past_partner);
}

#ifdef QUADRANTIAL_TARGETS_FMA
[[gnu::target("fma"), gnu::flatten]] bool fused_anchored_pieces(const table_family& f,
                                                                anchored_pieces& out) {
  return anchored_pieces_by<true>(f, out);
}
#endif

#ifdef QUADRANTIAL_TARGETS_FMA
// Families anchored in a thread before the processor is asked, where none
// has FUSED_WALK_TOTAL tables: enough to repay the question many times over
// (a few tenths of a microsecond each), few enough that a program's single
// table never asks.
constexpr int FAMILIES_BEFORE_ASKING = 256;

// Fused products once this thread has asked the processor: for a family of
// FUSED_WALK_TOTAL, or after FAMILIES_BEFORE_ASKING smaller ones.
bool anchored_takes_fused(const table_family& f) {
  thread_local int families = 0;
  if (families < FAMILIES_BEFORE_ASKING) {
    families = f.n >= FUSED_WALK_TOTAL ? FAMILIES_BEFORE_ASKING : families + 1;
  }
  return families >= FAMILIES_BEFORE_ASKING && processor_has_fma();
}
#endif

bool anchored_pieces_of(const table_family& f, anchored_pieces& out) {
#ifdef QUADRANTIAL_TARGETS_FMA
  if (anchored_takes_fused(f)) {
    return fused_anchored_pieces(f, out);
  }
#endif
  return anchored_pieces_by<false>(f, out);
}

// P times (h + sum) for h in {0, 1/2, 1}: within the errors of both (the
// sum's rest left out over h + sum), the addition's 3 u^2 and the
// product's 7 u^2.
bounded_wide times(const bounded_wide& p, double h, const tail_sum& s) {
  const double_double factor = s.sum + h;
  if (factor.hi == 0.0) {
    return {};
  }
  const double truncation = s.truncated / factor.hi * (1 + 1e-15);
  const double_double m = p.value.m * factor;
  const wide_double_double v = normalized(m, p.value.e);
  return {v, 1.01 * (p.error + s.error + truncation + 3 * U2 + 7 * U2)};
}

// x + y for positive x, y: within the larger error and 3 u^2; a term
// shifted past 2^-200 of the other is dropped, costing 2^-199.
bounded_wide plus(const bounded_wide& x, const bounded_wide& y) {
  const bool x_larger = x.value.e >= y.value.e;
  const bounded_wide& large = x_larger ? x : y;
  const bounded_wide& small = x_larger ? y : x;
  const std::int64_t gap = large.value.e - small.value.e;
  const double error = std::fmax(x.error, y.error);
  if (gap > 200) {
    return {large.value, error + 0x1p-199};
  }
  const double_double m = large.value.m + times_power_of_two(small.value.m, -gap);
  return {normalized(m, large.value.e), 1.01 * (error + 3 * U2)};
}

// 1 - x for 0 <= x < 1, a value that holds the peak (so at least 2^-35):
// x's absolute error over the result, and the subtraction's 3 u^2. A
// negative error marks a result the bound cannot hold.
bounded_wide one_minus(const bounded_wide& x) {
  const wide_double_double one = normalized({1.0, 0.0}, 0);
  if (x.value.m.hi == 0.0) {
    return {one, 0.0};
  }
  if (x.value.e < -600) {
    return {one, 0x1p-598};
  }
  const double_double d = times_power_of_two(x.value.m, x.value.e);
  const double_double c = double_double{1.0, 0.0} - d;
  const double absolute = 1.01 * x.error * d.hi;
  if (!(c.hi > 2 * absolute)) {
    return {one, -1.0};
  }
  return {normalized(c, 0), 1.01 * (absolute / (c.hi - absolute) + 3 * U2)};
}

// A kind from the pieces (see anchored_pieces).
bounded_wide anchored_value(const anchored_pieces& s, p_value_kind kind) {
  const bounded_wide& p = s.observed;
  // a's side of the peak is summed directly, the other side as one minus it.
  const bool direct =
      (s.away < 0) == (kind == p_value_kind::lower || kind == p_value_kind::mid_lower);
  switch (kind) {
    case p_value_kind::point:
      return p;
    case p_value_kind::lower:
    case p_value_kind::upper:
      return direct ? times(p, 1.0, s.past_observed) : one_minus(times(p, 0.0, s.past_observed));
    case p_value_kind::mid_lower:
    case p_value_kind::mid_upper:
      return direct ? times(p, 0.5, s.past_observed) : one_minus(times(p, 0.5, s.past_observed));
    case p_value_kind::two_tail:
    case p_value_kind::mid_two_tail:
      break;
  }
  const bool mid = kind == p_value_kind::mid_two_tail;
  if (s.at_peak) {
    // Every table is at most as probable as the peak; a and its tie count half.
    if (!mid) {
      return {normalized({1.0, 0.0}, 0), 0.0};
    }
    return one_minus(times(p, s.tied ? 1.0 : 0.5, tail_sum{}));
  }
  const bounded_wide near_side = times(p, mid ? 0.5 : 1.0, s.past_observed);
  if (!s.partner) {
    return near_side;
  }
  return plus(near_side, times(s.partner_p, mid && s.tied ? 0.5 : 1.0, s.past_partner));
}

}  // namespace

bool double_double_p_value(const table_family& f, p_value_kind kind, bounded_value& out) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= 7) {
    return false;
  }
  thread_local cached_family cache;
  const family_key key{f.r1, f.c1, f.n, f.observed};
  if (!(cache.key == key)) {
    cache.key = key;
    family_sums sums;
    cache.usable = walk_family(f, sums);
    if (cache.usable) {
      // Two sums, one more addition (at most one term dropped) and the quotient.
      const double error = 1.01 * (2 * sums.error + 18 * U2);
      const wide_double_double total = sums.total.value;
      for (std::size_t k = 0; k < 7; ++k) {
        const wide_double_double num = numerator(sums, static_cast<p_value_kind>(k));
        const wide_double_double v = normalized(num.m / total.m, num.e - total.e);  // exact shift
        cache.values[k] = {v.m, v.e, error};
      }
    }
  }
  if (!cache.usable) {
    return false;
  }
  out = cache.values[index];
  return true;
}

namespace {

// The digits that a value of `value_of` settles under its bound.
bool settled_digits_of(bool (*value_of)(const table_family&, p_value_kind, bounded_value&),
                       const table_family& f, p_value_kind kind, int digits, decimal_digits& out) {
  bounded_value v;
  if (!value_of(f, kind, v)) {
    return false;
  }
  return settled_decimal_digits(v.mantissa, v.exponent, v.relative_error, digits, out);
}

}  // namespace

bool walked_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                           decimal_digits& out) {
  return settled_digits_of(double_double_p_value, f, kind, digits, out);
}

namespace {

struct cached_anchored_family {
  family_key key;
  bool usable = false;
  anchored_pieces pieces;
};

}  // namespace

bool anchored_p_value(const table_family& f, p_value_kind kind, bounded_value& out) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= 7) {
    return false;
  }
  thread_local cached_anchored_family cache;
  const family_key key{f.r1, f.c1, f.n, f.observed};
  if (!(cache.key == key)) {
    cache.key = key;
    cache.usable = anchored_pieces_of(f, cache.pieces);
  }
  if (!cache.usable) {
    return false;
  }
  const bounded_wide v = anchored_value(cache.pieces, kind);
  if (!(v.error >= 0.0 && v.error < ANCHORED_USABLE_ERROR)) {
    return false;
  }
  out = {v.value.m, v.value.e, v.error};
  return true;
}

bool anchored_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                             decimal_digits& out) {
  return settled_digits_of(anchored_p_value, f, kind, digits, out);
}

}  // namespace quadrantial
