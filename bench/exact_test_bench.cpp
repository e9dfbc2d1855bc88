// The sweep beside the plain enumeration that defines its results.
//
//   build/bench/quadrantial_bench --benchmark_filter=...   (any Google Benchmark flag)
#include <benchmark/benchmark.h>

#include <cstdint>

#include "enumeration.hpp"
#include "sweep.hpp"

namespace {

using namespace quadrantial;

struct bench_table {
  const char* name;
  std::int32_t a, b, c, d, mode;
};

constexpr bench_table tables[] = {
    {"balanced_99999_two_tail", 25000, 25000, 25000, 24999, 3},
    {"extreme_99999_two_tail", 100, 49900, 49900, 99, 3},
    {"middle_3000_two_tail", 700, 800, 760, 740, 3},
    {"small_69_two_tail", 4, 50, 5, 10, 3},
    {"balanced_99999_lower_tail", 25000, 25000, 25000, 24999, 1},
};

void enumeration(benchmark::State& state, bench_table t) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(exact_test_by_enumeration(t.a, t.b, t.c, t.d, t.mode));
  }
}

void sweep(benchmark::State& state, bench_table t, lane_set lanes) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(exact_test_by_sweep(t.a, t.b, t.c, t.d, t.mode, lanes));
  }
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
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
