// The odds-ratio statistics.
//
// Everything is computed in theta = ln psi. Table i of the family gets the
// tilted weight w(i) = P(i) e^(theta (i - a)); the estimate and the limits
// are roots of increasing functions of theta built from sums of w:
//   estimate:  E[t] - a, whose slope is Var[t];
//   limits:    ln P(t >= a) - ln tail and the like, whose slope is
//              E[t | tail] - E[t].
// Each limit equation is solved on the smaller of the two complementary tails
// (the one at most 1/2): its slope is then at least 1/2, because the tables
// of the tail lie at least one step from those outside it.
//
// Why the roots are within a relative 1e-10 (an absolute 1e-10 in theta),
// first for families of more than 8192 tables (and a small family's limits
// at one-sided levels below 2^-900), then for the small ones:
// - Central weights. The weights come in blocks of 256 tables (of 64 where
//   every log-factorial is tabulated and the support spans two such blocks
//   or more: the anchors are cheap there and shorter blocks keep each
//   evaluation near the tables that can matter). The first
//   table s of a block gets ln(P(s) / P(a)) in double-double: near a from
//   the exact ratios P(i + 1) / P(i) = N(i) / D(i) (N(i) = (r1 - i)(c1 - i)
//   and D(i) = (i + 1)(i + 1 + shift), below 2^70), elsewhere from the
//   log-factorials of the two tables (each within 2^-96 relative), within
//   about 2^-55 absolute either way; or, where every cell of a is at least
//   2^16 and 16 times the distance, by Stirling's series in the distance as
//   for the smooth sums' grid below (near_log_weight: four log-factorials a
//   block were most of the cost of a far-tail evaluation), within about
//   2^-45, below what the block's own steps add. Within a block the
//   weights follow by the double ratios N / D times psi, at most three
//   roundings a step over at most 255 steps: every weight is within
//   256 * 3 * 2^-53 < 9e-14 relative.
// - Truncation. The tilted weights are log-concave in i (w(i + 1) / w(i) =
//   psi N(i) / D(i) falls as i grows), so beyond a block the rest is bounded
//   by a geometric series of the ratio at its edge. The walk leaves the mode
//   in both directions, reaches a, and stops once that bound (weighted for
//   the first and second moments) is below 2^-60 of the smallest sum the
//   remainder falls into; tables between the mode's region and a's block are
//   skipped only under the same bound. Every other table is summed.
// - Sums. In double within a block; the block sums go into sums with their
//   own exponent (so a tail far below the largest weight keeps its relative
//   precision), one rounding per block: below 2e-13 for the few thousand
//   blocks of the largest tables.
// - Smooth sums. A tilted distribution wider than 512 tables (standard
//   deviation sd from the curvature of ln w at its mode, a within 10 sd of
//   the mode, the mode 13 sd and more from the support's ends, every cell
//   of a above 368 sd, and the log-slopes lambda of w on either side of a
//   with |lambda| s <= 1) is summed instead on the split of the step at a by
//   phi(x) = erfc((a - 1/2 - x) / (sqrt 2 s)) / 2:
//     sum over i >= a of g(i) = sum of g phi + sum of g (1[i >= a] - phi)
//   for g = w, (i - a) w, (i - a)^2 w. g phi and g (1 - phi) are smooth on
//   the scale s, so their sums over every table equal h times their sums over
//   the grid a + j h up to the Poisson-summation terms at frequency 2 pi / h,
//   about e^(-2 pi^2 s^2 / h^2) = e^-33 of g near a (s = 1.3 h, h = 2.6
//   sqrt(sd) <= sd / 8 on the weight's own scale sd: e^-1263), far below
//   2^-60 of the tails, which hold g(a) and at least s tables beside it of
//   weight comparable to it. The grid stops, both ways from the mode, once
//   a weight is below 2^-80 of the largest and falling (log-concave, so the
//   rest is geometric and below 2^-70). The remainder 1[i >= a] - phi is
//   at most e^(-d^2 / (2 s^2)) / 2 at d tables from a, and w(a + d) / w(a)
//   at most e^(lambda d) by log-concavity, so the window a +- 10.3 s, summed
//   table by table, leaves out below e^-42 of w(a). The grid's ln w comes in
//   double-double from the four cells' ln((t + d)! / t!): d ln(t + 1) from
//   the log-factorials, the rest by Stirling's series in d / (t + 1) <= 1/16
//   (2^-43 absolute); the window's weights from w(a) by the double ratios
//   and the powers of psi by repeated products, at most 4 roundings a table
//   over 4000 or so tables (2e-12 relative on a correction at most about 4
//   times the tail). Each sum is within about 1e-11 relative.
// - Small families: at most 8192 tables (every grand total below 16384).
//   Each evaluation walks from the tilted mode (weight 1) outward, each
//   weight the last times psi N / D (or times D / N and 1 / psi downward):
//   the ratios are computed once a call, at most three roundings each, and a
//   step adds at most three more, so over at most 8192 steps every weight is
//   within 6 * 8192 * 2^-53 < 6e-12 relative. The weights fall away from the
//   mode, so the walk stops, once past a, when the geometric bound of the
//   rest is below 2^-50 of the sum it falls into (or the weights are 0);
//   nothing between the mode and a is skipped. The sums are plain double sums
//   of terms of one sign, within 8192 * 2^-53 < 1e-12. At a root the tail
//   holds at least 2^-900 of the total (a smaller one-sided tail is solved
//   as for large families) and w(a), the tail's largest weight, at least
//   2^-13 of the tail, so no table that matters weighs below 2^-963 of the
//   mode: no exponent is needed beside the doubles. Each sum is within 7e-12,
//   each ln-tail within 1.4e-11, each root within 3e-11 in theta before the
//   root finder's part.
// So each ln-tail is within about 2e-11 and, with its slope at least 1/2, its
// root within about 4e-11 in theta. At the estimate the mean is a and
// |t - a| <= (t - a)^2 for integers, so the error of E[t] - a, at most 2e-11
// E|t - a|, is at most 2e-11 of the slope Var[t]: 2e-11 in theta. The root
// finder (Newton in theta, with Halley's correction where the curvature is
// known and the correction below 1/2; safeguarded by a bracket of every
// evaluated point, bisection when a step leaves it and a step limit of four
// standard deviations) stops once a step is below 2^-40, or once the steps
// shrink quadratically and the next one, s^3 / p^2 from the last two, would
// be below it; the convergence, quadratic or faster, leaves an error about
// that next step or less (9e-13). Altogether below 5e-11 in theta, hence in
// psi.
//
// Cost: for large families the central ratios and block anchors are computed
// once, lazily, for the blocks that an evaluation reaches, and each
// evaluation walks only the tables that can matter for its theta. A wide
// distribution (sd above 512) takes about 8 sqrt(sd) grid points and
// 70 sqrt(sd) window tables an evaluation in place of about 20 sd tables;
// their log-weights and window ratios are computed once and rescaled by psi
// for each evaluation. The estimate takes about three evaluations, each limit
// about three more. A small family's evaluation is one exponential and a few
// multiplications and additions a table walked, with no allocation (the
// ratios sit in fixed arrays); its sums carry the third moment and the
// tails' second moments, the curvatures for Halley's steps, which take two
// evaluations a root where Newton's take three.
#include "statistics.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "double_double.hpp"
#include "log_factorial.hpp"
#include "prime_tables.hpp"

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

