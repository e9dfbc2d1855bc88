// Writing P-values as text beside computing them: the four P-values of a
// table written at six to seventeen digits, the values below the double
// range, and fisher_test itself on the same tables for scale.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace {

using quadrantial::fisher_result;
using quadrantial::p_value_kind;

constexpr p_value_kind FOUR_KINDS[] = {p_value_kind::point, p_value_kind::lower,
                                       p_value_kind::upper, p_value_kind::two_tail};

struct table {
  std::int32_t a, b, c, d;
};

// Random tables whose counts lie in 0 ... largest.
std::vector<table> random_tables(std::int32_t largest, std::size_t count) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> cell(0, largest);
  std::vector<table> tables(count);
  for (table& t : tables) {
    t = {cell(random), cell(random), cell(random), cell(random)};
  }
  return tables;
}

std::vector<fisher_result> results_of(const std::vector<table>& tables) {
  std::vector<fisher_result> results(tables.size());
  for (std::size_t k = 0; k < tables.size(); ++k) {
    const table& t = tables[k];
    quadrantial::fisher_test(t.a, t.b, t.c, t.d, {}, results[k]);
  }
  return results;
}

void count_tables(benchmark::State& state, std::size_t tables) {
  state.counters["per_table"] = benchmark::Counter(
      static_cast<double>(tables),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// fisher_test on every table, for scale.
void computing(benchmark::State& state, std::int32_t largest) {
  const std::vector<table> tables = random_tables(largest, 1000);
  fisher_result result;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const table& t : tables) {
      quadrantial::fisher_test(t.a, t.b, t.c, t.d, {}, result);
      benchmark::DoNotOptimize(result);
    }
  }
  count_tables(state, tables.size());
}

// The four P-values of every table written at the given digits, as a row of
// the batch program's output writes them.
void writing(benchmark::State& state, std::int32_t largest, int digits) {
  const std::vector<fisher_result> results = results_of(random_tables(largest, 1000));
  std::array<char, quadrantial::FORMATTED_SIZE> text{};
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const fisher_result& r : results) {
      for (const p_value_kind kind : FOUR_KINDS) {
        benchmark::DoNotOptimize(quadrantial::write_p_value(r, kind, digits, text.data()));
      }
    }
  }
  count_tables(state, results.size());
}

// Four values far below the double range (2^-1100 ... 2^-400000), as
// write_probability writes them.
void writing_wide(benchmark::State& state, int digits) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  std::uniform_int_distribution<std::int64_t> exponent(-400000, -1100);
  std::vector<quadrantial::wide_probability> values(4000);
  for (quadrantial::wide_probability& v : values) {
    v = {mantissa(random), exponent(random)};
  }
  std::array<char, quadrantial::FORMATTED_SIZE> text{};
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const quadrantial::wide_probability& v : values) {
      benchmark::DoNotOptimize(quadrantial::write_probability(v, digits, text.data()));
    }
  }
  count_tables(state, values.size() / 4);
}

const bool registered = [] {
  // Cells up to 2500 (grand totals up to 10^4) show how seventeen digits
  // grow with the family's width between the other two sizes. Six digits
  // take a way of their own; seven take the general way, in the same run.
  for (const std::int32_t largest : {25, 1000, 2500, 100000}) {
    const std::string size = "/cells<=" + std::to_string(largest);
    benchmark::RegisterBenchmark(("fisher_test" + size).c_str(), computing, largest)
        ->Unit(benchmark::kMicrosecond);
    for (const int digits : {6, 7, 12, 15, 17}) {
      benchmark::RegisterBenchmark(
          ("write_four" + size + "/digits=" + std::to_string(digits)).c_str(), writing, largest,
          digits)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const int digits : {6, 17}) {
    benchmark::RegisterBenchmark(("write_four_wide/digits=" + std::to_string(digits)).c_str(),
                                 writing_wide, digits)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
