// The cost of ln k! in double-double (log_factorial) and in plain doubles
// (fast_log_factorial), below and above the tabulated range, of ln P(a) in
// double-double (log_probability), with the processor's fused multiply-adds
// and lanes and by the portable splitting, beside nine log_factorial terms, and of the far
// tail's boundary search beside the bisection on double-double ln P that it
// replaced, on tables far out in a tail. Not run in CI.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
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

// Seeded families of grand total below 2^bits (cuts uniform) and a table of
// each, for ln P(a) from the nine-term sum beside the same nine terms taken
// one by one from log_factorial (the form that the sum replaced).
struct family_and_table {
  table_family family;
  std::int64_t table;
};

std::vector<family_and_table> seeded_tables(int bits) {
  std::mt19937_64 random(20261226);
  std::vector<family_and_table> tables(1024);
  for (family_and_table& t : tables) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(random() >> (64 - bits));
    std::int64_t cuts[3];
    for (std::int64_t& cut : cuts) {
      cut = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 1));
    }
    std::sort(cuts, cuts + 3);
    t.family = family_of(cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1], n - cuts[2]);
    t.table = t.family.observed;
  }
  return tables;
}

double_double log_probability_by_log_factorials(const table_family& f, std::int64_t i) {
  const table_cells t = cells_of(f, i);
  const double_double constant = (log_factorial(f.r1) + log_factorial(f.n - f.r1)) +
                                 (log_factorial(f.c1) + log_factorial(f.n - f.c1)) -
                                 log_factorial(f.n);
  return constant -
         ((log_factorial(t.a) + log_factorial(t.b)) + (log_factorial(t.c) + log_factorial(t.d)));
}

template <typename LogProbability>
void each_table(benchmark::State& state, LogProbability log_probability_of) {
  const auto bits = static_cast<int>(state.range(0));
  const std::vector<family_and_table> tables = seeded_tables(bits);
  state.SetLabel("n < 2^" + std::to_string(bits));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const family_and_table& t : tables) {
      benchmark::DoNotOptimize(log_probability_of(t.family, t.table));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tables.size()));
}

void nine_term_log_probability(benchmark::State& state) {
  each_table(state, [](const table_family& f, std::int64_t i) { return log_probability(f, i); });
}
// The same by the portable splitting, as on processors without fused
// multiply-adds.
void nine_term_log_probability_portable(benchmark::State& state) {
  each_table(state, [](const table_family& f, std::int64_t i) {
    const double_double constant = log_probability_constant(f, product_arithmetic::portable);
    return log_probability(f, i, constant, product_arithmetic::portable);
  });
}
void log_probability_from_log_factorials(benchmark::State& state) {
  each_table(state, log_probability_by_log_factorials);
}
BENCHMARK(nine_term_log_probability)->Arg(17)->Arg(24)->Arg(32)->Arg(35);
BENCHMARK(nine_term_log_probability_portable)->Arg(17)->Arg(24)->Arg(32)->Arg(35);
BENCHMARK(log_probability_from_log_factorials)->Arg(17)->Arg(24)->Arg(32)->Arg(35);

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