constexpr double_double LN2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// ln x for a positive double-double, to about 2^-53 absolute.
double_double log_of(double_double x) {
  int e = 0;
  const double m = std::frexp(x.hi, &e);  // x.hi = m 2^e, also for subnormals
  const double_double lm = two_sum(std::log(m), x.lo / x.hi);
  return lm + two_product(static_cast<double>(e), LN2.hi) + static_cast<double>(e) * LN2.lo;
}

// N(i) = (r1 - i)(c1 - i) and D(i) = (i + 1)(i + 1 + shift): P(i + 1) / P(i)
// = N(i) / D(i). Each factor is below 2^35, so the products are exact.
double_double numerator(const table_family& f, std::int64_t i) {
  return two_product(static_cast<double>(f.r1 - i), static_cast<double>(f.c1 - i));
}
double_double denominator(const table_family& f, std::int64_t i) {
  return two_product(static_cast<double>(i + 1), static_cast<double>(i + 1 + f.shift));
}

// 2^d for -1022 <= d <= 1023, and the binary exponent of a normal double.
double power_of_two(std::int64_t d) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(d + 1023) << 52U);
}
std::int64_t binary_exponent(double x) {
  return static_cast<std::int64_t>((std::bit_cast<std::uint64_t>(x) >> 52U) & 0x7ffU) - 1023;
}

constexpr std::int64_t BLOCK = 256;
// Where every cell's ln k! is looked up, a block's anchor costs a few
// additions, so shorter blocks let an evaluation stop nearer the tables that
// matter (a small family's distribution is often narrow beside its support).
constexpr std::int64_t TABULATED_BLOCK = 64;
constexpr std::int64_t NEAR_BLOCKS = 4096;  // kept side by side on either side of a's

struct weight_block {
  std::int64_t first;
  std::int64_t last;
  double_double log_weight;  // ln(P(first) / P(a))
  std::size_t ratios;        // where its ratios start in the ratio store
};

// ln((t + delta)! / t!) - delta ln(t + 1) for |delta| <= (t + 1) / 16: the
// rest is about delta^2 / (2 (t + 1)) and within a few roundings of it.
// With z = t + 1 and u = delta / z, Stirling's series gives
// ln((t + delta)! / t!) = delta ln z + z S(u) - ln(1 + u) / 2
// - delta / (12 z (z + delta)), S(u) = (1 + u) ln(1 + u) - u; as z u = delta,
// z S(u) - ln(1 + u) / 2 = sum over m >= 1 of (-u)^m (1 / (2 m) - delta /
// (m (m + 1))), summed to m = 21 (the rest below 2^-74 for |delta| < 2^22,
// which the tables within 23 sd of a standard deviation below 2^17 keep);
// Stirling's next term, about |delta| / (120 z^4), is below 2^-58 for
// z >= 2^16.
double log_factorial_ratio_rest(std::int64_t t, std::int64_t delta) {
  constexpr std::size_t TERMS = 21;  // odd: the loop below pairs the rest
  struct coefficients {
    std::array<double, TERMS> half_inverse;  // 1 / (2 m)
    std::array<double, TERMS> pair_inverse;  // 1 / (m (m + 1))
  };
  constexpr coefficients c = [] {
    coefficients k{};
    for (std::size_t m = 1; m <= TERMS; ++m) {
      const auto x = static_cast<double>(m);
      k.half_inverse[m - 1] = 1.0 / (2.0 * x);
      k.pair_inverse[m - 1] = 1.0 / (x * (x + 1.0));
    }
    return k;
  }();
  const auto z = static_cast<double>(t + 1);
  const auto d = static_cast<double>(delta);
  const double v = -d / z;  // -u
  const double v2 = v * v;
  // The odd and even powers of v apart, in powers of v^2 (shorter chains).
  auto coefficient = [&](std::size_t m) { return c.half_inverse[m] - d * c.pair_inverse[m]; };
  double odd = coefficient(TERMS - 1);  // of v^1, v^3, ..., v^TERMS
  double even = 0.0;                    // of v^2, ..., v^(TERMS - 1)
  for (std::size_t k = TERMS / 2; k-- > 0;) {
    odd = odd * v2 + coefficient(2 * k);
    even = even * v2 + coefficient(2 * k + 1);
  }
  return (odd + v * even) * v - d / (12.0 * z * (z + d));
}

// ln(P(a + delta) / P(a)) = -sum over a's four cells t of ln((t +- delta)!
// / t!), delta added to the cells a and d and taken from b and c: the terms
// in delta ln(t + 1) together are delta ln((a + 1)(d + 1) / ((b + 1)(c + 1))),
// in double-double from the log-factorials (within about 2^-72 absolute,
// times |delta| < 2^22), the rest by log_factorial_ratio_rest, at most about
// delta^2 / t for the smallest cell t: within about 2^-45 absolute where
// delta^2 <= 256 t (which covers asks), and about 2^-43 at the smooth sums'
// grid points (there t >= sd^2, the variance being below every cell, and
// |delta| <= 23 sd + h).
class near_log_weight {
 public:
  explicit near_log_weight(const table_family& f)
      : t_(cells_of(f, f.observed)), smallest_(std::min({t_.a, t_.b, t_.c, t_.d}) + 1) {}

  // Whether every cell is at least 2^16, 16 |delta| and delta^2 / 256, and
  // |delta| < 2^22.
  [[nodiscard]] bool covers(std::int64_t delta) const {
    constexpr std::int64_t LEAST_CELL = std::int64_t{1} << 16;
    const std::int64_t distance = delta < 0 ? -delta : delta;
    return smallest_ >= LEAST_CELL && distance < (std::int64_t{1} << 22) &&
           16 * distance <= smallest_ && distance * distance <= 256 * smallest_;
  }

