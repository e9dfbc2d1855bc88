// The cost of ln k! in double-double (log_factorial) and in plain doubles
// (fast_log_factorial), below and above the tabulated range, and of the far
// tail's boundary search beside the bisection on double-double ln P that it
// replaced, on tables far out in a tail. Not run in CI.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "accurate/accurate_method.hpp"
#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "prime_tables.hpp"
#include "table_family.hpp"

namespace {

using namespace quadrantial;

// Seeded arguments: uniform below the table's size, or spread evenly in
// log k from there up to 2^35.
std::vector<std::int64_t> arguments(bool tabulated) {
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> exponent(std::log(8192.0), 35.0 * std::log(2.0));
  std::vector<std::int64_t> ks(4096);
  for (std::int64_t& k : ks) {
    k = tabulated ? static_cast<std::int64_t>(random() % LOG_FACTORIAL_TABLE_SIZE)
                  : static_cast<std::int64_t>(std::exp(exponent(random)));
  }
  return ks;
}

template <typename LogFactorial>
void each_argument(benchmark::State& state, LogFactorial log_factorial_of) {
  const std::vector<std::int64_t> ks = arguments(state.range(0) == 0);
  state.SetLabel(state.range(0) == 0 ? "k < 8192" : "8192 <= k < 2^35");
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const std::int64_t k : ks) {
      benchmark::DoNotOptimize(log_factorial_of(k));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ks.size()));
}

void double_double_log_factorial(benchmark::State& state) {
  each_argument(state, [](std::int64_t k) { return log_factorial(k); });
}
void double_log_factorial(benchmark::State& state) {
  each_argument(state, [](std::int64_t k) { return fast_log_factorial(k); });
}
BENCHMARK(double_double_log_factorial)->Arg(0)->Arg(1);
BENCHMARK(double_log_factorial)->Arg(0)->Arg(1);

struct far_table {
  const char* name;
  std::int64_t a, b, c, d;
};

const far_table FAR_TABLES[] = {
    {"n=2e4 skewed, tail", 400, 1600, 1600, 16400},
    {"n=1e7 skewed, tail", 200000, 800000, 800000, 8200000},
    {"n=1.3e7 tail, 36 sd", 1505433, 5655383, 1201560, 4292502},
    {"n=5.6e7 tail, 40 sd", 20933841, 13347138, 12969301, 8456874},
    {"n=6.9e9 far tail", 2147483645, 2147483645, 1245945595, 280251410},
};

// The bisection that the search replaced: about log2(side) evaluations of
// double-double ln P.
std::int64_t boundary_by_bisection(const table_family& f) {
  const std::int64_t peak = peak_of(f);
  const int away = (f.observed > peak) ? -1 : 1;
  const std::int64_t end = (away > 0) ? f.support.last : f.support.first;
  const double_double constant = log_probability_constant(f);
  const double_double log_observed = log_probability(f, f.observed, constant);
  const auto no_more_probable = [&](std::int64_t k) {
    const std::int64_t i = peak + away * k;
    const double difference = (log_probability(f, i, constant) - log_observed).hi;
    if (std::fabs(difference) > 0x1p-50) {
      return difference < 0;
    }
    return compare_probabilities_exactly(f, i, f.observed) <= 0;
  };
  return peak + away * first_index_where(1, (end - peak) * away + 1, no_more_probable);
}

template <typename Search>
void far_boundary(benchmark::State& state, Search search) {
  const far_table& t = FAR_TABLES[state.range(0)];
  state.SetLabel(t.name);
  const table_family f = family_of(t.a, t.b, t.c, t.d);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    benchmark::DoNotOptimize(search(f));
  }
}

void boundary_search(benchmark::State& state) {
  far_boundary(state, [](const table_family& f) { return first_no_more_probable_across(f); });
}
void boundary_bisection(benchmark::State& state) { far_boundary(state, boundary_by_bisection); }
BENCHMARK(boundary_search)->DenseRange(0, 4);
BENCHMARK(boundary_bisection)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
