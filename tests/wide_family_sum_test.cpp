// The Euler-Maclaurin run sums of wide families against a term-by-term
// oracle in MPFR: every sum within its own stated bound, and the bound within
// WIDE_RUN_RELATIVE_ERROR wherever the engine relies on it.
#include "accurate/wide_family_sum.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "table_family.hpp"

namespace {

using namespace quadrantial;

// sum over s >= 1 of P(from + step s) / P(from), by the exact ratio of
// neighbours in 192-bit floats, until a term falls below 2^-140 of the sum
// (the ratios fall, so the rest is far below that).
double_double oracle_run_sum(const table_family& f, std::int64_t from, int step, big_float& sum) {
  constexpr mpfr_prec_t bits = 192;
  big_float term(bits);
  big_float threshold(bits);
  mpfr_set_ui(term.get(), 1, MPFR_RNDN);
  mpfr_set_ui(sum.get(), 0, MPFR_RNDN);
  for (std::int64_t i = from; f.support.contains(i + step); i += step) {
    // P(i + 1) / P(i) = (r1 - i)(c1 - i) / ((i + 1)(i + 1 + shift)), and its
    // reciprocal one table down.
    const std::int64_t k = (step > 0) ? i : i - 1;
    const auto up_1 = static_cast<unsigned long>(f.r1 - k);
    const auto up_2 = static_cast<unsigned long>(f.c1 - k);
    const auto down_1 = static_cast<unsigned long>(k + 1);
    const auto down_2 = static_cast<unsigned long>(k + 1 + f.shift);
    if (step > 0) {
      mpfr_mul_ui(term.get(), term.get(), up_1, MPFR_RNDN);
      mpfr_mul_ui(term.get(), term.get(), up_2, MPFR_RNDN);
      mpfr_div_ui(term.get(), term.get(), down_1, MPFR_RNDN);
      mpfr_div_ui(term.get(), term.get(), down_2, MPFR_RNDN);
    } else {
      mpfr_mul_ui(term.get(), term.get(), down_1, MPFR_RNDN);
      mpfr_mul_ui(term.get(), term.get(), down_2, MPFR_RNDN);
      mpfr_div_ui(term.get(), term.get(), up_1, MPFR_RNDN);
      mpfr_div_ui(term.get(), term.get(), up_2, MPFR_RNDN);
    }
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    mpfr_mul_2si(threshold.get(), sum.get(), -140, MPFR_RNDN);
    if (mpfr_less_p(term.get(), threshold.get()) != 0) {
      break;
    }
  }
  const double hi = mpfr_get_d(sum.get(), MPFR_RNDN);
  big_float rest(bits);
  mpfr_sub_d(rest.get(), sum.get(), hi, MPFR_RNDN);
  return {hi, mpfr_get_d(rest.get(), MPFR_RNDN)};
}

// |computed - exact| in doubles, from the oracle's 192 bits.
double distance(double_double computed, big_float& exact) {
  big_float d(192);
  mpfr_set_d(d.get(), computed.hi, MPFR_RNDN);
  mpfr_add_d(d.get(), d.get(), computed.lo, MPFR_RNDN);
  mpfr_sub(d.get(), d.get(), exact.get(), MPFR_RNDN);
  return std::fabs(mpfr_get_d(d.get(), MPFR_RNDN));
}

struct run_case {
  std::string name;
  std::int64_t a, b, c, d;
  double from_in_sd;  // where the run starts, in standard deviations from the mean, along step
  int step;
};

table_family family_of_case(const run_case& t) { return family_of(t.a, t.b, t.c, t.d); }

std::int64_t start_of(const table_family& f, const run_case& t) {
  const double mean =
      static_cast<double>(f.r1) * static_cast<double>(f.c1) / static_cast<double>(f.n);
  const double n = static_cast<double>(f.n);
  const double variance =
      mean * static_cast<double>(f.n - f.r1) / n * static_cast<double>(f.n - f.c1) / (n - 1.0);
  return static_cast<std::int64_t>(
      std::llround(mean + t.step * t.from_in_sd * std::sqrt(variance)));
}

constexpr std::int64_t MOST = 2147483647;

// Balanced families at the peak, one and several standard deviations out
// (both directions), and skewed margins, from n = 5e6 (a standard deviation
// near 560, where the remainder's bound panel by panel first admits runs)
// to 8.6e9.
const std::vector<run_case> wide_runs = {
    {"largest_counts_peak_down", MOST, MOST, MOST, MOST, 0.0, -1},
    {"largest_counts_peak_up", MOST, MOST, MOST, MOST, 0.0, 1},
    {"largest_counts_one_sd", MOST, MOST, MOST, MOST, 1.0, 1},
    {"largest_counts_five_sd", MOST, MOST, MOST, MOST, 5.0, -1},
    {"largest_counts_nine_sd", MOST, MOST, MOST, MOST, 9.0, 1},
    {"billion_peak", 250000000, 250000000, 250000000, 250000000, 0.0, -1},
    {"billion_two_sd", 250000000, 250000000, 250000000, 250000000, 2.0, 1},
    {"hundred_million_peak", 25000000, 25000000, 25000000, 25000000, 0.0, 1},
    {"seven_million_peak", 1750000, 1750000, 1750000, 1750000, 0.0, -1},
    {"seven_million_one_sd", 2015906, 1533542, 1943827, 1480533, 1.0, 1},
    {"five_million_one_sd", 1250000, 1250000, 1250000, 1250000, 1.0, 1},
    {"skewed_one_to_nine", 100000000, 900000000, 900000000, 2000000000, 0.0, 1},
    {"skewed_three_sd", 100000000, 900000000, 900000000, 2000000000, 3.0, -1},
    {"skewed_largest", 300000000, MOST, MOST - 7, MOST, 1.5, 1},
};

class WideRuns : public testing::TestWithParam<run_case> {};

TEST_P(WideRuns, StayWithinTheirBoundAndTheBudget) {
  const run_case& t = GetParam();
  const table_family f = family_of_case(t);
  const std::int64_t from = start_of(f, t);
  const std::optional<wide_run_sum> run = sum_wide_run_with_bound(f, from, t.step);
  ASSERT_TRUE(run.has_value());
  big_float exact(192);
  oracle_run_sum(f, from, t.step, exact);
  const double error = distance(run->sum, exact);
  EXPECT_LE(error, run->error) << "the stated bound fails";
  EXPECT_LE(run->error, WIDE_RUN_RELATIVE_ERROR * run->sum.hi) << "the bound exceeds the budget";
  EXPECT_TRUE(sum_wide_run(f, from, t.step).has_value());
  std::ostringstream measured;
  measured << std::setprecision(3) << "error " << error / run->sum.hi << ", bound "
           << run->error / run->sum.hi << ", " << run->evaluations << " evaluations";
  RecordProperty("relative", measured.str());
}

INSTANTIATE_TEST_SUITE_P(Grid, WideRuns, testing::ValuesIn(wide_runs),
                         [](const testing::TestParamInfo<run_case>& i) { return i.param.name; });

// Narrow families and runs that reach a small cell: the caller walks them.
TEST(WideRuns, DeclineWhereTheMethodDoesNotHold) {
  struct declined {
    std::string name;
    std::int64_t a, b, c, d, from;
    int step;
  };
  const std::vector<declined> cases = {
      {"small_table", 50, 50, 50, 50, 50, 1},
      {"million", 250000, 250000, 250000, 250000, 250000, 1},
      {"small_cell", 500000, MOST, MOST, MOST, 500000, -1},
  };
  for (const declined& t : cases) {
    const table_family f = family_of(t.a, t.b, t.c, t.d);
    EXPECT_FALSE(sum_wide_run(f, t.from, t.step).has_value()) << t.name;
  }
}

}  // namespace