  double_double operator()(std::int64_t delta) {
    if (!cell_log_known_) {
      auto log_next = [](std::int64_t k) { return log_factorial(k + 1) - log_factorial(k); };
      cell_log_ = (log_next(t_.a) + log_next(t_.d)) - (log_next(t_.b) + log_next(t_.c));
      cell_log_known_ = true;
    }
    const auto d = static_cast<double>(delta);
    const double rest =
        (log_factorial_ratio_rest(t_.a, delta) + log_factorial_ratio_rest(t_.d, delta)) +
        (log_factorial_ratio_rest(t_.b, -delta) + log_factorial_ratio_rest(t_.c, -delta));
    return -((two_product(d, cell_log_.hi) + d * cell_log_.lo) + rest);
  }

 private:
  table_cells t_;
  std::int64_t smallest_;   // a's smallest cell, plus one
  double_double cell_log_;  // ln((a + 1)(d + 1) / ((b + 1)(c + 1))) of a's cells
  bool cell_log_known_ = false;
};

// The store of a call's central ratios. Tens of thousands of ratios made in
// fresh memory would cost a page fault for every 512 of them, more than
// computing them, so the store keeps its memory on the thread between calls
// (one call at a time uses it; another in the same thread gets its own), and
// gives back what a very large family took.
class ratio_store {
 public:
  ratio_store() : borrowed_(!thread_store_in_use()) {
    if (borrowed_) {
      thread_store_in_use() = true;
      thread_store().clear();
    }
  }
  ratio_store(const ratio_store&) = delete;
  ratio_store& operator=(const ratio_store&) = delete;
  ~ratio_store() {
    if (borrowed_) {
      constexpr std::size_t KEPT = std::size_t{1} << 20;  // 8 MiB
      if (thread_store().capacity() > KEPT) {
        std::vector<double>().swap(thread_store());
      }
      thread_store_in_use() = false;
    }
  }
  std::vector<double>& ratios() { return borrowed_ ? thread_store() : own_; }
  [[nodiscard]] const std::vector<double>& ratios() const {
    return borrowed_ ? thread_store() : own_;
  }

 private:
  static std::vector<double>& thread_store() {
    thread_local std::vector<double> store;
    return store;
  }
  static bool& thread_store_in_use() {
    thread_local bool in_use = false;
    return in_use;
  }
  bool borrowed_;
  std::vector<double> own_;
};

// The central weights of the family relative to P(a), in blocks of B tables
// (BLOCK, or TABULATED_BLOCK when n < LOG_FACTORIAL_TABLE_SIZE): block k
// holds tables lo + B k ... lo + B (k + 1) - 1 of the support, built on first
// use outward from a's block and kept.
class central_weights {
 public:
  explicit central_weights(const table_family& f)
      : f_(f),
        block_size_(f.n < LOG_FACTORIAL_TABLE_SIZE &&
                            f.support.last - f.support.first >= 2 * TABULATED_BLOCK
                        ? TABULATED_BLOCK
                        : BLOCK),
        observed_block_(block_of(f.observed)),
        near_(f) {}

  [[nodiscard]] const table_family& family() const { return f_; }

  [[nodiscard]] std::int64_t block_of(std::int64_t i) const {
    // By constants: a division by a variable costs more than the rest here.
    const std::int64_t offset = i - f_.support.first;
    return block_size_ == BLOCK ? offset / BLOCK : offset / TABULATED_BLOCK;
  }

  const weight_block& block(std::int64_t k) {
    const std::int64_t offset = k - observed_block_;
    if (offset >= 0 && offset <= NEAR_BLOCKS) {
      while (static_cast<std::int64_t>(right_.size()) <= offset) {
        add_block(right_, observed_block_ + static_cast<std::int64_t>(right_.size()));
      }
      return right_[static_cast<std::size_t>(offset)];
    }
    if (offset < 0 && offset >= -NEAR_BLOCKS) {
      while (static_cast<std::int64_t>(left_.size()) < -offset) {
        add_block(left_, observed_block_ - 1 - static_cast<std::int64_t>(left_.size()));
      }
      return left_[static_cast<std::size_t>(-offset - 1)];
    }
    // Far from a, where only evaluations far from a root go: kept apart.
    const auto found = far_.find(k);
    if (found != far_.end()) {
      return far_blocks_[found->second];
    }
    far_.emplace(k, far_blocks_.size());
    add_block(far_blocks_, k);
    return far_blocks_.back();
  }

  // ratios(b)[j] = P(i + 1) / P(i) for table i = b.first + j.
  [[nodiscard]] const double* ratios(const weight_block& b) const {
    return &store_.ratios()[b.ratios];
  }

 private:
  // ln(a! b! c! d!) of table i: ln P(i) is a constant less it.
  [[nodiscard]] double_double log_cells(std::int64_t i) const {
    const table_cells t = cells_of(f_, i);
    return (log_factorial(t.a) + log_factorial(t.b)) + (log_factorial(t.c) + log_factorial(t.d));
  }

  // ln(P(i) / P(a)): from the four log-factorials of each table (each within
  // 2^-96 relative, so the difference is within about 2^-55 absolute), or,
  // near a in a large family, where they cost more, by the exact ratios, or,
  // where every cell is large beside the distance, by near_log_weight (2^-45,
  // below what the block's own steps may add).
  double_double log_weight(std::int64_t i) {
    constexpr std::int64_t near = 24;
    const std::int64_t a = f_.observed;
    const bool tabulated = f_.n < LOG_FACTORIAL_TABLE_SIZE;  // every cell's ln k! is looked up
    if (!tabulated && std::abs(i - a) > near && near_.covers(i - a)) {
      return near_(i - a);
    }
    if (tabulated || std::abs(i - a) > near) {
      if (!log_observed_known_) {
        log_observed_ = log_cells(a);
        log_observed_known_ = true;
      }
      return log_observed_ - log_cells(i);
    }
    double_double product{1.0, 0.0};  // P(max) / P(min) * 2^-exponent
    std::int64_t exponent = 0;
    for (std::int64_t j = std::min(i, a); j < std::max(i, a); ++j) {
      product = product * (numerator(f_, j) / denominator(f_, j));
      const std::int64_t q = binary_exponent(product.hi);
      const double scale = power_of_two(-q);
      product = {product.hi * scale, product.lo * scale};
      exponent += q;
    }
    const double_double log_product = log_of(product) + LN2 * static_cast<double>(exponent);
    return i > a ? log_product : -log_product;
  }

  template <typename Blocks>
  void add_block(Blocks& blocks, std::int64_t k) {
    const std::int64_t first = f_.support.first + k * block_size_;
    const std::int64_t last = std::min(f_.support.last, first + block_size_ - 1);
    std::vector<double>& ratios = store_.ratios();
    blocks.push_back({first, last, log_weight(first), ratios.size()});
    for (std::int64_t i = first; i <= last; ++i) {
      ratios.push_back(ratio_to_next(f_, i));
    }
  }

