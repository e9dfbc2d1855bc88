// The sweep beside the plain enumeration that defines its results, one
// classic column beside all four on random tables, and the adder peak that
// bounds how fast any bit-identical evaluation can be.
//
//   build/bench/quadrantial_bench --benchmark_filter=...   (any Google Benchmark flag)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "classic/classic_test.hpp"
#include "classic/enumeration.hpp"
#include "classic/sweep.hpp"
#include "quadrantial/exact_test.hpp"

namespace {

using namespace quadrantial;

struct bench_table {
  const char* name;
  std::int32_t a, b, c, d;
  p_value_kind kind;
};

constexpr p_value_kind LOWER = p_value_kind::lower;
constexpr p_value_kind UPPER = p_value_kind::upper;
constexpr p_value_kind TWO_TAIL = p_value_kind::two_tail;

// The worst tables at the largest grand total in every mode, and smaller ones.
constexpr bench_table tables[] = {
    {"balanced_99999_two_tail", 25000, 25000, 25000, 24999, TWO_TAIL},
    {"near_balanced_99999_two_tail", 25002, 24994, 24998, 25005, TWO_TAIL},
    {"half_99999_lower_tail", 50000, 0, 0, 49999, LOWER},
    {"half_99999_upper_tail", 1, 49999, 49999, 0, UPPER},
    {"balanced_99999_lower_tail", 25000, 25000, 25000, 24999, LOWER},
    {"extreme_99999_two_tail", 100, 49900, 49900, 99, TWO_TAIL},
    {"middle_3000_two_tail", 700, 800, 760, 740, TWO_TAIL},
    {"small_69_two_tail", 4, 50, 5, 10, TWO_TAIL},
};

void enumeration(benchmark::State& state, bench_table t) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(enumerate_all_results(t.a, t.b, t.c, t.d));
  }
}

void sweep(benchmark::State& state, bench_table t, lane_set lanes) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(
        exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::only(t.kind), lanes));
  }
}

// All four classic results in one sweep, beside one result alone (sweep/).
void sweep_all_four(benchmark::State& state, bench_table t) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::all()));
  }
}

// Seeded random tables with grand totals from 200 to 2000, two-tailed; the
// time is per table.
void random_small_tables(benchmark::State& state) {
  std::mt19937_64 random(20261222);
  std::vector<bench_table> sample;
  for (int k = 0; k < 1000; ++k) {
    const auto n = static_cast<std::int32_t>(200 + random() % 1801);
    const auto r1 = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(n + 1));
    const auto c1 = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(n + 1));
    const std::int32_t low = std::max(0, r1 + c1 - n);
    const std::int32_t high = std::min(r1, c1);
    const auto a =
        low + static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(high - low + 1));
    sample.push_back({"", a, r1 - a, c1 - a, n - r1 - c1 + a, TWO_TAIL});
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const bench_table& t : sample) {
      benchmark::DoNotOptimize(
          exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::only(TWO_TAIL)));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample.size()));
}

// Seeded random tables as bench/batch_generate.py writes them: a grand total
// uniform on 0 ... largest_total, split by three uniform cut points.
std::vector<bench_table> random_split_tables(std::int32_t largest_total, int count) {
  std::mt19937_64 random(20261226);
  const auto uniform = [&](std::int32_t high) {
    return static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(high + 1));
  };
  std::vector<bench_table> sample;
  for (int k = 0; k < count; ++k) {
    const std::int32_t n = uniform(largest_total);
    std::array<std::int32_t, 3> cuts = {uniform(n), uniform(n), uniform(n)};
    std::sort(cuts.begin(), cuts.end());
    sample.push_back({"", cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1], n - cuts[2], UPPER});
  }
  return sample;
}

// The classic entry on those tables, for the kinds wanted: one column beside
// all four (classic_columns/...); the time is per table.
void classic_columns(benchmark::State& state, std::int32_t largest_total, classic_kinds wanted) {
  const std::vector<bench_table> sample =
      random_split_tables(largest_total, largest_total <= 1000 ? 20000 : 2000);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const bench_table& t : sample) {
      benchmark::DoNotOptimize(classic_test(t.a, t.b, t.c, t.d, wanted));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample.size()));
}

// Separately rounded double additions per second on one core: independent
// chains of vector additions, as many as hide the latency. The floor of a
// table is (tables that can change its result) x (primes up to n) / this.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2")))
#endif
void adder_peak(benchmark::State& state) {
  using four_doubles = double __attribute__((vector_size(32)));
  constexpr int CHAINS = 12;
  constexpr std::int64_t STEPS = 1 << 16;
  four_doubles step = {1e-3, 1e-3, 1e-3, 1e-3};
  benchmark::DoNotOptimize(step);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    four_doubles chains[CHAINS];
    for (int c = 0; c < CHAINS; ++c) {
      const double start = c;  // distinct chains, which no compiler can merge
      chains[c] = four_doubles{start, start, start, start};
    }
    for (std::int64_t k = 0; k < STEPS; ++k) {
      for (four_doubles& chain : chains) {
        chain = chain + step;
      }
    }
    double total = 0.0;
    for (const four_doubles& chain : chains) {
      total = total + chain[0] + chain[1] + chain[2] + chain[3];
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * STEPS * CHAINS * 4);
}

const bool registered = [] {
  for (const bench_table& t : tables) {
    const std::string name = t.name;
    benchmark::RegisterBenchmark(("enumeration/" + name).c_str(), enumeration, t)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("sweep_portable/" + name).c_str(), sweep, t, lane_set::portable)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("sweep_widest/" + name).c_str(), sweep, t, lane_set::widest)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("sweep/" + name).c_str(), sweep, t, lane_set::by_size)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("sweep_all_four/" + name).c_str(), sweep_all_four, t)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("sweep/random_200_to_2000_two_tail", random_small_tables)
      ->Unit(benchmark::kMicrosecond);
  const std::pair<const char*, classic_kinds> columns[] = {
      {"point", classic_kinds::only(p_value_kind::point)},
      {"lower", classic_kinds::only(LOWER)},
      {"upper", classic_kinds::only(UPPER)},
      {"two_tail", classic_kinds::only(TWO_TAIL)},
      {"all_four", classic_kinds::all()},
  };
  for (const std::int32_t largest_total : {100, 1000, 10000, 99999}) {
    for (const auto& [name, wanted] : columns) {
      benchmark::RegisterBenchmark(
          ("classic_columns/n_to_" + std::to_string(largest_total) + "/" + name).c_str(),
          classic_columns, largest_total, wanted)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("adder_peak", adder_peak)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
