#include "sweep.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "enumeration.hpp"
#include "exponent_vector.hpp"
#include "quadrantial/exact_test.hpp"

namespace quadrantial {

namespace {

// ---- where the tables lie ------------------------------------------------
//
// With the margins of (a, b; c, d) fixed, table i is (i, r1 - i, c1 - i,
// i + shift) for i in lo ... hi.

struct table_family {
  std::int32_t r1;     // a + b
  std::int32_t c1;     // a + c
  std::int32_t n;      // a + b + c + d
  std::int32_t shift;  // d - a
  std::int32_t lo;
  std::int32_t hi;
};

table_family family_of(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  const first_cell_range range = first_cell_range_of(a, b, c, d);
  return {a + b, a + c, a + b + c + d, d - a, range.lo, range.hi};
}

struct index_range {
  std::int32_t first;
  std::int32_t last;
  [[nodiscard]] bool empty() const { return first > last; }
};

index_range intersect(index_range x, index_range y) {
  return {std::max(x.first, y.first), std::min(x.last, y.last)};
}

// P(i + 1) <= P(i). The ratio P(i + 1) / P(i) = (r1 - i)(c1 - i) /
// ((i + 1)(i + 1 + shift)) falls as i grows, so once this holds it holds for
// every later table: the probabilities never rise again.
bool falls_after(const table_family& f, std::int32_t i) {
  return std::int64_t{f.r1 - i} * (f.c1 - i) <= std::int64_t{i + 1} * (i + 1 + f.shift);
}

// The smallest i in low ... high - 1 for which holds(i), or high if there is
// none; holds must be false up to some index and true from there on. high
// itself is never tested, so it may lie outside the range of tables.
template <typename Predicate>
std::int32_t first_index_where(std::int32_t low, std::int32_t high, Predicate holds) {
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (holds(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// The first table from which the probabilities never rise; they rise (weakly)
// up to it. Its probability is the largest.
std::int32_t peak_of(const table_family& f) {
  return first_index_where(f.lo, f.hi, [&](std::int32_t i) { return falls_after(f, i); });
}

// ---- estimates that decide which tables can be left out -------------------
//
// The estimate is ln P(i) from Stirling's series. Its error, and the
// difference between ln P(i) and the S that the evaluation pass accumulates
// (rounding in at most 9592 additions of magnitude below 3e6), are both below
// 1e-5; LOG_MARGIN covers them many times over.

constexpr double LOG_MARGIN = 4.0;

// pow(E, S) rounds to 0.0 once E^S is below half the smallest subnormal,
// 2^-1075, whose natural logarithm is -745.1332...
constexpr double UNDERFLOW_LOG = -745.14 - LOG_MARGIN;

double log_factorial(std::int32_t k) {
  static constexpr std::array<double, 10> small = {0.0,
                                                   0.0,
                                                   0.69314718055994531,
                                                   1.791759469228055,
                                                   3.1780538303479458,
                                                   4.7874917427820458,
                                                   6.5792512120101012,
                                                   8.5251613610654147,
                                                   10.604602902745251,
                                                   12.801827480081469};
  if (k < 10) {
    return small[static_cast<std::size_t>(k)];
  }
  constexpr double half_log_two_pi = 0.91893853320467274;
  const double x = k;
  const double inverse = 1.0 / x;
  const double inverse_square = inverse * inverse;
  const double series =
      inverse * (1.0 / 12 - inverse_square * (1.0 / 360 - inverse_square * (1.0 / 1260)));
  return x * std::log(x) - x + 0.5 * std::log(x) + half_log_two_pi + series;
}

struct log_estimator {
  table_family family;
  double constant;  // ln(r1! (n - r1)! c1! (n - c1)! / n!)
};

log_estimator estimator_for(const table_family& f) {
  return {f, log_factorial(f.r1) + log_factorial(f.n - f.r1) + log_factorial(f.c1) +
                 log_factorial(f.n - f.c1) - log_factorial(f.n)};
}

double estimate_log_probability(const log_estimator& e, std::int32_t i) {
  const table_family& f = e.family;
  return e.constant - (log_factorial(i) + log_factorial(f.r1 - i) + log_factorial(f.c1 - i) +
                       log_factorial(i + f.shift));
}

// The tables whose estimate exceeds level. ln P is concave in i, so they
// form one interval around the peak, found by bisection on either side.
index_range tables_above(const log_estimator& e, std::int32_t peak, double level) {
  const auto above = [&](std::int32_t i) { return estimate_log_probability(e, i) > level; };
  if (!above(peak)) {
    return {peak + 1, peak};
  }
  const std::int32_t first = first_index_where(e.family.lo, peak, above);
  const std::int32_t after_last =
      first_index_where(peak, e.family.hi + 1, [&](std::int32_t i) { return !above(i); });
  return {first, after_last - 1};
}

// ln of half the gap from sum to the next larger double: any addend below
// that leaves the sum unchanged.
double log_half_gap_above(double sum) {
  const double gap = std::nextafter(sum, std::numeric_limits<double>::infinity()) - sum;
  return std::log(gap) - std::numbers::ln2;
}

// ---- the sweep ------------------------------------------------------------

// Calls visit(prime index, exponent) for each prime power in m, 1 <= m < PRIME_LIMIT.
template <typename Visit>
void for_each_prime_factor(std::int32_t m, Visit visit) {
  while (m > 1) {
    const std::int32_t j = smallest_factor_index[m];
    const std::int32_t p = prime_table[j];
    std::int32_t e = 0;
    do {
      m /= p;
      ++e;
    } while (m % p == 0);
    visit(j, e);
  }
}

// Calls visit(prime index, change) for the exponent changes that turn table
// i into table i + 1: times (r1 - i)(c1 - i), divided by (i + 1)(i + 1 + shift).
template <typename Visit>
void for_each_step_change(const table_family& f, std::int32_t i, Visit visit) {
  const auto multiply = [&](std::int32_t j, std::int32_t e) { visit(j, e); };
  const auto divide = [&](std::int32_t j, std::int32_t e) { visit(j, -e); };
  for_each_prime_factor(f.r1 - i, multiply);
  for_each_prime_factor(f.c1 - i, multiply);
  for_each_prime_factor(i + 1, divide);
  for_each_prime_factor(i + 1 + f.shift, divide);
}

double term_of(std::int32_t exponent, std::int32_t j) {
  return static_cast<double>(exponent) * prime_logs[j];
}

struct sweep_state {
  table_family family;
  std::int32_t prime_count = 0;  // primes not above n; the others have exponent 0
  std::int32_t current = 0;      // the table that exponents describe
  exponent_vector exponents;
  std::vector<double> terms;  // exponents[j] * prime_logs[j]
  // Primes whose exponent changes within the batch being built, each with
  // one row of lane exponents and lane terms.
  std::vector<std::int32_t> row_of;  // -1 when the prime has no row
  std::vector<std::int32_t> changed;
  std::vector<std::int32_t> lane_exponents;
  std::vector<double> lane_terms;
};

sweep_state new_sweep(const table_family& f) {
  sweep_state s;
  s.family = f;
  s.prime_count = static_cast<std::int32_t>(
      std::upper_bound(prime_table, prime_table + PRIME_COUNT, f.n) - prime_table);
  s.current = f.lo - 1;  // no table yet
  s.exponents = new_exponent_vector();
  s.terms.assign(PRIME_COUNT, 0.0);
  s.row_of.assign(PRIME_COUNT, -1);
  return s;
}

void refresh_term(sweep_state& s, std::int32_t j) {
  s.terms[static_cast<std::size_t>(j)] = term_of(s.exponents[static_cast<std::size_t>(j)], j);
}

// Makes the state describe table i, from scratch or by one step.
void move_to(sweep_state& s, std::int32_t i) {
  if (s.current == i) {
    return;
  }
  if (s.current + 1 == i && s.current >= s.family.lo) {
    for_each_step_change(s.family, s.current, [&](std::int32_t j, std::int32_t change) {
      s.exponents[static_cast<std::size_t>(j)] += change;
      refresh_term(s, j);
    });
  } else {
    const table_family& f = s.family;
    std::fill(s.exponents.begin(), s.exponents.end(), 0);
    add_hypergeometric(i, f.n, f.r1, f.c1, s.exponents);
    for (std::int32_t j = 0; j < s.prime_count; ++j) {
      refresh_term(s, j);
    }
  }
  s.current = i;
}

// The evaluation pass of all lanes at once: sums[k] = S of lane k, adding the
// terms prime by prime in increasing order, as evaluate_exponents does (the
// primes above n add exactly +0.0 there, which changes nothing). A prime
// without a row has the same term in every lane.
using two_doubles = double __attribute__((vector_size(16)));
using four_doubles = double __attribute__((vector_size(32)));

template <int LANES, typename lane_vector>
inline __attribute__((always_inline)) void accumulate_lanes(const sweep_state& s, double* sums) {
  constexpr std::size_t PER_VECTOR = sizeof(lane_vector) / sizeof(double);
  constexpr std::size_t VECTORS = static_cast<std::size_t>(LANES) / PER_VECTOR;
  lane_vector acc[VECTORS] = {};
  const double* terms = s.terms.data();
  const std::size_t row_count = s.changed.size();
  std::int32_t j = 0;
  for (std::size_t r = 0;; ++r) {
    const std::int32_t end = (r < row_count) ? s.changed[r] : s.prime_count;
    for (; j < end; ++j) {
      lane_vector t;
      for (std::size_t k = 0; k < PER_VECTOR; ++k) {
        t[k] = terms[j];
      }
      for (std::size_t v = 0; v < VECTORS; ++v) {
        acc[v] = acc[v] + t;
      }
    }
    if (r == row_count) {
      break;
    }
    const std::int32_t row_index = s.row_of[static_cast<std::size_t>(s.changed[r])];
    const double* row = s.lane_terms.data() + static_cast<std::ptrdiff_t>(row_index) * LANES;
    for (std::size_t v = 0; v < VECTORS; ++v) {
      lane_vector x;
      std::memcpy(&x, row + PER_VECTOR * v, sizeof x);
      acc[v] = acc[v] + x;
    }
    ++j;
  }
  std::memcpy(sums, acc, sizeof acc);
}

// Lane layouts: how many tables side by side, and the pass that sums them.
struct portable_lanes {
  static constexpr int LANES = 16;  // eight SSE2 registers, enough to hide the add latency
  static void accumulate(const sweep_state& s, double* sums) {
    accumulate_lanes<LANES, two_doubles>(s, sums);
  }
};

#if defined(__x86_64__) || defined(__i386__)
#define QUADRANTIAL_HAS_AVX2_LANES 1
struct avx2_lanes {
  static constexpr int LANES = 32;  // eight AVX registers
  __attribute__((target("avx2"))) static void accumulate(const sweep_state& s, double* sums) {
    accumulate_lanes<LANES, four_doubles>(s, sums);
  }
};

bool processor_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

// Evaluates tables s.current ... s.current + count - 1 (count <= LANES) into
// probabilities and leaves the state at the last of them.
template <typename layout>
void evaluate_batch(sweep_state& s, std::int32_t count, double* probabilities) {
  constexpr int LANES = layout::LANES;
  s.changed.clear();
  const std::int32_t first = s.current;
  for (std::int32_t k = 1; k < count; ++k) {
    for_each_step_change(s.family, first + k - 1, [&](std::int32_t j, std::int32_t change) {
      std::int32_t& row = s.row_of[static_cast<std::size_t>(j)];
      if (row < 0) {
        row = static_cast<std::int32_t>(s.changed.size());
        s.changed.push_back(j);
        s.lane_exponents.resize(s.changed.size() * LANES, s.exponents[static_cast<std::size_t>(j)]);
      }
      std::int32_t* lanes = s.lane_exponents.data() + static_cast<std::ptrdiff_t>(row) * LANES;
      for (std::int32_t lane = k; lane < LANES; ++lane) {
        lanes[lane] += change;
      }
      s.exponents[static_cast<std::size_t>(j)] += change;
    });
  }
  std::sort(s.changed.begin(), s.changed.end());
  s.lane_terms.resize(s.changed.size() * LANES);
  for (const std::int32_t j : s.changed) {
    const std::int32_t row = s.row_of[static_cast<std::size_t>(j)];
    for (std::int32_t lane = 0; lane < LANES; ++lane) {
      const std::size_t cell =
          static_cast<std::size_t>(row) * LANES + static_cast<std::size_t>(lane);
      s.lane_terms[cell] = term_of(s.lane_exponents[cell], j);
    }
  }

  std::array<double, static_cast<std::size_t>(LANES)> sums{};
  layout::accumulate(s, sums.data());
  for (std::int32_t k = 0; k < count; ++k) {
    probabilities[k] = std::pow(euler_base(), sums[static_cast<std::size_t>(k)]);
  }

  for (const std::int32_t j : s.changed) {
    s.row_of[static_cast<std::size_t>(j)] = -1;
    refresh_term(s, j);
  }
  s.lane_exponents.clear();
  s.current = first + count - 1;
}

// Adds, in increasing order of i over range, every P(i) that does not exceed
// limit to sum. Stops early once the probabilities only fall and the next one
// is provably below half the gap above the sum: from then on every addition
// would leave the sum as it is.
template <typename layout>
double add_probabilities(sweep_state& s, const log_estimator& e, std::int32_t peak,
                         index_range range, double limit, double sum) {
  std::array<double, static_cast<std::size_t>(layout::LANES)> probabilities{};
  for (std::int32_t i = range.first; i <= range.last;) {
    if (i >= peak && estimate_log_probability(e, i) + LOG_MARGIN < log_half_gap_above(sum)) {
      break;
    }
    move_to(s, i);
    const std::int32_t count = std::min(layout::LANES, range.last - i + 1);
    evaluate_batch<layout>(s, count, probabilities.data());
    for (std::int32_t k = 0; k < count; ++k) {
      const double p = probabilities[static_cast<std::size_t>(k)];
      if (p <= limit) {
        sum = sum + p;
      }
    }
    i += count;
  }
  return sum;
}

template <typename layout>
double sweep_result(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                    std::int32_t mode) {
  const table_family family = family_of(a, b, c, d);
  const log_estimator estimator = estimator_for(family);
  const std::int32_t peak = peak_of(family);
  // Every table outside this range has probability exactly 0.0.
  const index_range nonzero = tables_above(estimator, peak, UNDERFLOW_LOG);
  sweep_state s = new_sweep(family);
  constexpr double everything = std::numeric_limits<double>::infinity();

  if (mode == lower_tail) {
    return add_probabilities<layout>(s, estimator, peak, intersect(nonzero, {family.lo, a}),
                                     everything, 0.0);
  }
  if (mode == upper_tail) {
    return add_probabilities<layout>(s, estimator, peak, intersect(nonzero, {a, family.hi}),
                                     everything, 0.0);
  }
  // Tables provably more probable than the threshold count for nothing and
  // need no evaluation; they lie in one interval around the peak.
  const double threshold = two_tail_threshold(table_probability(a, b, c, d));
  const index_range above = tables_above(estimator, peak, std::log(threshold) + LOG_MARGIN);
  // (When no table is, `above` is the empty interval just after the peak.)
  const double left = add_probabilities<layout>(
      s, estimator, peak, intersect(nonzero, {family.lo, above.first - 1}), threshold, 0.0);
  return add_probabilities<layout>(
      s, estimator, peak, intersect(nonzero, {above.last + 1, family.hi}), threshold, left);
}

}  // namespace

double exact_test_by_sweep(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                           std::int32_t mode, lane_set lanes) {
  if (mode == point_probability) {
    return table_probability(a, b, c, d);
  }
#ifdef QUADRANTIAL_HAS_AVX2_LANES
  if (lanes == lane_set::widest && processor_has_avx2()) {
    return sweep_result<avx2_lanes>(a, b, c, d, mode);
  }
#endif
  (void)lanes;
  return sweep_result<portable_lanes>(a, b, c, d, mode);
}

}  // namespace quadrantial