  table_family f_;
  std::int64_t block_size_;
  double_double log_observed_;  // ln of the product of a's four cell factorials
  bool log_observed_known_ = false;
  std::int64_t observed_block_;
  std::vector<weight_block> right_, left_;  // blocks from a's upward, and below it
  std::deque<weight_block> far_blocks_;     // others, which a deque keeps in place
  std::unordered_map<std::int64_t, std::size_t> far_;
  near_log_weight near_;
  ratio_store store_;
};

// A sum of any magnitude, m * 2^e with 1 <= |m| < 2 (or m = 0), so that a
// tail far below the largest weight keeps its precision however small it is.
// Each addition rounds once: a sum of n terms of one sign is within n 2^-53.
struct wide_sum {
  double m = 0.0;
  std::int64_t e = 0;

  // += x * 2^k, for x = 0 or a normal double
  void add(double x, std::int64_t k) {
    if (x == 0.0) {
      return;
    }
    const std::int64_t kx = k + binary_exponent(x);
    if (m == 0.0 || kx > e + 200) {
      m = x;
      e = k;
    } else if (kx >= e - 200) {
      m += x * power_of_two(k - e);
    }  // else below 2^-200 of the sum
    if (m == 0.0) {
      e = 0;
      return;
    }
    const std::int64_t q = binary_exponent(m);
    m *= power_of_two(-q);
    e += q;
  }
};

wide_sum operator+(wide_sum x, const wide_sum& y) {
  x.add(y.m, y.e);
  return x;
}

// x / y as a double (0 or infinity beyond the double range).
double ratio(const wide_sum& x, const wide_sum& y) {
  const std::int64_t d = std::clamp<std::int64_t>(x.e - y.e, -1022, 1023);
  return x.m / y.m * power_of_two(d);
}

// ln(x / y) for positive x and y, to about 2^-52 of its size.
double log_ratio(const wide_sum& x, const wide_sum& y) {
  const auto d = static_cast<double>(x.e - y.e);
  return std::log(x.m / y.m) + (d * LN2.hi + d * LN2.lo);
}

// Sums of the tilted weights, split at a.
struct tilted_sums {
  wide_sum below, at, above;  // sum of w over t < a, t = a, t > a
  wide_sum moment_below;      // sum of (i - a) w over t < a
  wide_sum moment_above;      // sum of (i - a) w over t > a
  wide_sum second_moment;     // sum of (i - a)^2 w over all tables
  [[nodiscard]] wide_sum total() const { return below + at + above; }
  [[nodiscard]] wide_sum moment() const { return moment_below + moment_above; }
};

constexpr double SMOOTH_MIN_SD = 512.0;
constexpr double SMOOTH_STEP = 2.6;    // h = 2.6 sqrt(sd)
constexpr double SMOOTH_WIDTH = 1.3;   // s = 1.3 h
constexpr double SMOOTH_REACH = 10.3;  // the exact window: a +- 10.3 s

constexpr double RESCALE_HIGH = 0x1p600;
constexpr double RESCALE_LOW = 0x1p-600;
constexpr std::int64_t RESCALE_BITS = 600;

// Adds the tilted weights of the tables of one block to sums. The weights run
// by the ratios from the block's first table, whose weight is f * 2^k; the
// running weight is kept within 2^+-600 by moving its scale, and the partial
// sums go into the wide sums at each move.
struct block_walk {
  double first_weight;  // f: the first table's weight is f * 2^k
  std::int64_t k;
  double next_weight = 0.0;  // the table after the block: next_weight * 2^next_exponent
  std::int64_t next_exponent = 0;
};

// The steps of sum_block while the weights stay in range: tables i, i + 1
// side by side in two lanes, each lane's weight two ratios on from its own
// last (w(i + 2) = w(i) (t(i) t(i + 1)), t = psi N / D: three roundings a
// step of two tables, as one table's two steps take), so that the running
// weights wait on one multiplication per two tables and every operation
// serves both. Two such steps go together, their weights checked at once (a
// ratio is below 2^66, so four tables cannot leave 2^+-864 from 2^+-600).
// Adds the moments of the tables it takes to m0, m1, m2 and leaves x, j, r
// and i at the first table it did not take, with at least one table of the
// run (remaining more after i) left to the caller.
using lane_pair = double __attribute__((vector_size(16)));
using lane_mask = std::int64_t __attribute__((vector_size(16)));

