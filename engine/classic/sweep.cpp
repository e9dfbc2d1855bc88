// The classic arithmetic by an incremental sweep.
//
// Four rules (classic/sweep_rules.hpp) leave out tables that provably cannot
// change the result. Each compares estimate_log_probability(i), which lies
// within LOG_MARGIN of the log sum S that the evaluation would compute, with
// a level:
//  - underflow (nonzero_tables): below UNDERFLOW_LOG, pow(E, S) is exactly
//    0.0, so the table adds nothing to any sum;
//  - above the observed table (sums_for): in the two-tailed P-value, a
//    table more than LOG_MARGIN above the observed S is more probable than
//    the observed table and counts for nothing; such tables form one interval
//    around the peak;
//  - below half a gap (next_batch): once the probabilities only fall,
//    a table more than LOG_MARGIN below ln of half the gap from the running
//    sum to the next double, and every later one, leaves the sum as it is;
//  - a negligible start (negligible_start_of, applied by add_probabilities):
//    the tables far below the largest at the rising start of a sum are left
//    out, their mass carried as the upper end of an interval around the sum
//    (sum_interval); where the interval does not close on one double, add_tail_sums
//    sums again without leaving them out.
// The sums wanted (the tails and the two-tailed P-value) share one pass
// (tail_sums): each table is evaluated once, for every sum that still needs
// it, and each sum applies the rules as it would alone. A batch covers only
// tables that some sum is likely to add, and the state walks to the next
// batch by steps where that is cheaper than starting afresh, so that all
// four results cost little more than the tables their sums need.
#include "classic/sweep.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "classic/classic_selection.hpp"
#include "classic/sweep_rules.hpp"
#include "exponent_vector.hpp"
#include "prime_tables.hpp"
#include "processor_features.hpp"
#include "table_family.hpp"

