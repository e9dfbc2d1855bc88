// The sweep against the plain enumeration that defines every result: equal
// to the bit, for every kind alone and all four at once, in every lane
// layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "classic/classic_test.hpp"
#include "classic/enumeration.hpp"
#include "classic/sweep.hpp"
#include "oracle.hpp"
#include "quadrantial/fisher.hpp"
#include "random_tables.hpp"

namespace quadrantial {
namespace {

struct table {
  std::int32_t a, b, c, d;
};

// Names the table in the output of a failing parameterised case.
void PrintTo(const table& t, std::ostream* out) {
  *out << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.d;
}

std::string describe(double x) {
  std::ostringstream out;
  out << std::setprecision(17) << x << " (" << std::hexfloat << x << ")";
  return out.str();
}

// Every kind of the sweep, alone and all four at once (and the point
// probability with the lower tail, which shares no sum with it), in every
// lane layout this processor can run, against one enumeration. Returns the
// layouts run.
std::string expect_identical_results(const table& t) {
  const classic_results expected = enumerate_all_results(t.a, t.b, t.c, t.d);
  std::string run;
  for (const lane_layout& layout : lane_layouts()) {
    if (!layout.runs_here) {
      continue;
    }
    const lane_set lanes = layout.lanes;
    const classic_results all_four =
        *exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::all(), lanes);
    const classic_results two_kinds =
        *exact_test_by_sweep(t.a, t.b, t.c, t.d, {true, true, false, false}, lanes);
    for (const p_value_kind kind :
         {p_value_kind::point, p_value_kind::lower, p_value_kind::upper, p_value_kind::two_tail}) {
      const double alone = result_of_kind(
          *exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::only(kind), lanes), kind);
      const double wanted = result_of_kind(expected, kind);
      const auto check = [&](double got, const char* how) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(wanted))
            << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.d << " kind " << static_cast<int>(kind)
            << " (" << layout.name << "), " << how << ": sweep " << describe(got)
            << ", enumeration " << describe(wanted);
      };
      check(alone, "alone");
      check(result_of_kind(all_four, kind), "all four at once");
      if (kind == p_value_kind::point || kind == p_value_kind::lower) {
        check(result_of_kind(two_kinds, kind), "with one other");
      }
    }
    run += std::string(run.empty() ? "" : ", ") + layout.name;
  }
  return run;
}

// The layouts that the processor lacks, for the log.
std::string layouts_not_run() {
  std::string missing;
  for (const lane_layout& layout : lane_layouts()) {
    if (!layout.runs_here) {
      missing += std::string(missing.empty() ? "" : ", ") + layout.name;
    }
  }
  return missing;
}

// Names in the log every layout that a case ran and every one it could not.
void log_layouts(const std::string& run) {
  testing::Test::RecordProperty("lane_layouts", run);
  std::cout << "lane layouts run: " << run << '\n';
  if (const std::string missing = layouts_not_run(); !missing.empty()) {
    std::cout << "lane layouts not run, lacking in this processor: " << missing << '\n';
  }
}

TEST(Sweep, MatchesEnumerationOnEverySmallTable) {
  constexpr int largest_total = 24;
  std::string run;
  oracle::for_each_table_up_to(largest_total, [&](int a, int b, int c, int d) {
    run = expect_identical_results({a, b, c, d});
  });
  log_layouts(run);
}

// Many more tables than the enumeration can afford: all four at once against
// each kind alone (which the sample below holds to the enumeration), for
// grand totals spread evenly in log scale up to the classic limit and
// observed cells anywhere in the range.
TEST(Sweep, AllFourAtOnceEqualEachAloneOnRandomTables) {
  std::mt19937_64 random(20261225);
  for (int k = 0; k < 4000; ++k) {
    const auto n = static_cast<std::int32_t>(
        std::pow(99999.0, static_cast<double>(random() % 1000001) / 1000000.0));
    const auto r1 = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(n + 1));
    const auto c1 = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(n + 1));
    const std::int32_t lo = std::max(0, r1 + c1 - n);
    const std::int32_t hi = std::min(r1, c1);
    const auto a =
        lo + static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(hi - lo + 1));
    const table t{a, r1 - a, c1 - a, n - r1 - c1 + a};
    const classic_results all_four = *exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::all());
    for (const p_value_kind kind :
         {p_value_kind::point, p_value_kind::lower, p_value_kind::upper, p_value_kind::two_tail}) {
      const double alone =
          result_of_kind(*exact_test_by_sweep(t.a, t.b, t.c, t.d, classic_kinds::only(kind)), kind);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(result_of_kind(all_four, kind)),
                std::bit_cast<std::uint64_t>(alone))
          << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.d << " kind " << static_cast<int>(kind);
    }
  }
}

