// The odds-ratio statistics beside one accurate P-value computation of the
// same table: the estimate with its two-sided 95% interval against
// accurate_p_values_of (all P-values and mid-P values). Not run in CI.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "accurate_method.hpp"
#include "statistics.hpp"
#include "table_family.hpp"

namespace {

struct bench_table {
  const char* name;
  std::int64_t a, b, c, d;
};

const bench_table TABLES[] = {
    {"tea 3 1 1 3", 3, 1, 1, 3},
    {"n=1e3 balanced", 260, 240, 245, 255},
    {"n=1e5 skewed", 30000, 20000, 10000, 40000},
    {"n=1e9 balanced", 250030000, 249970000, 250000000, 250000000},
    {"n=8.6e9 balanced", 2147483647, 2147483000, 2147483600, 2147483647},
    {"n=6.9e9 far tail", 2147483645, 2147483645, 1245945595, 280251410},
    {"n=5.6e7 tail, 40 sd", 20933841, 13347138, 12969301, 8456874},
    {"n=1.3e7 tail, 36 sd", 1505433, 5655383, 1201560, 4292502},
    {"n=2.3e8 tail, 21 sd", 12901917, 11537085, 108886382, 96492374},
};

void odds_ratio_statistics(benchmark::State& state) {
  const bench_table& t = TABLES[state.range(0)];
  state.SetLabel(t.name);
  const auto family = quadrantial::family_of(t.a, t.b, t.c, t.d);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(
        quadrantial::odds_ratio_statistics_of(family, {.estimate = true, .interval = true}));
  }
}

void accurate_p_values(benchmark::State& state) {
  const bench_table& t = TABLES[state.range(0)];
  state.SetLabel(t.name);
  const auto family = quadrantial::family_of(t.a, t.b, t.c, t.d);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(quadrantial::accurate_p_values_of(family));
  }
}

BENCHMARK(odds_ratio_statistics)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(accurate_p_values)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