namespace quadrantial {

namespace {

using sweep_rules::estimate_log_probability;
using sweep_rules::estimator_for;
using sweep_rules::LANE_WORTH_FORESEEING;
using sweep_rules::likely_span;
using sweep_rules::log_estimator;
using sweep_rules::log_half_gap_above;
using sweep_rules::LOG_MARGIN;
using sweep_rules::nonzero_tables;
using sweep_rules::running_sum;
using sweep_rules::sums_for;
using sweep_rules::tail_sums;

// Every count of a classic table fits in 32 bits; the factorisations use them.
std::int32_t narrow(std::int64_t k) { return static_cast<std::int32_t>(k); }

// ---- the exponent changes from one table to the next -----------------------

// Calls visit(prime index, exponent) for each prime power in m, 1 <= m <
// PRIME_LIMIT, from the tables alone: no division.
template <typename Visit>
void for_each_prime_factor(std::int32_t m, Visit visit) {
  auto rest = static_cast<std::uint32_t>(m);
  while (rest > 1) {
    const std::uint32_t power = smallest_prime_power[rest];
    visit(std::int32_t{smallest_factor_index[rest]}, static_cast<std::int32_t>(power & 31U));
    rest = power >> 5;
  }
}

// Calls visit(prime index, change) for the exponent changes that turn table
// i into table i + 1: times (r1 - i)(c1 - i), divided by (i + 1)(i + 1 + shift).
template <typename Visit>
void for_each_step_change(const table_family& f, std::int64_t i, Visit visit) {
  const auto multiply = [&](std::int32_t j, std::int32_t e) { visit(j, e); };
  const auto divide = [&](std::int32_t j, std::int32_t e) { visit(j, -e); };
  for_each_prime_factor(narrow(f.r1 - i), multiply);
  for_each_prime_factor(narrow(f.c1 - i), multiply);
  for_each_prime_factor(narrow(i + 1), divide);
  for_each_prime_factor(narrow(i + 1 + f.shift), divide);
}

double term_of(std::int32_t exponent, std::int32_t j) {
  return static_cast<double>(exponent) * prime_logs[j];
}

// ---- the lane layout -----------------------------------------------------
//
// A batch evaluates up to MAX_LANES consecutive tables, lane k holding table
// first + k. A prime whose exponent changes within the batch has a row: one
// exponent change and one term per lane, at lane_cell(row, lane). Every
// other prime has the same term in every lane, held once in terms.

constexpr std::int32_t MAX_LANES = 56;

// The most rows a batch of lanes tables can need. Its steps multiply and
// divide by four runs of lanes - 1 consecutive integers below PRIME_LIMIT.
// The primes below lanes number fewer than lanes; a larger prime divides at
// most one integer of a run, and an integer has at most k prime factors of
// at least lanes, where lanes^(k + 1) >= PRIME_LIMIT.
constexpr std::int32_t rows_needed(std::int32_t lanes) {
  std::int32_t large_factors = 0;
  for (std::int64_t power = lanes; power < PRIME_LIMIT; power *= lanes) {
    ++large_factors;
  }
  return (lanes - 1) + 4 * (lanes - 1) * large_factors;
}
constexpr std::int32_t MAX_ROWS = rows_needed(MAX_LANES);
constexpr std::size_t LANE_CELLS = std::size_t{MAX_ROWS} * MAX_LANES;

std::size_t lane_cell(std::int32_t row, std::int32_t lane) {
  return static_cast<std::size_t>(row) * MAX_LANES + static_cast<std::size_t>(lane);
}

// The working state of one sweep, made once per thread and reused, so that a
// call allocates nothing. Only the entries of the primes up to n are read,
// each after it is written, so the large arrays are left uninitialised: a
// small table touches few of their pages. A whole run of the program pays a
// page fault, several microseconds, for every page it first touches: the
// small members come first, on one page with the start of exponents, the row
// index is kept narrow and is cleared only as far as the largest n so far.
struct sweep_state {
  table_family family{};
  std::int32_t prime_count = 0;  // primes up to n; the others have exponent 0
  std::int64_t current = 0;      // the table that exponents describe
  bool described = false;        // false until exponents describe a table of family
  std::int32_t rows_cleared = 0;
  std::int32_t row_count = 0;
  std::array<std::int32_t, MAX_ROWS> changed;  // the prime of each row
  // One bit for each prime that has a row in the batch being built, so that
  // the rows come out in increasing order of prime without a sort; all 0
  // between batches.
  std::array<std::uint64_t, (PRIME_COUNT + 63) / 64> has_row{};
  exponent_vector exponents;
  std::array<double, PRIME_COUNT> terms;  // exponents[j] * prime_logs[j]
  // Row of each prime in the batch being built, plus one; 0 when it has none.
  // Only the entries below rows_cleared are meaningful (and all 0 between
  // batches).
  std::array<std::int16_t, PRIME_COUNT> row_plus_one;
  std::array<std::int8_t, LANE_CELLS> lane_changes;
  alignas(32) std::array<double, LANE_CELLS> lane_terms;
};

static_assert(MAX_ROWS <= std::numeric_limits<std::int16_t>::max());

// A step changes an exponent by at most the sum of its exponents in two
// integers below PRIME_LIMIT < 2^17.
static_assert(2 * 16 <= std::numeric_limits<std::int8_t>::max());

// The state of the first thread that asks for one lies in static storage:
// its pages cost nothing until they are touched, and a run of the program
// neither maps nor unmaps memory for it (all zeros, it is in the zero-filled
// segment). Every other thread's is allocated.
constinit sweep_state first_state{};
std::atomic<bool> first_state_taken{false};

// Owns a thread's state until the thread ends.
struct state_owner {
  sweep_state* state = nullptr;
  state_owner() = default;
  state_owner(const state_owner&) = delete;
  state_owner& operator=(const state_owner&) = delete;
  ~state_owner() {
    if (state != &first_state) {
      delete state;
    }
  }
};

sweep_state* new_state() noexcept {
  if (!first_state_taken.exchange(true, std::memory_order_relaxed)) {
    return &first_state;
  }
  return new (std::nothrow) sweep_state;
}

// This thread's state, set up for f; null only when it could not be made.
sweep_state* sweep_for(const table_family& f) noexcept {
  thread_local state_owner owner;
  if (owner.state == nullptr) {
    owner.state = new_state();
    if (owner.state == nullptr) {
      return nullptr;
    }
  }
  sweep_state& s = *owner.state;
  s.family = f;
  s.prime_count = prime_count_up_to(f.n);
  s.described = false;
  if (s.rows_cleared < s.prime_count) {
    std::fill(s.row_plus_one.begin() + s.rows_cleared, s.row_plus_one.begin() + s.prime_count,
              std::int16_t{0});
    s.rows_cleared = s.prime_count;
  }
  // The analyzer takes the thread_local owner for one that ends with the call.
  return &s;  // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

void refresh_term(sweep_state& s, std::int32_t j) {
  s.terms[static_cast<std::size_t>(j)] = term_of(s.exponents[static_cast<std::size_t>(j)], j);
}

// How far the state walks step by step to another table rather than build
// it from scratch: a step factorises four integers, a new start takes nine
// factorials and a term for each prime up to n, about as much as this many
// steps.
std::int64_t walk_limit(const sweep_state& s) { return 16 + s.prime_count / 16; }

// Makes the state describe table i: by steps from the table it describes
// when that is near, else from scratch. Both give the same exponents, and so
// the same terms.
void move_to(sweep_state& s, std::int64_t i) {
  if (s.described && s.current == i) {
    return;
  }
  const table_family& f = s.family;
  const auto apply = [&](std::int32_t j, std::int32_t change) {
    s.exponents[static_cast<std::size_t>(j)] += change;
    refresh_term(s, j);
  };
  if (s.described && std::abs(i - s.current) <= walk_limit(s)) {
    for (; s.current < i; ++s.current) {
      for_each_step_change(f, s.current, apply);
    }
    for (; s.current > i; --s.current) {
      for_each_step_change(f, s.current - 1,
                           [&](std::int32_t j, std::int32_t change) { apply(j, -change); });
    }
  } else {
    std::fill_n(s.exponents.begin(), s.prime_count, 0);
    add_hypergeometric(narrow(i), narrow(f.n), narrow(f.r1), narrow(f.c1), s.exponents);
    for (std::int32_t j = 0; j < s.prime_count; ++j) {
      refresh_term(s, j);
    }
  }
  s.current = i;
  s.described = true;
}

// S of the table the state describes, summed in the order of log_sum_of.
double current_log_sum(const sweep_state& s) {
  double sum = 0.0;
  for (std::int32_t j = 0; j < s.prime_count; ++j) {
    sum = sum + s.terms[static_cast<std::size_t>(j)];
  }
  return sum;
}

// Gives the prime j a row: no change yet in any lane, from its exponent at
// the first table of the batch.
std::int32_t row_for(sweep_state& s, std::int32_t j) {
  std::int16_t& row_plus_one = s.row_plus_one[static_cast<std::size_t>(j)];
  if (row_plus_one == 0) {
    const std::int32_t row = s.row_count++;
    s.changed[static_cast<std::size_t>(row)] = j;
    s.has_row[static_cast<std::size_t>(j) / 64] |= std::uint64_t{1} << (j % 64);
    std::fill_n(s.lane_changes.begin() + static_cast<std::ptrdiff_t>(lane_cell(row, 0)), MAX_LANES,
                0);
    row_plus_one = static_cast<std::int16_t>(row + 1);
  }
  return row_plus_one - 1;
}

// Lists the primes that have rows in increasing order, in changed, and
// clears has_row.
void put_rows_in_prime_order(sweep_state& s) {
  std::size_t row = 0;
  const auto words = static_cast<std::size_t>(s.prime_count + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = s.has_row[w]; bits != 0; bits &= bits - 1) {
      s.changed[row++] = static_cast<std::int32_t>(64 * w) + std::countr_zero(bits);
    }
    s.has_row[w] = 0;
  }
}

// Builds the rows of the batch of count tables from s.current (count <=
// Lanes), rows in increasing order of prime, and leaves exponents at the last
// table of the batch.
template <std::int32_t Lanes>
void build_rows(sweep_state& s, std::int32_t count) {
  s.row_count = 0;
  // First the change of each step in its own lane, k for the step from
  // table first + k - 1 to first + k; the running sums below turn them into
  // each lane's exponent.
  for (std::int32_t k = 1; k < count; ++k) {
    for_each_step_change(s.family, s.current + k - 1, [&](std::int32_t j, std::int32_t change) {
      std::int8_t& cell = s.lane_changes[lane_cell(row_for(s, j), k)];
      cell = static_cast<std::int8_t>(cell + change);
    });
  }
  // The accumulation walks the primes in order, so the rows must be too.
  put_rows_in_prime_order(s);
  for (std::int32_t row = 0; row < s.row_count; ++row) {
    const std::int32_t j = s.changed[static_cast<std::size_t>(row)];
    const std::int32_t built_row = s.row_plus_one[static_cast<std::size_t>(j)] - 1;
    std::int32_t& exponent = s.exponents[static_cast<std::size_t>(j)];
    for (std::int32_t lane = 0; lane < Lanes; ++lane) {
      if (lane < count) {
        exponent += s.lane_changes[lane_cell(built_row, lane)];
      }
      s.lane_terms[lane_cell(row, lane)] = term_of(exponent, j);
    }
  }
}

// Clears the rows and brings terms to the last table of the batch.
void retire_rows(sweep_state& s) {
  for (std::int32_t row = 0; row < s.row_count; ++row) {
    const std::int32_t j = s.changed[static_cast<std::size_t>(row)];
    s.row_plus_one[static_cast<std::size_t>(j)] = 0;
    refresh_term(s, j);
  }
  s.row_count = 0;
}

// The evaluation pass of all lanes at once: sums[k] = S of lane k, adding the
// terms prime by prime in increasing order, as log_sum_of does (the primes
// above n add exactly +0.0 there, which changes nothing).
using two_doubles = double __attribute__((vector_size(16)));

template <std::int32_t Lanes, typename LaneVector>
inline __attribute__((always_inline)) void accumulate_lanes(const sweep_state& s, double* sums) {
  constexpr std::size_t PER_VECTOR = sizeof(LaneVector) / sizeof(double);
  constexpr std::size_t VECTORS = static_cast<std::size_t>(Lanes) / PER_VECTOR;
  LaneVector acc[VECTORS] = {};
  const double* terms = s.terms.data();
  std::int32_t j = 0;
  for (std::int32_t row = 0;; ++row) {
    const std::int32_t end =
        (row < s.row_count) ? s.changed[static_cast<std::size_t>(row)] : s.prime_count;
    for (; j < end; ++j) {
      LaneVector t;
      for (std::size_t k = 0; k < PER_VECTOR; ++k) {
        t[k] = terms[j];
      }
      for (std::size_t v = 0; v < VECTORS; ++v) {
        acc[v] = acc[v] + t;
      }
    }
    if (row == s.row_count) {
      break;
    }
    const double* cells = s.lane_terms.data() + lane_cell(row, 0);
    for (std::size_t v = 0; v < VECTORS; ++v) {
      LaneVector x;
      std::memcpy(&x, cells + PER_VECTOR * v, sizeof x);
      acc[v] = acc[v] + x;
    }
    ++j;
  }
  std::memcpy(sums, acc, sizeof acc);
}

// Lane layouts: how many tables side by side, and the pass that sums them.
struct portable_lanes {
  static constexpr std::int32_t LANES = 16;  // eight SSE2 registers, enough to hide the latency
  static void accumulate(const sweep_state& s, double* sums) {
    accumulate_lanes<LANES, two_doubles>(s, sums);
  }
};

#if defined(__x86_64__) || defined(__i386__)
#define QUADRANTIAL_HAS_FMA_LANES 1
// Fourteen AVX registers of four lanes: six summed by the adders and eight
// by the fused multiply-adders, as fma(term, 1.0, sum), which rounds exactly
// as term + sum does (the product by 1.0 is exact). Enough registers in
// flight to cover the latency of both units, one broadcast load per prime.
struct fma_lanes {
  static constexpr std::int32_t LANES = 56;
  static constexpr std::size_t ADDED = 6;
  static constexpr std::size_t FUSED = 8;