inline void pair_steps(const double*& r, std::int64_t remaining, double psi, double& x, double& j,
                       double& m0, double& m1, double& m2, std::int64_t& i) {
  constexpr std::int64_t TAKEN = 4;  // tables a pass: two steps
  if (remaining < TAKEN + 1) {
    return;
  }
  const lane_pair scale = {psi, psi};
  const lane_pair low = {RESCALE_LOW, RESCALE_LOW};
  const lane_pair high = {RESCALE_HIGH, RESCALE_HIGH};
  const lane_pair two = {2.0, 2.0};
  lane_pair w = {x, x * (psi * r[0])};
  lane_pair index = {j, j + 1.0};
  lane_pair s0 = {0.0, 0.0};
  lane_pair s1 = {0.0, 0.0};
  lane_pair s2 = {0.0, 0.0};
  auto load = [](const double* at) {
    lane_pair v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  auto add_moments = [&](lane_pair weights) {
    s0 += weights;
    const lane_pair moment = index * weights;
    s1 += moment;
    s2 += index * moment;
    index += two;
  };
  std::int64_t taken = 0;
  // A pass needs t(i) ... t(i + 4) and leaves a table for the caller.
  for (; taken + TAKEN + 1 <= remaining; taken += TAKEN) {
    const double* t = r + taken;
    const lane_pair first_step = (scale * load(t)) * (scale * load(t + 1));
    const lane_pair second_step = (scale * load(t + 2)) * (scale * load(t + 3));
    const lane_pair middle = w * first_step;
    const lane_pair after = middle * second_step;
    const lane_mask in_range =
        (middle >= low) & (middle <= high) & (after >= low) & (after <= high);
    if ((in_range[0] & in_range[1]) == 0) {
      break;
    }
    add_moments(w);
    add_moments(middle);
    w = after;
  }
  m0 += s0[0] + s0[1];
  m1 += s1[0] + s1[1];
  m2 += s2[0] + s2[1];
  x = w[0];
  j = index[0];
  r += taken;
  i += taken;
}

void sum_block(const double* ratio_of, std::int64_t first, std::int64_t last, std::int64_t a,
               double psi, block_walk& walk, tilted_sums& sums) {
  double weight = walk.first_weight;
  std::int64_t scale = walk.k;
  auto run = [&](std::int64_t from, std::int64_t to, wide_sum& mass, wide_sum* moment) {
    // Locals, so that the loop keeps them in registers.
    double x = weight;
    double m0 = 0.0;
    double m1 = 0.0;
    double m2 = 0.0;
    auto flush = [&] {
      mass.add(m0, scale);
      if (moment != nullptr) {
        moment->add(m1, scale);
      }
      sums.second_moment.add(m2, scale);
      m0 = m1 = m2 = 0.0;
    };
    auto j = static_cast<double>(from - a);
    const double* r = ratio_of + (from - first);
    std::int64_t i = from;
    while (i <= to) {
      pair_steps(r, to - i, psi, x, j, m0, m1, m2, i);
      if (i > to) {
        break;
      }
      m0 += x;
      m1 += j * x;
      m2 += j * j * x;
      x *= psi * *r++;
      j += 1.0;
      ++i;
      if (x > RESCALE_HIGH || (x < RESCALE_LOW && x > 0.0)) {
        flush();
        const bool high = x > RESCALE_HIGH;
        x *= high ? RESCALE_LOW : RESCALE_HIGH;
        scale += high ? RESCALE_BITS : -RESCALE_BITS;
      }
    }
    flush();
    weight = x;
  };
  if (first < a) {
    run(first, std::min(last, a - 1), sums.below, &sums.moment_below);
  }
  if (first <= a && a <= last) {
    run(a, a, sums.at, nullptr);
  }
  if (last > a) {
    run(std::max(first, a + 1), last, sums.above, &sums.moment_above);
  }
  walk.next_weight = weight;
  walk.next_exponent = scale;
}

// Whether the tables beyond an edge, the first of weight edge * 2^exponent
// and each further one at most r times the one before, are negligible beside
// reference: their weights, and their moments about a (at least `distance`
// away and growing), below 2^-60 of it.
bool negligible(double edge, std::int64_t exponent, double r, std::int64_t distance,
                const wide_sum& reference) {
  if (!(r < 1.0) || reference.m <= 0.0) {
    return false;
  }
  const double reach = 1.0 + static_cast<double>(std::abs(distance)) + 1.0 / (1.0 - r);
  const double remainder = edge / (1.0 - r) * reach * reach;
  const std::int64_t gap = std::clamp<std::int64_t>(exponent - reference.e, -4000, 4000);
  return std::ldexp(remainder, static_cast<int>(gap)) <= 0x1p-60 * reference.m;
}

// Whether table i's tilted successor weighs no more, psi N(i) <= D(i) (N and
// D rounded): false up to the tilted mode, true from it on.
bool tilted_falls_after(const table_family& f, double psi, std::int64_t i) {
  return psi * (static_cast<double>(f.r1 - i) * static_cast<double>(f.c1 - i)) <=
         static_cast<double>(i + 1) * static_cast<double>(i + 1 + f.shift);
}

// The first table of the support for which tilted_falls_after holds (a
// table beside the true mode serves as well). Found from the root of
// psi N(x) = D(x), a quadratic, and checked against its neighbours; by
// bisection when that guess is off.
std::int64_t tilted_mode(const table_family& f, double psi) {
  auto holds = [&](std::int64_t i) { return tilted_falls_after(f, psi, i); };
  // psi (r1 - x)(c1 - x) = (x + 1)(x + 1 + shift): q x^2 - p x + c = 0, with
  // the root continuous through q = 0 in the form 2 c / (p + sqrt(p^2 - 4 q c)).
  const auto r1 = static_cast<double>(f.r1);
  const auto c1 = static_cast<double>(f.c1);
  const auto shift = static_cast<double>(f.shift);
  const double q = psi - 1.0;
  const double p = psi * (r1 + c1) + 2.0 + shift;
  const double c = psi * r1 * c1 - (1.0 + shift);
  const double root = 2.0 * c / (p + std::sqrt(p * p - 4.0 * q * c));
  if (std::isnan(root)) {
    return first_index_where(f.support.first, f.support.last, holds);
  }
  // The table at or above the root, within the support, moved to the first
  // that holds (holds(last) always does: N(last) = 0).
  std::int64_t i = f.support.first;
  if (root > static_cast<double>(f.support.last)) {
    i = f.support.last;
  } else if (root > static_cast<double>(f.support.first)) {
    i = static_cast<std::int64_t>(std::ceil(root));
  }
  constexpr int STEPS = 2;  // the root is off by less than a table but for roundings
  for (int step = 0; step < STEPS && i > f.support.first && holds(i - 1); ++step) {
    --i;
  }
  for (int step = 0; step < STEPS && !holds(i); ++step) {
    ++i;
  }
  if ((i == f.support.first || !holds(i - 1)) && holds(i)) {
    return i;
  }
  return first_index_where(f.support.first, f.support.last, holds);
}

// The tilted distribution at any theta, over the cached central weights.
class tilted_family {
 public:
  explicit tilted_family(const table_family& f) : near_(f), weights_(f) {}

  [[nodiscard]] const table_family& family() const { return weights_.family(); }

  tilted_sums evaluate(double theta) {
    const table_family& f = weights_.family();
    const std::int64_t a = f.observed;
    const double psi = std::exp(theta);
    tilted_sums sums;

    // The block of the first table whose tilted successor weighs no more (N
    // and D rounded: a table beside the true mode serves as well).
    const std::int64_t mode = tilted_mode(f, psi);
    if (smooth_sums(theta, psi, mode, sums)) {
      return sums;
    }
    const std::int64_t mode_block = weights_.block_of(mode);
    const double_double unit_log = block_log(weights_.block(mode_block), theta);

    // The mode's block, then rightward until past a and the rest is
    // negligible, then leftward likewise. Tables between the mode's region and
    // a's that are negligible beside the sum they fall into are skipped.
    const std::int64_t observed_block = weights_.block_of(a);
    const block_walk mode_walk = sum_block_at(mode_block, theta, psi, unit_log, sums);
    block_walk walk = mode_walk;
    std::int64_t last = weights_.block(mode_block).last;
    for (std::int64_t k = mode_block + 1; last < f.support.last; ++k) {
      const double r = psi * ratio_to_next(f, last);
      if (last >= a) {
        if (negligible(walk.next_weight, walk.next_exponent, r, last + 1 - a, sums.above)) {
          break;
        }
      } else if (k < observed_block &&
                 negligible(walk.next_weight, walk.next_exponent, r, 0, sums.below)) {
        k = observed_block;
      }
      walk = sum_block_at(k, theta, psi, unit_log, sums);
      last = weights_.block(k).last;
    }
    walk = mode_walk;
    std::int64_t first = weights_.block(mode_block).first;
    for (std::int64_t k = mode_block - 1; first > f.support.first; --k) {
      const double r = 1.0 / (psi * ratio_to_next(f, first - 1));
      const double edge = walk.first_weight * r;
      if (first <= a) {
        if (negligible(edge, walk.k, r, a - first + 1, sums.below)) {
          break;
        }
      } else if (k > observed_block && negligible(edge, walk.k, r, 0, sums.above)) {
        k = observed_block;
      }
      walk = sum_block_at(k, theta, psi, unit_log, sums);
      first = weights_.block(k).first;
    }
    return sums;
  }

 private:
  // The smooth split at a: phi(x) = erfc((c - x) / (sqrt 2 s)) / 2 with
  // c = a - 1/2 rises from 0 to 1 across a. remainder(k) is
  // 1[x >= a] - phi(x) at x = a + k and minus it at x = a - 1 - k (for
  // k >= 0), erfc((k + 1/2) / (sqrt 2 s)) / 2 either way.
  [[nodiscard]] double remainder(std::int64_t k) const {
    return std::erfc((static_cast<double>(k) + 0.5) / (std::sqrt(2.0) * width_)) / 2.0;
  }

  struct grid_point {
    double_double log_weight;  // ln(P(a + j h) / P(a))
    double phi;
    double rest;    // 1 - phi
    double scaled;  // the tilted weight at the base theta
  };

  // Grid point j (table a + j h), the computed ones kept side by side.
  const grid_point& grid(std::int64_t j) {
    auto make = [&](std::int64_t k) {
      const std::int64_t delta = k * step_;
      grid_point p{grid_log_weight(delta), 0.0, 0.0, 0.0};
      const std::int64_t from_split = delta >= 0 ? delta : -delta - 1;
      const double r = from_split <= reach_ ? remainder(from_split) : 0.0;
      p.phi = delta >= 0 ? 1.0 - r : r;
      p.rest = delta >= 0 ? r : 1.0 - r;
      p.scaled = scaled_weight(p.log_weight, delta);
      return p;
    };
    if (!grid_) {
      grid_.emplace();  // only now: a deque allocates when made
      grid_first_ = j;
      grid_->push_back(make(j));
    }
    std::deque<grid_point>& grid = *grid_;
    while (j < grid_first_) {
      grid.push_front(make(--grid_first_));
    }
    while (j >= grid_first_ + static_cast<std::int64_t>(grid.size())) {
      grid.push_back(make(grid_first_ + static_cast<std::int64_t>(grid.size())));
    }
    return grid[static_cast<std::size_t>(j - grid_first_)];
  }

  [[nodiscard]] double scaled_weight(double_double log_weight, std::int64_t delta) const {
    return std::exp(to_double(log_weight + two_product(base_theta_, static_cast<double>(delta))));
  }

  // ln(P(a + delta) / P(a)) at a grid point (the smooth sums' conditions keep
  // every grid point within what near_log_weight covers).
  double_double grid_log_weight(std::int64_t delta) { return near_(delta); }

  // Moves the base theta of the scaled weights (the grid's and the window's
  // tilted weights at it, relative to a's) to theta.
  void rebase(double theta) {
    const table_family& f = family();
    const std::int64_t a = f.observed;
    base_theta_ = theta;
    for (std::size_t k = 0; grid_ && k < grid_->size(); ++k) {
      (*grid_)[k].scaled = scaled_weight((*grid_)[k].log_weight,
                                         (grid_first_ + static_cast<std::int64_t>(k)) * step_);
    }
    const double psi = std::exp(theta);
    const auto reach = static_cast<std::size_t>(reach_);
    up_weight_.assign(reach, 0.0);
    down_weight_.assign(reach, 0.0);
    double up = 1.0;
    double down = 1.0;
    for (std::size_t k = 0; k < reach; ++k) {
      const auto offset = static_cast<std::int64_t>(k);
      up_weight_[k] = up;
      up *= psi * ratio_to_next(f, a + offset);
      down /= psi * ratio_to_next(f, a - 1 - offset);
      down_weight_[k] = down;
    }
    if (remainders_.empty()) {
      for (std::int64_t k = 0; k < reach_; ++k) {
        remainders_.push_back(remainder(k));
      }
    }
  }

  // The sums by the smooth split, for a wide tilted distribution whose mode
  // lies a few standard deviations from a, far from the support's ends;
  // false (sums untouched) elsewhere.
  bool smooth_sums(double theta, double psi, std::int64_t mode, tilted_sums& sums) {
    const table_family& f = family();
    const std::int64_t a = f.observed;
    if (static_cast<double>(f.support.last - f.support.first) < 26.0 * SMOOTH_MIN_SD) {
      return false;  // too narrow for the standard deviation asked for
    }
    const auto m = static_cast<double>(mode);
    const double curvature = 1.0 / (static_cast<double>(f.r1) - m) +
                             1.0 / (static_cast<double>(f.c1) - m) + 1.0 / (m + 1.0) +
                             1.0 / (m + 1.0 + static_cast<double>(f.shift));
    const double sd = 1.0 / std::sqrt(curvature);
    if (!(sd >= SMOOTH_MIN_SD) || a <= f.support.first || a >= f.support.last) {
      return false;
    }
    if (step_ == 0) {
      step_ = static_cast<std::int64_t>(SMOOTH_STEP * std::sqrt(sd));
      width_ = SMOOTH_WIDTH * static_cast<double>(step_);
      reach_ = static_cast<std::int64_t>(std::ceil(SMOOTH_REACH * width_));
    }
    const auto h = static_cast<double>(step_);
    const double span = 13.0 * sd;
    const double slope_up = std::log(psi * ratio_to_next(f, a));
    const double slope_down = std::log(psi * ratio_to_next(f, a - 1));
    const table_cells cells = cells_of(f, a);
    const auto smallest_cell = static_cast<double>(std::min({cells.a, cells.b, cells.c, cells.d}));
    const double distance = std::abs(m - static_cast<double>(a));
    if (sd < 8.0 * h || distance > 10.0 * sd || 16.0 * (23.0 * sd + h) > smallest_cell ||
        std::max(std::abs(slope_up), std::abs(slope_down)) * width_ > 1.0 ||
        m - span <= static_cast<double>(f.support.first + reach_) ||
        m + span >= static_cast<double>(f.support.last - reach_)) {
      return false;
    }
    // The scaled weights times rho^(i - a) are the tilted weights at theta;
    // the base moves when that factor could leave e^+-300.
    if (!based_ || std::abs(theta - base_theta_) * (distance + span + h) > 300.0) {
      rebase(theta);
      based_ = true;
    }
    const double log_rho = theta - base_theta_;
    // The grid a + j h, outward from the point nearest the mode, until the
    // weights fall below 2^-80 of the largest (log-concave: they then fall
    // at least geometrically).
    double mass_above = 0.0;  // sums of phi w, (i - a) phi w
    double moment_above = 0.0;
    double mass_below = 0.0;  // of (1 - phi) w, (i - a) (1 - phi) w
    double moment_below = 0.0;
    double second = 0.0;
    double largest = 0.0;
    const auto centre = static_cast<std::int64_t>(std::llround((m - static_cast<double>(a)) / h));
    auto walk = [&](std::int64_t from, std::int64_t direction) {
      double previous = INF;
      double factor = std::exp(log_rho * static_cast<double>(from) * h);
      const double step = std::exp(log_rho * static_cast<double>(direction) * h);
      for (std::int64_t j = from;; j += direction) {
        const double x = static_cast<double>(j) * h;
        if (std::abs(static_cast<double>(a) + x - m) > span) {
          return false;
        }
        const grid_point& p = grid(j);
        const double w = p.scaled * factor;
        factor *= step;
        mass_above += p.phi * w;
        moment_above += x * p.phi * w;
        mass_below += p.rest * w;
        moment_below += x * p.rest * w;
        second += x * x * w;
        largest = std::max(largest, w);
        if (w < previous && w <= 0x1p-80 * largest) {
          return true;
        }
        previous = w;
      }
    };
    if (!walk(centre, 1) || !walk(centre - 1, -1)) {
      return false;
    }
    // The exact window: w(a) = 1 and the tables beside it.
    const double rho = std::exp(log_rho);
    const double inverse_rho = 1.0 / rho;
    double correction = 0.0;  // sum of (1[i >= a] - phi) w, and with (i - a)
    double correction_moment = 0.0;
    // Two tables a step on either side, in separate chains.
    double correction_odd = 0.0;
    double correction_moment_odd = 0.0;
    const double rho2 = rho * rho;
    const double inverse_rho2 = inverse_rho * inverse_rho;
    double up = 1.0;
    double up_odd = rho;
    double down = inverse_rho;
    double down_odd = inverse_rho2;
    const std::size_t count = remainders_.size() & ~std::size_t{1};
    for (std::size_t k = 0; k < count; k += 2) {
      const double above = remainders_[k] * up_weight_[k] * up;
      const double below = remainders_[k] * down_weight_[k] * down;
      const double above_odd = remainders_[k + 1] * up_weight_[k + 1] * up_odd;
      const double below_odd = remainders_[k + 1] * down_weight_[k + 1] * down_odd;
      correction += above - below;
      correction_odd += above_odd - below_odd;
      correction_moment += static_cast<double>(k) * above + static_cast<double>(k + 1) * below;
      correction_moment_odd +=
          static_cast<double>(k + 1) * above_odd + static_cast<double>(k + 2) * below_odd;
      up *= rho2;
      up_odd *= rho2;
      down *= inverse_rho2;
      down_odd *= inverse_rho2;
    }
    if (count < remainders_.size()) {
      const double above = remainders_[count] * up_weight_[count] * up;
      const double below = remainders_[count] * down_weight_[count] * down;
      correction += above - below;
      correction_moment +=
          static_cast<double>(count) * above + static_cast<double>(count + 1) * below;
    }
    correction += correction_odd;
    correction_moment += correction_moment_odd;
    sums.at.add(1.0, 0);
    add_all(sums.above, {h * mass_above, correction, -1.0});
    add_all(sums.below, {h * mass_below, -correction});
    add_all(sums.moment_above, {h * moment_above, correction_moment});
    add_all(sums.moment_below, {h * moment_below, -correction_moment});
    add_all(sums.second_moment, {h * second});
    return true;
  }

  static void add_all(wide_sum& sum, std::initializer_list<double> terms) {
    for (const double x : terms) {
      sum.add(x, 0);
    }
  }

  near_log_weight near_;
  std::int64_t step_ = 0;  // h of the grid, 0 until first used
  double width_ = 0.0;     // s of the split
  std::int64_t reach_ = 0;
  std::optional<std::deque<grid_point>> grid_;
  std::int64_t grid_first_ = 0;
  double base_theta_ = 0.0;
  bool based_ = false;
  std::vector<double> up_weight_, down_weight_, remainders_;

  // ln of the tilted weight of the block's first table, relative to a's.
  [[nodiscard]] double_double block_log(const weight_block& b, double theta) const {
    return b.log_weight +
           two_product(theta, static_cast<double>(b.first - weights_.family().observed));
  }

  block_walk sum_block_at(std::int64_t k, double theta, double psi, double_double unit_log,
                          tilted_sums& sums) {
    const weight_block& b = weights_.block(k);
    // Finite for every block; the clamp keeps the conversion below defined.
    const double relative = std::clamp(to_double(block_log(b, theta) - unit_log), -1e15, 1e15);
    block_walk walk{1.0, 0};  // the mode's block sets the unit
    if (relative != 0.0) {
      walk.k = static_cast<std::int64_t>(std::floor(relative / LN2.hi));
      walk.first_weight = std::exp(relative - static_cast<double>(walk.k) * LN2.hi);
    }
    sum_block(weights_.ratios(b), b.first, b.last, weights_.family().observed, psi, walk, sums);
    return walk;
  }

  central_weights weights_;
};

// Sums of the tilted weights of a small family relative to the tilted mode's
// weight (1), in plain doubles (see the top comment for why they suffice),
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

double ratio(double x, double y) { return x / y; }
double log_ratio(double x, double y) { return std::log(x / y); }

// The families of at most SMALL_SUPPORT tables (every one whose grand total
// is below 16384 among them) are evaluated by small_tilted_family, which
// keeps the neighbour ratios of up to RATIO_WINDOW tables.
constexpr std::int64_t SMALL_SUPPORT = 8192;
constexpr std::int64_t RATIO_WINDOW = 4096;
// What a small family's walk may leave out, relative to the sum it feeds.
constexpr double SMALL_TRUNCATION = 0x1p-50;

bool is_small(const table_family& f) { return f.support.last - f.support.first < SMALL_SUPPORT; }

// The tilted distribution of a small family at any theta. Each evaluation
// walks outward from the tilted mode by the neighbour ratios, which are
// computed once, on first use, in fixed arrays: no allocation, and no
// logarithm or exponential a table.
class small_tilted_family {
 public:
  explicit small_tilted_family(const table_family& f) : f_(f), up_(f_), down_(f_) {}

  [[nodiscard]] const table_family& family() const { return f_; }

  // With the third moment only if asked for (the estimate's curvature).
  template <bool Third = true>
  small_sums evaluate(double theta) {
    const std::int64_t a = f_.observed;
    const double psi = std::exp(theta);
    const double inverse_psi = 1.0 / psi;
    const std::int64_t mode = mode_from_last(psi);
    small_sums s;
    // Upward from the mode, then downward from the table below it; a walk
    // may stop early only once it has passed a.
    const side below{&s.below, &s.moment_below, &s.second_below, &s.third_moment};
    // a's own table, whose moments about a are 0.
    const side at{&s.at, &s.moment_above, &s.second_above, &s.third_moment};
    const side above{&s.above, &s.moment_above, &s.second_above, &s.third_moment};
    walker up{mode, 1.0};
    if (mode < a) {
      walk<1, Third>(up, a - 1, psi, below, false);
    }
    if (up.i == a) {
      walk<1, Third>(up, a, psi, at, false);
    }
    walk<1, Third>(up, f_.support.last, psi, above, true);
    if (mode > f_.support.first) {
      walker down{mode - 1, down_.at(mode) * inverse_psi};
      if (mode - 1 > a) {
        walk<-1, Third>(down, a + 1, inverse_psi, above, false);
      }
      if (down.i == a) {
        walk<-1, Third>(down, a, inverse_psi, at, false);
      }
      walk<-1, Third>(down, f_.support.first, inverse_psi, below, true);
    }
    return s;
  }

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

  // The tilted mode (as tilted_mode defines it), found by a few steps from
  // the last evaluation's, which is usually beside it, else by tilted_mode.
  std::int64_t mode_from_last(double psi) {
    auto holds = [&](std::int64_t i) { return tilted_falls_after(f_, psi, i); };
    constexpr int STEPS = 4;
    std::int64_t i = last_mode_;
    for (int step = 0; step < STEPS && i > f_.support.first && holds(i - 1); ++step) {
      --i;
    }
    for (int step = 0; step < STEPS && !holds(i); ++step) {
      ++i;
    }
    if (!((i == f_.support.first || !holds(i - 1)) && holds(i))) {
      i = tilted_mode(f_, psi);
    }
    last_mode_ = i;
    return i;
  }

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

  // Adds the tables from state.i up (or down) to `end` into the sums given, in
  // runs of RUN tables, their ratios made known KNOWN at a time. With
  // may_stop, stops after a run once the tables beyond it (geometric beyond
  // the mode, by log-concavity) are negligible beside `mass`; always once the
  // weights vanish (they then stay 0).
  template <int Direction, bool Third>
  void walk(walker& state, std::int64_t end, double factor, const side& sums, bool may_stop) {
    constexpr std::int64_t RUN = 8;
    constexpr std::int64_t KNOWN = 64;
    static_assert(KNOWN <= RATIO_WINDOW);
    ratio_table<Direction>& ratios = table<Direction>();
    const std::int64_t a = f_.observed;
    double x = state.w;
    std::int64_t i = state.i;
    std::int64_t known = 0;  // tables from i on whose ratios are known
    while (Direction > 0 ? i <= end : i >= end) {
      const std::int64_t left = (end - i) * Direction + 1;
      const std::int64_t count = std::min(RUN, left);
      if (known < count) {
        known = std::min(KNOWN, left);
        ratios.know(i, i + (known - 1) * Direction);
      }
      known -= count;
      const double* r = ratios.known(i);
      auto j = static_cast<double>(i - a);
      // Two tables a step, in two sets of sums, so that the running weight
      // waits on one product per two tables.
      std::array<double, 2> m0{};
      std::array<double, 2> m1{};
      std::array<double, 2> m2{};
      std::array<double, 2> m3{};
      auto add = [&](std::size_t set, double weight, double offset) {
        const double jx = offset * weight;
        m0[set] += weight;
        m1[set] += jx;
        m2[set] += offset * jx;
        if constexpr (Third) {
          m3[set] += offset * (offset * jx);
        }
      };
      double step = 0.0;
      std::int64_t k = 0;
      for (; k + 1 < count; k += 2) {
        const double s0 = factor * r[k * Direction];
        step = factor * r[(k + 1) * Direction];
        add(0, x, j);
        add(1, x * s0, j + Direction);
        x *= s0 * step;
        j += 2 * Direction;
      }
      if (k < count) {
        add(0, x, j);
        step = factor * r[k * Direction];
        x *= step;
      }
      const double mass = *sums.mass += m0[0] + m0[1];
      *sums.moment += m1[0] + m1[1];
      *sums.second += m2[0] + m2[1];
      *sums.third += m3[0] + m3[1];
      i += count * Direction;
      if (x <= SMALL_TRUNCATION * mass &&
          (x == 0.0 || (may_stop && negligible(x, step, std::abs(i - a), mass)))) {
        i = Direction > 0 ? f_.support.last + 1 : f_.support.first - 1;  // done
        break;
      }
    }
    state = {i, x};
  }

  // Whether the tables beyond an edge, the first of weight `edge` and each
  // further one at most r times the one before, and their moments about a
  // (at least `distance` away and growing) are below SMALL_TRUNCATION of
  // reference.
  static bool negligible(double edge, double r, std::int64_t distance, double reference) {
    if (!(r < 1.0)) {
      return false;
    }
    const double reach = 1.0 + static_cast<double>(distance) + 1.0 / (1.0 - r);
    return edge / (1.0 - r) * reach * reach <= SMALL_TRUNCATION * reference;
  }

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

// The solver's functions and their slopes come from the sums; their
// curvatures (the slopes' derivatives) too where the third moment is kept.
wide_sum second_moment_of(const tilted_sums& s) { return s.second_moment; }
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
double tail_slope_slope(const tilted_sums& /*unused*/, bool /*unused*/, const wide_sum& /*unused*/,
                        double /*unused*/, double /*unused*/) {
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
// bracket bisects it.
struct function_value {
  double value;
  double slope;
  double reach;
  double curvature = 0.0;  // g'', where known (else Newton's steps only)
};

// 4 / sd(t) for the variance of t at a point, the reach of a step from it.
double reach_of(double variance) { return 4.0 / std::sqrt(std::max(variance, 0.25)); }

constexpr double THETA_LIMIT = 250.0;  // |ln psi| of every root is far below
constexpr double THETA_TOLERANCE = 0x1p-40;

template <typename Function>
double solve_increasing(Function&& g, double start) {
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
double normal_quantile_above(double p) {
  const double w = std::sqrt(-2.0 * std::log(p));
  return w - (2.515517 + 0.802853 * w + 0.010328 * w * w) /
                 (1.0 + w * (1.432788 + w * (0.189269 + w * 0.001308)));
}

// Where the limits' searches start: the estimate's theta and the variance
// of t there.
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
    return std::log(denominator(f, i).hi) - std::log(numerator(f, i).hi);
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
