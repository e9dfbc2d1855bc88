// Time of one call of fisher_test, the accurate interface, on named tables, on
// seeded sets of random small tables, and over a range of grand totals from
// 1e2 to 8.6e9 (balanced tables observed at and off their peak and far out
// in a tail, and skewed tables).
//
//   build/bench/accurate_bench [--benchmark_filter=...]   any Google Benchmark flag
//   build/bench/accurate_bench --list-tables              the tables, one per line:
//                                                         name a b c d two-tailed-P
// The listing lets other tools time the very same tables.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace {

using namespace quadrantial;

struct table {
  std::string name;
  std::int32_t a, b, c, d;
};

constexpr std::int32_t LARGEST_COUNT = 2147483647;

std::vector<table> named_tables() {
  return {
      {"case_control_104500", 14500, 20000, 30000, 40000},
      {"ab_test_208000", 18000, 80000, 20000, 90000},
      {"allele_counts_23043836", 5829225, 5692693, 5760959, 5760959},
      {"balanced_9999999", 2500000, 2500000, 2500000, 2499999},
      {"largest_counts", LARGEST_COUNT, LARGEST_COUNT, LARGEST_COUNT, LARGEST_COUNT},
  };
}

std::int32_t count_of(double x) { return static_cast<std::int32_t>(std::llround(x)); }

// A balanced table of grand total near n, one with every count near n / 4.
table balanced_table(const std::string& label, double n) {
  const std::int32_t quarter = count_of(n / 4.0);
  return {"balanced_n=" + label, quarter, quarter, quarter, quarter};
}

// Every margin n / 2 and the first cell one standard deviation (sqrt(n) / 4)
// above its expected value: the balanced table's family, observed off its
// peak, where no shortcut for the peak applies. The largest counts reach
// 2^31 - 1 at n = 8.6e9.
table off_peak_table(const std::string& label, double n) {
  const double shift = std::round(std::sqrt(n) / 4.0);
  const double high = std::min(std::round(n / 4.0) + shift, static_cast<double>(LARGEST_COUNT));
  return {"off_peak_n=" + label, count_of(high), count_of(high - 2.0 * shift),
          count_of(high - 2.0 * shift), count_of(high)};
}

// The balanced family observed twelve standard deviations (3 sqrt(n)) above
// its expected value: beyond the bulk, in a tail whose own walk and the
// other side's are the long runs.
table far_out_table(const std::string& label, double n) {
  const double shift = std::round(3.0 * std::sqrt(n));
  const double high = std::min(std::round(n / 4.0) + shift, static_cast<double>(LARGEST_COUNT));
  return {"far_out_n=" + label, count_of(high), count_of(high - 2.0 * shift),
          count_of(high - 2.0 * shift), count_of(high)};
}

// Row totals 1 : 9, column totals 1 : 9 and a first cell at twice its expected
// value: a table far in a tail of a skewed family.
table skewed_table(const std::string& label, double n) {
  const double a = n / 50.0;
  return {"skewed_n=" + label, count_of(a), count_of(n / 10.0 - a), count_of(n / 10.0 - a),
          count_of(n - a - 2.0 * (n / 10.0 - a))};
}

std::vector<table> growth_tables() {
  std::vector<table> tables;
  const char* labels[] = {"1e2", "1e3", "1e4", "1e5", "1e6", "1e7", "1e8", "1e9"};
  double n = 100.0;
  for (const char* label : labels) {
    tables.push_back(balanced_table(label, n));
    n *= 10.0;
  }
  tables.push_back(
      {"balanced_n=8.6e9", LARGEST_COUNT, LARGEST_COUNT, LARGEST_COUNT, LARGEST_COUNT});
  n = 100.0;
  for (const char* label : labels) {
    tables.push_back(off_peak_table(label, n));
    n *= 10.0;
  }
  tables.push_back(off_peak_table("8.6e9", 4.0 * LARGEST_COUNT));
  n = 100.0;
  for (const char* label : labels) {
    tables.push_back(far_out_table(label, n));
    n *= 10.0;
  }
  tables.push_back(far_out_table("8.6e9", 4.0 * LARGEST_COUNT));
  n = 100.0;
  for (const char* label : labels) {
    tables.push_back(skewed_table(label, n));
    n *= 10.0;
  }
  // The largest skewed table whose largest count still fits: about 2.6e9.
  tables.push_back(skewed_table("2.6e9", 2.6e9));
  return tables;
}

// A fixed set of random tables with grand totals up to max_total: the grand
// total uniform in [0, max_total], split among the cells by three uniform cut
// points. mt19937_64's output is fixed by the standard and the reduction is
// written here (the standard distributions differ between libraries), so
// every build draws the same set.
std::vector<table> random_tables(std::int64_t max_total, int count, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  const auto below = [&generator](std::int64_t bound) {  // uniform in [0, bound]
    return static_cast<std::int64_t>(generator() % static_cast<std::uint64_t>(bound + 1));
  };
  std::vector<table> tables;
  for (int k = 0; k < count; ++k) {
    const std::int64_t n = below(max_total);
    std::int64_t cuts[3] = {below(n), below(n), below(n)};
    std::sort(std::begin(cuts), std::end(cuts));
    tables.push_back(
        {"random", static_cast<std::int32_t>(cuts[0]), static_cast<std::int32_t>(cuts[1] - cuts[0]),
         static_cast<std::int32_t>(cuts[2] - cuts[1]), static_cast<std::int32_t>(n - cuts[2])});
  }
  return tables;
}