  __attribute__((target("avx2,fma"))) static void accumulate(const sweep_state& s, double* sums) {
    __m256d acc[ADDED + FUSED];
    // Unrolled early, so that every lane vector stays in a register.
#pragma GCC unroll 16
    for (__m256d& x : acc) {
      x = _mm256_setzero_pd();
    }
    const __m256d one = _mm256_set1_pd(1.0);
    const double* terms = s.terms.data();
    const std::int32_t rows = s.row_count;
    std::int32_t j = 0;
    for (std::int32_t row = 0; row <= rows; ++row) {
      const std::int32_t end =
          (row < rows) ? s.changed[static_cast<std::size_t>(row)] : s.prime_count;
      for (; j < end; ++j) {
        const __m256d t = _mm256_broadcast_sd(terms + j);
#pragma GCC unroll 16
        for (std::size_t v = 0; v < ADDED + FUSED; ++v) {
          acc[v] = (v < ADDED) ? _mm256_add_pd(acc[v], t) : _mm256_fmadd_pd(t, one, acc[v]);
        }
      }
      if (row < rows) {
        const double* cells = s.lane_terms.data() + lane_cell(row, 0);
#pragma GCC unroll 16
        for (std::size_t v = 0; v < ADDED + FUSED; ++v) {
          const __m256d x = _mm256_loadu_pd(cells + 4 * v);
          acc[v] = (v < ADDED) ? _mm256_add_pd(acc[v], x) : _mm256_fmadd_pd(x, one, acc[v]);
        }
        ++j;
      }
    }
#pragma GCC unroll 16
    for (std::size_t v = 0; v < ADDED + FUSED; ++v) {
      _mm256_storeu_pd(sums + 4 * v, acc[v]);
    }
  }
};
static_assert(4 * (fma_lanes::ADDED + fma_lanes::FUSED) == std::size_t{fma_lanes::LANES});
static_assert(fma_lanes::LANES <= MAX_LANES);

#endif

static_assert(portable_lanes::LANES <= MAX_LANES && rows_needed(portable_lanes::LANES) <= MAX_ROWS);

// Evaluates the log sums of tables s.current ... s.current + count - 1
// (count <= Layout::LANES) and leaves the state at the last of them.
template <typename Layout>
void evaluate_batch(sweep_state& s, std::int32_t count, double* sums) {
  build_rows<Layout::LANES>(s, count);
  Layout::accumulate(s, sums);
  retire_rows(s);
  s.current += count - 1;
}

// The next batch: from the first table that some sum still needs, as far as
// the likely spans of the sums join without a gap; empty when no sum needs a
// table. Stops the sums that the half-gap rule ends.
template <typename Layout>
cell_interval next_batch(const log_estimator& e, std::int64_t peak, std::int64_t i,
                         std::int32_t prime_count, tail_sums& sums) {
  std::array<cell_interval, std::tuple_size_v<tail_sums>> spans{};
  std::size_t span_count = 0;
  for (running_sum& r : sums) {
    const std::optional<std::int64_t> own = r.next_table(i);
    if (own && *own >= peak &&
        estimate_log_probability(e, *own) + LOG_MARGIN < log_half_gap_above(r.sum.low)) {
      r.stopped = true;
    } else if (own) {
      spans[span_count++] = likely_span(r, e, peak, *own, Layout::LANES, prime_count);
    }
  }
  if (span_count == 0) {
    return {1, 0};
  }
  std::sort(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(span_count),
            [](const cell_interval& x, const cell_interval& y) { return x.first < y.first; });
  // Where lanes are cheap, a batch fills its lanes across a gap rather than
  // end and start again.
  const std::int64_t joins_before = prime_count < LANE_WORTH_FORESEEING
                                        ? spans[0].first + Layout::LANES
                                        : std::numeric_limits<std::int64_t>::min();
  cell_interval batch = spans[0];
  for (std::size_t k = 1;
       k < span_count && (spans[k].first <= batch.last + 1 || spans[k].first < joins_before); ++k) {
    batch.last = std::max(batch.last, spans[k].last);
  }
  batch.last = std::min(batch.last, batch.first + Layout::LANES - 1);
  return batch;
}

template <typename Layout>
void add_probabilities(sweep_state& s, const log_estimator& e, std::int64_t peak,
                       const two_tail_rule& rule, tail_sums& sums) {
  std::array<double, static_cast<std::size_t>(Layout::LANES)> log_sums{};
  for (std::int64_t i = std::numeric_limits<std::int64_t>::min();;) {
    const cell_interval batch = next_batch<Layout>(e, peak, i, s.prime_count, sums);
    if (batch.empty()) {
      return;
    }
    i = batch.first;
    move_to(s, i);
    const auto count = narrow(batch.last - batch.first + 1);
    evaluate_batch<Layout>(s, count, log_sums.data());
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int64_t table = i + k;
      const double table_sum = log_sums[static_cast<std::size_t>(k)];
      double p = -1.0;  // pow(E, S), formed once the first sum selects the table
      for (running_sum& r : sums) {
        if (!r.adds(table) || (r.by_two_tail_rule && !counts_in_two_tail(rule, table, table_sum))) {
          continue;
        }
        if (p < 0.0) {
          p = std::pow(euler_base(), table_sum);
        }
        r.sum.low = r.sum.low + p;
        r.sum.high = r.sum.high + p;
      }
    }
    i += count;
  }
}

// The tails and the two-tailed P-value that wanted names, first with the
// negligible starts left out and, for the sums that this leaves unsettled,
// again with every table.
template <typename Layout>
void add_tail_sums(sweep_state& s, const log_estimator& e, double observed_sum,
                   classic_kinds wanted, classic_results& results) {
  const table_family& f = e.family;
  const std::int64_t peak = peak_of(f);
  const cell_interval nonzero = nonzero_tables(e, peak);
  const two_tail_rule rule = two_tail_rule_for(f, observed_sum);
  const std::array<double*, 3> result_of_sum{&results.lower, &results.upper, &results.two_tail};
  for (bool skip : {true, false}) {
    tail_sums sums = sums_for(e, peak, nonzero, observed_sum, wanted, skip);
    add_probabilities<Layout>(s, e, peak, rule, sums);
    const std::array<bool*, 3> wanted_of_sum{&wanted.lower, &wanted.upper, &wanted.two_tail};
    for (std::size_t k = 0; k < sums.size(); ++k) {
      if (*wanted_of_sum[k]) {
        *result_of_sum[k] = sums[k].sum.low;
        *wanted_of_sum[k] = !sums[k].sum.settled();  // wanted again, without skipping
      }
    }
    if (!wanted.any()) {
      return;
    }
  }
}

template <typename Layout>
std::optional<classic_results> sweep_results(std::int32_t a, std::int32_t b, std::int32_t c,
                                             std::int32_t d, classic_kinds wanted) {
  const table_family family = family_of(a, b, c, d);
  sweep_state* const state = sweep_for(family);
  if (state == nullptr) {
    return std::nullopt;
  }
  sweep_state& s = *state;
  classic_results results;
  double observed_sum = 0.0;
  if (wanted.point || wanted.two_tail) {
    move_to(s, a);
    observed_sum = current_log_sum(s);
    if (wanted.point) {
      results.point = std::pow(euler_base(), observed_sum);
    }
  }
  wanted.point = false;
  if (wanted.any()) {
    add_tail_sums<Layout>(s, estimator_for(family), observed_sum, wanted, results);
  }
  return results;
}

}  // namespace

