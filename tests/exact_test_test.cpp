#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "enumeration.hpp"
#include "exponent_vector.hpp"
#include "oracle.hpp"
#include "quadrantial/exact_test.hpp"

namespace quadrantial {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Every table with grand total up to this bound is compared with the oracle.
constexpr int exhaustive_total = 30;

void expect_relatively_near(double actual, long double expected, const char* what, int a, int b,
                            int c, int d) {
  const long double error = std::fabs(static_cast<long double>(actual) - expected);
  EXPECT_LE(error, 1e-13L * expected) << what << " of " << a << ' ' << b << ' ' << c << ' ' << d
                                      << ": " << actual << " vs " << expected;
}

TEST(ExactTest, AgreesWithExactRationalsOnEverySmallTable) {
  oracle::for_each_table_up_to(exhaustive_total, [](int a, int b, int c, int d) {
    const oracle::exact_results exact = oracle::exact_test(a, b, c, d);
    expect_relatively_near(exact_test(a, b, c, d, point_probability), exact.point, "point", a, b, c,
                           d);
    expect_relatively_near(exact_test(a, b, c, d, lower_tail), exact.lower, "lower", a, b, c, d);
    expect_relatively_near(exact_test(a, b, c, d, upper_tail), exact.upper, "upper", a, b, c, d);
    expect_relatively_near(exact_test(a, b, c, d, two_tail), exact.two, "two-tailed", a, b, c, d);
  });
}

// The relative tolerance admits exactly the tables whose exact probability
// does not exceed the observed one: ties in, everything more probable out.
TEST(ExactTest, TwoTailedSelectionIsTheExactOne) {
  oracle::for_each_table_up_to(exhaustive_total, [](int a, int b, int c, int d) {
    const int r1 = a + b;
    const int c1 = a + c;
    const int n = a + b + c + d;
    const auto numerator = [&](int i) {
      return oracle::binomial(r1, i) * oracle::binomial(n - r1, c1 - i);
    };
    const double threshold = two_tail_threshold(table_probability(a, b, c, d));
    const first_cell_range range = first_cell_range_of(a, b, c, d);
    for (int i = range.lo; i <= range.hi; ++i) {
      const bool selected = table_probability(i, r1 - i, c1 - i, i + d - a) <= threshold;
      ASSERT_EQ(selected, numerator(i) <= numerator(a))
          << "table " << i << " for " << a << ' ' << b << ' ' << c << ' ' << d;
    }
  });
}

TEST(ExactTest, ImprobableObservedTableKeepsMoreProbableTablesOut) {
  // Only the two extreme tables are as improbable as 0 100 100 0: 2 / C(200, 100).
  const long double expected = 2.0L * std::exp(2.0L * std::lgamma(101.0L) - std::lgamma(201.0L));
  const double two = exact_test(0, 100, 100, 0, two_tail);
  EXPECT_NEAR(two / static_cast<double>(expected), 1.0, 1e-9);
}

TEST(ExactTest, ModeOtherThanZeroOneTwoMeansTwoTailed) {
  const double two = exact_test(4, 50, 5, 10, two_tail);
  for (const std::int32_t mode : {4, -1, 1000, int_max, int_min}) {
    EXPECT_EQ(exact_test(4, 50, 5, 10, mode), two) << "mode " << mode;
  }
  EXPECT_EQ(exact_test(4, 50, 5, 10, point_probability), table_probability(4, 50, 5, 10));
}

TEST(ExactTest, InvalidTablesGiveNaN) {
  const std::int32_t invalid[][4] = {
      {-1, 2, 3, 4},
      {1, -2, 3, 4},
      {1, 2, -3, 4},
      {1, 2, 3, -4},
      {int_min, 0, 0, 0},
      {50000, 50000, 0, 0},
      {0, 0, 0, 100000},
      {int_max, 1, 1, 1},
      {int_max, int_max, int_max, int_max},
      {int_max, int_min, 0, 0},
  };
  for (const auto& t : invalid) {
    EXPECT_FALSE(is_valid_table(t[0], t[1], t[2], t[3]));
    for (const std::int32_t mode : {0, 1, 2, 3}) {
      EXPECT_TRUE(std::isnan(exact_test(t[0], t[1], t[2], t[3], mode)))
          << t[0] << ' ' << t[1] << ' ' << t[2] << ' ' << t[3] << " mode " << mode;
    }
  }
}

TEST(ExactTest, LargestTotalIsAccepted) {
  EXPECT_TRUE(is_valid_table(99999, 0, 0, 0));
  EXPECT_TRUE(is_valid_table(25000, 25000, 25000, 24999));
  for (const std::int32_t mode : {0, 1, 2, 3}) {
    EXPECT_EQ(exact_test(99999, 0, 0, 0, mode), 1.0);
    EXPECT_EQ(exact_test(0, 0, 0, 99999, mode), 1.0);
  }
}

}  // namespace
}  // namespace quadrantial