// Counts split at three uniform cut points, as in a file of random tables:
// the observed cell mostly lies far out in a tail, so the sums of one call
// need tables far apart in the family and the pass walks and jumps between
// them.
TEST(Sweep, MatchesEnumerationOnRandomSplits) {
  std::mt19937_64 random(20261226);
  std::string run;
  for (int k = 0; k < 200; ++k) {
    const auto n = static_cast<std::int64_t>(random() % 2001);
    const std::array<std::int64_t, 4> t = split_uniformly(random, n);
    run = expect_identical_results(
        {static_cast<std::int32_t>(t[0]), static_cast<std::int32_t>(t[1]),
         static_cast<std::int32_t>(t[2]), static_cast<std::int32_t>(t[3])});
  }
  log_layouts(run);
}

// Tables whose enumeration costs more than this (support times grand total)
// are labelled slow.
constexpr std::int64_t SLOW_ENUMERATION_WORK = 400'000'000;

// A seeded sample up to the largest grand total: balanced margins (the widest
// ranges of tables), skewed ones, extreme ones with a margin near 0 or n,
// and observed cells at both ends of the range, at the peak and between.
std::vector<table> sample_tables() {
  std::vector<table> tables = {
      {25000, 25000, 25000, 24999},
      {100, 49900, 49900, 99},
      {0, 49999, 50000, 0},
      {49999, 0, 0, 50000},
      {1, 0, 0, 99998},
      {99999, 0, 0, 0},
      {0, 1, 1, 99997},
      {33333, 0, 33333, 33333},
      {5000, 45000, 45000, 4999},
      {0, 100, 100, 0},
      {24000, 26000, 26000, 23999},
      // Neighbours whose classic doubles are in the opposite order of their
      // exact probabilities.
      {10544, 10549, 31637, 31644},
      {17405, 29289, 17362, 29222},
  };
  std::mt19937_64 random(20261222);
  const auto uniform = [&](std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(
        low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(high - low + 1)));
  };
  for (int k = 0; k < 240; ++k) {
    const double exponent = static_cast<double>(uniform(0, 1000000)) / 1000000.0;
    const auto n =
        static_cast<std::int32_t>(std::min(99999.0, std::floor(std::pow(99999.0, exponent))));
    std::int32_t r1 = 0;
    std::int32_t c1 = 0;
    switch (k % 3) {
      case 0:  // balanced
        r1 = std::clamp(n / 2 + uniform(-n / 20 - 1, n / 20 + 1), 0, n);
        c1 = std::clamp(n / 2 + uniform(-n / 20 - 1, n / 20 + 1), 0, n);
        break;
      case 1:  // skewed: one margin small
        r1 = uniform(0, std::min(n, 400));
        c1 = uniform(0, n);
        break;
      default: {  // extreme: a margin within two of 0 or n
        const std::int32_t near = uniform(0, 2);
        r1 = (uniform(0, 1) == 0) ? std::min(near, n) : std::max(n - near, 0);
        c1 = uniform(0, n);
      }
    }
    if (uniform(0, 1) == 0) {
      std::swap(r1, c1);
    }
    const std::int32_t lo = std::max(0, r1 + c1 - n);
    const std::int32_t hi = std::min(r1, c1);
    const std::int32_t peak =
        std::clamp(static_cast<std::int32_t>(std::int64_t{r1 + 1} * (c1 + 1) / (n + 2)), lo, hi);
    const std::int32_t spread = std::max<std::int32_t>(1, (hi - lo) / 40);
    const std::int32_t choices[] = {lo,
                                    hi,
                                    peak,
                                    uniform(lo, hi),
                                    std::min(hi, lo + 1),
                                    std::clamp(peak + uniform(-spread, spread), lo, hi)};
    const std::int32_t a = choices[uniform(0, 5)];
    tables.push_back({a, r1 - a, c1 - a, n - r1 - c1 + a});
  }
  return tables;
}

// What the enumeration of a table costs, roughly: every table of the support
// from scratch, with work for each prime up to n.
bool costly(const table& t) {
  const std::int64_t n = std::int64_t{t.a} + t.b + t.c + t.d;
  const std::int64_t support = std::min(t.a + t.b, t.a + t.c) - std::max(0, t.a - t.d) + 1;
  return support * n > SLOW_ENUMERATION_WORK;
}

std::vector<table> sample_tables_where(bool slow) {
  std::vector<table> tables = sample_tables();
  std::erase_if(tables, [&](const table& t) { return costly(t) != slow; });
  return tables;
}

class SweepSample : public testing::TestWithParam<table> {};

TEST_P(SweepSample, MatchesEnumeration) { log_layouts(expect_identical_results(GetParam())); }

std::string table_name(const testing::TestParamInfo<table>& case_info) {
  const table& t = case_info.param;
  return std::to_string(case_info.index) + "_" + std::to_string(t.a) + "_" + std::to_string(t.b) +
         "_" + std::to_string(t.c) + "_" + std::to_string(t.d);
}

INSTANTIATE_TEST_SUITE_P(SeededTables, SweepSample, testing::ValuesIn(sample_tables_where(false)),
                         table_name);
// The costly ones carry the CTest label slow, to be left out locally with
// ctest -LE slow; CI runs them all.
INSTANTIATE_TEST_SUITE_P(SlowSeededTables, SweepSample,
                         testing::ValuesIn(sample_tables_where(true)), table_name);

}  // namespace
}  // namespace quadrantial