std::optional<classic_results> exact_test_by_sweep(std::int32_t a, std::int32_t b, std::int32_t c,
                                                   std::int32_t d, classic_kinds wanted,
                                                   lane_set lanes) noexcept {
#ifdef QUADRANTIAL_HAS_FMA_LANES
  // Below about this grand total the wide batches cost more in tables beyond
  // the ends of a sum than they save in the additions.
  constexpr std::int64_t WIDE_LANES_FROM = 10000;
  const bool wide = lanes == lane_set::widest ||
                    (lanes == lane_set::by_size && std::int64_t{a} + b + c + d >= WIDE_LANES_FROM);
  if (wide && processor_has_avx2_fma()) {
    return sweep_results<fma_lanes>(a, b, c, d, wanted);
  }
#endif
  (void)lanes;
  return sweep_results<portable_lanes>(a, b, c, d, wanted);
}

std::vector<lane_layout> lane_layouts() {
  std::vector<lane_layout> layouts = {
      {"16 portable lanes (SSE2 on x86-64)", lane_set::portable, true}};
#ifdef QUADRANTIAL_HAS_FMA_LANES
  layouts.push_back({"56 lanes of AVX2 and FMA", lane_set::widest, processor_has_avx2_fma()});
#endif
  return layouts;
}

}  // namespace quadrantial