constexpr int RANDOM_TABLE_COUNT = 1000;

struct random_set {
  std::string name;
  std::vector<table> tables;
};

std::vector<random_set> random_sets() {
  return {{"random_n<=100", random_tables(100, RANDOM_TABLE_COUNT, 100)},
          {"random_n<=1000", random_tables(1000, RANDOM_TABLE_COUNT, 1000)}};
}

struct request_variant {
  const char* name;
  fisher_request request;
};

std::vector<request_variant> request_variants() {
  // The point probability alone: the fixed cost of a call, which the smallest
  // tables' P-values add their walks to.
  fisher_request point;
  point.p_values = false;
  point.p_value_kinds = p_value_bit(p_value_kind::point);
  fisher_request mid_p;
  mid_p.mid_p_values = true;
  fisher_request statistics = mid_p;
  statistics.odds_ratio = true;
  statistics.conditional_odds_ratio = true;
  statistics.confidence_interval = true;
  return {{"point_only", point},
          {"p_values", fisher_request{}},
          {"with_mid_p", mid_p},
          {"with_odds_ratios", statistics}};
}

// A row or column total of 0, where the conditional estimate is NaN by design.
bool degenerate(const table& t) {
  return (t.a == 0 && t.b == 0) || (t.c == 0 && t.d == 0) || (t.a == 0 && t.c == 0) ||
         (t.b == 0 && t.d == 0);
}

// A result the benchmark would be wrong to time: a call that failed, or a
// quantity that was asked for and came back NaN where it has a value.
bool incomplete(const table& t, const fisher_result& r, const fisher_request& request) {
  if (!r.valid) {
    return true;
  }
  const bool estimates =
      request.conditional_odds_ratio && !degenerate(t) && std::isnan(r.conditional_odds_ratio);
  const bool interval =
      request.confidence_interval && (std::isnan(r.ci_low) || std::isnan(r.ci_high));
  return estimates || interval;
}

void one_table(benchmark::State& state, const table& t, const fisher_request& request) {
  fisher_result result;
  fisher_test(t.a, t.b, t.c, t.d, request, result);
  if (incomplete(t, result, request)) {
    state.SkipWithError("the result is incomplete (NaN)");
    return;
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    fisher_test(t.a, t.b, t.c, t.d, request, result);
    benchmark::DoNotOptimize(result);
  }
  std::array<char, FORMATTED_SIZE> two_tail{};
  const std::size_t length = write_p_value(result, p_value_kind::two_tail, 6, two_tail.data());
  state.SetLabel("two_tail=" + std::string(two_tail.data(), length));
}

void table_set(benchmark::State& state, const std::vector<table>& tables,
               const fisher_request& request) {
  fisher_result result;
  for (const table& t : tables) {
    fisher_test(t.a, t.b, t.c, t.d, request, result);
    if (incomplete(t, result, request)) {
      state.SkipWithError(("the result of " + std::to_string(t.a) + " " + std::to_string(t.b) +
                           " " + std::to_string(t.c) + " " + std::to_string(t.d) +
                           " is incomplete (NaN)")
                              .c_str());
      return;
    }
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
    for (const table& t : tables) {
      fisher_test(t.a, t.b, t.c, t.d, request, result);
      benchmark::DoNotOptimize(result);
    }
  }
  // Seconds per table, which the console shows in its own unit.
  state.counters["per_table"] = benchmark::Counter(
      static_cast<double>(tables.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Registered before main runs, as the library's own macros do.
const bool registered = [] {
  for (const request_variant& v : request_variants()) {
    const std::string prefix = std::string(v.name) + "/";
    for (const table& t : named_tables()) {
      benchmark::RegisterBenchmark((prefix + t.name).c_str(), one_table, t, v.request)
          ->Unit(benchmark::kMicrosecond);
    }
    for (const random_set& s : random_sets()) {
      benchmark::RegisterBenchmark((prefix + s.name).c_str(), table_set, s.tables, v.request)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const table& t : growth_tables()) {
    benchmark::RegisterBenchmark(("growth/" + t.name).c_str(), one_table, t, fisher_request{})
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

// One line: the name, the four counts and the two-tailed P-value to 17 digits.
void print_table(const std::string& name, const table& t) {
  fisher_result result;
  fisher_test(t.a, t.b, t.c, t.d, fisher_request{}, result);
  std::array<char, FORMATTED_SIZE> two_tail{};
  const std::size_t length =
      write_p_value(result, p_value_kind::two_tail, MAX_DIGITS, two_tail.data());
  std::printf("%s %d %d %d %d %.*s\n", name.c_str(), t.a, t.b, t.c, t.d, static_cast<int>(length),
              two_tail.data());
}

void list_tables() {
  for (const table& t : named_tables()) {
    print_table(t.name, t);
  }
  for (const random_set& s : random_sets()) {
    for (const table& t : s.tables) {
      print_table(s.name, t);
    }
  }
  for (const table& t : growth_tables()) {
    print_table("growth/" + t.name, t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list-tables") == 0) {
    list_tables();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
