// The odds-ratio statistics beside one accurate P-value computation of the
// same table: the estimate with its two-sided 95% interval against
// accurate_p_values_of (all P-values and mid-P values), on named tables and
// on seeded random tables, small or skewed (the mean and largest ratio of the
// two costs); and the P-values against a hypothesised odds ratio of 2 on the
// named tables. Not run in CI.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "accurate/accurate_method.hpp"
#include "statistics/noncentral_p_values.hpp"
#include "statistics/statistics.hpp"
#include "table_family.hpp"

namespace {

struct bench_table {
  const char* name;
  std::int64_t a, b, c, d;
};

const bench_table TABLES[] = {
    {"tea 3 1 1 3", 3, 1, 1, 3},
    {"n=1e3 balanced", 260, 240, 245, 255},
    {"n=653 tail", 174, 120, 357, 2},
    {"n=539 near the end", 30, 7, 2, 500},
    {"n=27", 3, 1, 15, 8},
    {"zero cells 0 10 100 1000", 0, 10, 100, 1000},
    {"tiny margins 1 0 0 1000", 1, 0, 0, 1000},
    {"n=8050 balanced", 2000, 2100, 1900, 2050},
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

// All P-values against a hypothesised odds ratio of 2 (the noncentral walks),
// beside accurate_p_values at 1.
void noncentral_p_values(benchmark::State& state) {
  const bench_table& t = TABLES[state.range(0)];
  state.SetLabel(t.name);
  const auto family = quadrantial::family_of(t.a, t.b, t.c, t.d);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(quadrantial::noncentral_p_values_of(family, 2.0));
  }
}

// The cheapest of several timings of repeated calls, in seconds a call.
template <typename Call>
double seconds_per_call(Call&& call) {
  constexpr int REPEATS = 64;
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < REPEATS; ++k) {
      benchmark::DoNotOptimize(call());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / REPEATS);
  }
  return best;
}

// Each family timed both ways: the counters are the mean and the largest
// cost ratio, the label the table of the largest.
void report_cost_ratios(benchmark::State& state,
                        const std::vector<quadrantial::table_family>& families) {
  double sum = 0.0;
  double largest = 0.0;
  quadrantial::table_cells worst{};
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    sum = 0.0;
    largest = 0.0;
    for (const auto& f : families) {
      const double statistics = seconds_per_call([&] {
        return quadrantial::odds_ratio_statistics_of(f, {.estimate = true, .interval = true});
      });
      const double p_values =
          seconds_per_call([&] { return quadrantial::accurate_p_values_of(f); });
      sum += statistics / p_values;
      if (statistics / p_values > largest) {
        largest = statistics / p_values;
        worst = quadrantial::cells_of(f, f.observed);
      }
    }
  }
  state.SetLabel("largest at " + std::to_string(worst.a) + " " + std::to_string(worst.b) + " " +
                 std::to_string(worst.c) + " " + std::to_string(worst.d));
  state.counters["mean_ratio"] = sum / static_cast<double>(families.size());
  state.counters["max_ratio"] = largest;
}

bool has_empty_margin(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return a + b == 0 || c + d == 0 || a + c == 0 || b + d == 0;
}

// 1000 seeded tables of grand total at most n (no empty margin).
void random_small_tables(benchmark::State& state) {
  const auto limit = static_cast<std::int64_t>(state.range(0));
  std::mt19937_64 random(20261222U + static_cast<std::uint64_t>(limit));
  std::vector<quadrantial::table_family> families;
  while (families.size() < 1000) {
    std::uniform_int_distribution<std::int64_t> total(2, limit);
    const std::int64_t n = total(random);
    std::uniform_int_distribution<std::int64_t> cut(0, n);
    std::array<std::int64_t, 3> cuts{cut(random), cut(random), cut(random)};
    std::sort(cuts.begin(), cuts.end());
    const std::int64_t a = cuts[0];
    const std::int64_t b = cuts[1] - cuts[0];
    const std::int64_t c = cuts[2] - cuts[1];
    const std::int64_t d = n - cuts[2];
    if (!has_empty_margin(a, b, c, d)) {
      families.push_back(quadrantial::family_of(a, b, c, d));
    }
  }
  report_cost_ratios(state, families);
}

// 1000 seeded skewed tables of grand total at most n: a row total of 1 to 20
// (so zero cells are common), the other row split at random, the cells in a
// random order.
void random_skewed_tables(benchmark::State& state) {
  const auto limit = static_cast<std::int64_t>(state.range(0));
  std::mt19937_64 random(20261223U + static_cast<std::uint64_t>(limit));
  std::vector<quadrantial::table_family> families;
  while (families.size() < 1000) {
    std::uniform_int_distribution<std::int64_t> small_total(1, 20);
    const std::int64_t r1 = small_total(random);
    std::uniform_int_distribution<std::int64_t> rest_total(1, limit - r1);
    const std::int64_t r2 = rest_total(random);
    std::array<std::int64_t, 4> cells{};
    cells[0] = std::uniform_int_distribution<std::int64_t>(0, r1)(random);
    cells[1] = r1 - cells[0];
    cells[2] = std::uniform_int_distribution<std::int64_t>(0, r2)(random);
    cells[3] = r2 - cells[2];
    std::shuffle(cells.begin(), cells.end(), random);
    if (!has_empty_margin(cells[0], cells[1], cells[2], cells[3])) {
      families.push_back(quadrantial::family_of(cells[0], cells[1], cells[2], cells[3]));
    }
  }
  report_cost_ratios(state, families);
}

// 300 seeded large tables observed far out in a tail, where the P-value is
// cheapest beside the statistics: grand totals from 10^4 to 8 10^9, a row
// total of 0.1% to 50% of them, a column total of 2% to 50%, and a from 1 to
// 5000 standard deviations above its mean (or at the end of the support).
void random_far_tail_tables(benchmark::State& state) {
  std::mt19937_64 random(20261224U);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<quadrantial::table_family> families;
  while (families.size() < 300) {
    const double n = std::pow(10.0, 4.0 + 5.9 * unit(random));
    const double row = std::pow(10.0, -3.0 * unit(random)) / 2.0;
    const double column = 0.02 + 0.48 * unit(random);
    const double distance = std::pow(10.0, 3.7 * unit(random));
    const auto total = static_cast<std::int64_t>(n);
    const auto r1 = std::max<std::int64_t>(1, static_cast<std::int64_t>(n * row));
    const auto c1 = std::max<std::int64_t>(1, static_cast<std::int64_t>(n * column));
    const double mean = static_cast<double>(r1) * static_cast<double>(c1) / n;
    const double sd =
        std::sqrt(mean * (1.0 - static_cast<double>(r1) / n) * (1.0 - static_cast<double>(c1) / n));
    const std::int64_t a = std::min({static_cast<std::int64_t>(mean + distance * sd), r1, c1});
    const std::int64_t b = r1 - a;
    const std::int64_t c = c1 - a;
    const std::int64_t d = total - r1 - c1 + a;
    if (d >= 0 && std::max({a, b, c, d}) <= 2147483647 && !has_empty_margin(a, b, c, d)) {
      families.push_back(quadrantial::family_of(a, b, c, d));
    }
  }
  report_cost_ratios(state, families);
}

BENCHMARK(random_small_tables)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(random_skewed_tables)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(4000000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(random_far_tail_tables)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(odds_ratio_statistics)->DenseRange(0, 14)->Unit(benchmark::kMicrosecond);
BENCHMARK(accurate_p_values)->DenseRange(0, 14)->Unit(benchmark::kMicrosecond);
BENCHMARK(noncentral_p_values)->DenseRange(0, 14)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
