/*
 * Checks the exact test's four results for 2x2 tables against independent answers. Up to the
 * oracle's limit, the helpers compare values within a relative tolerance and check the two-tailed
 * selection table by table. Beyond it, the tests use tabulated values, closed forms, or the result
 * of fisher_test. The remaining tests cover the mode argument, negative counts and the totals on
 * both sides of the classic limit, 99999 and 100000.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "classic/classic_selection.hpp"
#include "classic/enumeration.hpp"
#include "exponent_vector.hpp"
#include "oracle.hpp"
#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Every table with grand total up to this bound is compared with the oracle.
constexpr int exhaustive_total = 30;

// Cells row by row: a + b is the first row's total and a + c the first column's. It stays an
// aggregate so that tests can write tables as brace lists.
struct table {
  int a, b, c, d;
};

// A seeded sample of tables with grand totals above exhaustive_total, up to
// the oracle's limit, with observed cells spread over the whole support.
std::vector<table> sampled_tables_beyond_exhaustive() {
  std::mt19937_64 random(20261223);
  // Both ends are included, and high must not be below low. The raw engine output is reduced by
  // hand because the standard fixes the engine's sequence but not that of its distributions, so a
  // seed gives the same tables with each library.
  const auto uniform = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
  };
  std::vector<table> tables;
  for (int k = 0; k < 3000; ++k) {
    const int n = uniform(exhaustive_total + 1, oracle::ORACLE_LIMIT);
    const int r1 = uniform(0, n);
    const int c1 = uniform(0, n);
    // These bounds keep all four cells non-negative. With n = 40, r1 = 30 and c1 = 25, a runs from
    // 15 to 25; at 15 the last cell is 40 - 30 - 25 + 15 = 0.
    const int a = uniform(std::max(0, r1 + c1 - n), std::min(r1, c1));
    tables.push_back({a, r1 - a, c1 - a, n - r1 - c1 + a});
  }
  return tables;
}

void expect_relatively_near(double actual, long double expected, const char* what, const table& t) {
  const long double error = std::fabs(static_cast<long double>(actual) - expected);
  // The bound is relative, so tiny tails are held to as many digits as large ones. An expected
  // value of zero demands exactly zero, and a NaN result fails because it compares false.
  EXPECT_LE(error, 1e-13L * expected) << what << " of " << t.a << ' ' << t.b << ' ' << t.c << ' '
                                      << t.d << ": " << actual << " vs " << expected;
}

void expect_exact_values(const table& t) {
  const oracle::exact_results exact = oracle::exact_test(t.a, t.b, t.c, t.d);
  expect_relatively_near(exact_test(t.a, t.b, t.c, t.d, point_probability), exact.point, "point",
                         t);
  expect_relatively_near(exact_test(t.a, t.b, t.c, t.d, lower_tail), exact.lower, "lower", t);
  expect_relatively_near(exact_test(t.a, t.b, t.c, t.d, upper_tail), exact.upper, "upper", t);
  expect_relatively_near(exact_test(t.a, t.b, t.c, t.d, two_tail), exact.two, "two-tailed", t);
}

// The classic selection admits exactly the tables whose exact probability
// does not exceed the observed one: ties in, everything more probable out.
void expect_exact_selection(const table& t) {
  const table_family f = family_of(t.a, t.b, t.c, t.d);
  // Starts from a fresh vector on each call, since the add functions accumulate into the vector
  // they are given. The observed table and its rivals go through the same steps, so the rule
  // compares like with like.
  const auto log_sum = [&](std::int64_t i) {
    exponent_vector v = new_exponent_vector();
    add_hypergeometric(static_cast<std::int32_t>(i), static_cast<std::int32_t>(f.n),
                       static_cast<std::int32_t>(f.r1), static_cast<std::int32_t>(f.c1), v);
    return log_sum_of(v);
  };
  const two_tail_rule rule = two_tail_rule_for(f, log_sum(t.a));
  const int r1 = t.a + t.b;
  const int c1 = t.a + t.c;
  const int n = r1 + t.c + t.d;
  // Tables with the same margins share one denominator, so comparing integer numerators orders
  // their probabilities without rounding.
  const oracle::exact_integer observed = oracle::numerator(r1, c1, n, t.a);
  for (std::int64_t i = f.support.first; i <= f.support.last; ++i) {
    const bool exactly = oracle::numerator(r1, c1, n, static_cast<int>(i)) <= observed;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next table.
    ASSERT_EQ(counts_in_two_tail(rule, i, log_sum(i)), exactly)
        << "table " << i << " for " << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.d;
  }
}

TEST(ExactTest, AgreesWithExactRationalsOnEverySmallTable) {
  oracle::for_each_table_up_to(exhaustive_total, [](int a, int b, int c, int d) {
    expect_exact_values({a, b, c, d});
  });
}

TEST(ExactTest, AgreesWithExactRationalsOnSampledTablesUpToTheOraclesLimit) {
  for (const table& t : sampled_tables_beyond_exhaustive()) {
    expect_exact_values(t);
  }
}

TEST(ExactTest, TwoTailedSelectionIsTheExactOne) {
  oracle::for_each_table_up_to(exhaustive_total, [](int a, int b, int c, int d) {
    expect_exact_selection({a, b, c, d});
  });
  // The generator is seeded inside the function, so these are the same 3000 tables whose values
  // are compared above.
  for (const table& t : sampled_tables_beyond_exhaustive()) {
    expect_exact_selection(t);
  }
}

// Near n = 10^5 the classic doubles of two neighbouring tables can be off by
// more than the distance between their probabilities; the selection follows
// the exact order all the same.
TEST(ExactTest, TwoTailedSelectionSeesThroughTheRoundingOfLargeTables) {
  // The totals, 84374 and 93278, are still within the classic limit. In the first case the
  // shortfall from 1, about 0.0127, is two central tables of roughly 0.0063 each, so a single
  // wrong choice would far exceed the tolerance.
  const struct {
    table t;
    double expected;
  } cases[] = {
      {{10544, 10549, 31637, 31644}, 0.987314},
      {{17405, 29289, 17362, 29222}, 0.989195},
  };
  for (const auto& [t, expected] : cases) {
    const double two = exact_test(t.a, t.b, t.c, t.d, two_tail);
    EXPECT_NEAR(two, expected, 5e-7) << t.a << ' ' << t.b << ' ' << t.c << ' ' << t.d;
    fisher_result accurate;
    ASSERT_TRUE(fisher_test(t.a, t.b, t.c, t.d, fisher_request{}, accurate));
    EXPECT_NEAR(two / to_double(accurate.two_tail), 1.0, 1e-9);
  }
}

TEST(ExactTest, ImprobableObservedTableKeepsMoreProbableTablesOut) {
  // Only the two extreme tables are as improbable as 0 100 100 0: 2 / C(200, 100).
  const long double expected = 2.0L * std::exp(2.0L * std::lgamma(101.0L) - std::lgamma(201.0L));
  const double two = exact_test(0, 100, 100, 0, two_tail);
  // The expected value is about 2.2e-59. An absolute tolerance would accept zero, so the ratio is
  // checked instead.
  EXPECT_NEAR(two / static_cast<double>(expected), 1.0, 1e-9);
}

TEST(ExactTest, ModeOtherThanZeroOneTwoMeansTwoTailed) {
  const double two = exact_test(4, 50, 5, 10, two_tail);
  for (const std::int32_t mode : {4, -1, 1000, int_max, int_min}) {
    EXPECT_EQ(exact_test(4, 50, 5, 10, mode), two) << "mode " << mode;
    // The total of 120002 takes the same modes through the path for larger tables.
    EXPECT_EQ(exact_test(60000, 1, 1, 60000, mode), exact_test(60000, 1, 1, 60000, two_tail))
        << "mode " << mode << " above the classic limit";
  }
  EXPECT_EQ(exact_test(4, 50, 5, 10, point_probability), table_probability(4, 50, 5, 10));
}

TEST(ExactTest, NegativeCountsGiveNaN) {
  // The sum alone cannot reveal a bad cell: 1 + 2 + 3 - 4 is 2, and the last row adds up to
  // 4294967293. Each cell's sign has to count.
  const std::int32_t invalid[][4] = {
      {-1, 2, 3, 4},
      {1, -2, 3, 4},
      {1, 2, -3, 4},
      {1, 2, 3, -4},
      {int_min, 0, 0, 0},
      {int_max, int_min, 0, 0},
      {int_max, int_max, int_max, int_min},
  };
  for (const auto& t : invalid) {
    EXPECT_FALSE(is_valid_table(t[0], t[1], t[2], t[3]));
    for (const std::int32_t mode : {0, 1, 2, 3}) {
      EXPECT_TRUE(std::isnan(exact_test(t[0], t[1], t[2], t[3], mode)))
          << t[0] << ' ' << t[1] << ' ' << t[2] << ' ' << t[3] << " mode " << mode;
    }
  }
}

// With one non-zero cell the margins allow a single table, so each mode must give exactly 1.
TEST(ExactTest, LargestClassicTotalIsTheClassicArithmetic) {
  EXPECT_TRUE(is_valid_table(99999, 0, 0, 0));
  for (const std::int32_t mode : {0, 1, 2, 3}) {
    EXPECT_EQ(exact_test(99999, 0, 0, 0, mode), 1.0);
    EXPECT_EQ(exact_test(0, 0, 0, 99999, mode), 1.0);
  }
}

// Above MAX_GRAND_TOTAL the result is the accurate method's, as a double.
TEST(ExactTest, LargerTotalsGiveTheAccurateValue) {
  // Totals start at 100000, the first above the classic limit. Four times int_max is 8589934588,
  // which no longer fits in 32 bits.
  const table tables[] = {
      {14500, 20000, 30000, 40000}, {18000, 80000, 20000, 90000},
      {50000, 50000, 0, 0},         {0, 0, 0, 100000},
      {int_max, 1, 1, 1},           {int_max, int_max, int_max, int_max},
  };
  for (const table& t : tables) {
    EXPECT_TRUE(is_valid_table(t.a, t.b, t.c, t.d));
    fisher_result accurate;
    ASSERT_TRUE(fisher_test(t.a, t.b, t.c, t.d, fisher_request{}, accurate));
    // Equality is exact here: both sides should come from the same computation, so even a last-bit
    // difference is a failure.
    EXPECT_EQ(exact_test(t.a, t.b, t.c, t.d, point_probability), to_double(accurate.point));
    EXPECT_EQ(exact_test(t.a, t.b, t.c, t.d, lower_tail), to_double(accurate.lower));
    EXPECT_EQ(exact_test(t.a, t.b, t.c, t.d, upper_tail), to_double(accurate.upper));
    EXPECT_EQ(exact_test(t.a, t.b, t.c, t.d, two_tail), to_double(accurate.two_tail));
  }
  EXPECT_NEAR(exact_test(14500, 20000, 30000, 40000, two_tail), 0.0110551, 5e-8);
  EXPECT_NEAR(exact_test(18000, 80000, 20000, 90000, two_tail), 0.275148, 5e-7);
  // The second row is empty, which forces a to 50000 and leaves one possible table.
  EXPECT_EQ(exact_test(50000, 50000, 0, 0, two_tail), 1.0);
}

}  // namespace
}  // namespace quadrantial
