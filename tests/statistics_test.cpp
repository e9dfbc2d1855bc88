// The odds-ratio statistics: the sample odds ratio against exact rationals,
// the conditional estimate and the exact intervals against a 40-digit oracle
// (tests/odds_ratio_oracle.py, independent of the engine's method) and
// against the symmetries of the problem on tables of every size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "statistics/statistics.hpp"
#include "table_family.hpp"

namespace {

using quadrantial::alternative;
using quadrantial::conditional_odds_ratio;
using quadrantial::family_of;
using quadrantial::odds_ratio_confidence_interval;
using quadrantial::odds_ratio_statistics_of;
using quadrantial::sample_odds_ratio;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Within a relative 1e-10 of the expected value; 0, infinity and NaN exactly.
void expect_root(double got, double expected, const char* what) {
  SCOPED_TRACE(what);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else if (expected == 0.0 || std::isinf(expected)) {
    EXPECT_EQ(got, expected);
  } else {
    EXPECT_NEAR(got / expected, 1.0, 1e-10) << got << " against " << expected;
  }
}

TEST(SampleOddsRatio, FollowsTheZeroCellConventions) {
  struct zero_case {
    std::int64_t a, b, c, d;
    double expected;
  };
  const zero_case cases[] = {
      {0, 0, 0, 0, NaN}, {0, 3, 0, 5, NaN}, {2, 0, 7, 0, NaN}, {1, 0, 2, 3, INF},
      {4, 5, 0, 9, INF}, {0, 1, 2, 3, 0.0}, {5, 6, 7, 0, 0.0}, {3, 1, 1, 3, 9.0},
  };
  for (const zero_case& z : cases) {
    expect_root(sample_odds_ratio(z.a, z.b, z.c, z.d), z.expected, "ad / bc");
  }
}

TEST(SampleOddsRatio, RoundsProductsBeyondTheDoublePrecision) {
  // The exact quotient rounds to 1.2276194331051498; rounding both products
  // to doubles first gives 1.22761943310515.
  EXPECT_EQ(sample_odds_ratio(1926581825, 1397188130, 1571790531, 1399348386), 1.2276194331051498);
  EXPECT_EQ(sample_odds_ratio(2147483647, 3, 5, 2147483646), 3.0744573413232915e+17);
}

TEST(SampleOddsRatio, RejectsCountsOutOfRange) {
  EXPECT_TRUE(std::isnan(sample_odds_ratio(-1, 2, 3, 4)));
  EXPECT_TRUE(std::isnan(sample_odds_ratio(1, 2, 3, std::int64_t{1} << 32)));
}

struct oracle_case {
  std::int64_t a, b, c, d;
  double level;
  alternative side;
  double estimate, low, high;
};

// Printed by `python3 tests/odds_ratio_oracle.py` (which holds the list of
// tables): zero cells, a at either end of the support, skewed and balanced
// tables, counts up to 2e9, several levels and all three alternatives.
const oracle_case ORACLE_CASES[] = {
    // clang-format off
    {3, 1, 1, 3, 0.95, alternative::two_sided, 6.4083196581996743223, 0.21173559544657866799, 626.2435305888134735},
    {3, 1, 1, 3, 0.95, alternative::greater, 6.4083196581996743223, 0.31357376750498532564, INF},
    {3, 1, 1, 3, 0.95, alternative::less, 6.4083196581996743223, 0.0, 306.23680785863856435},
    {2, 15, 10, 3, 0.95, alternative::less, 0.046936639049679963671, 0.0, 0.28495954561969665957},
    {2, 15, 10, 3, 0.99, alternative::two_sided, 0.046936639049679963671, 0.0013718533142615298916, 0.57885185534953977152},
    {0, 5, 7, 2, 0.95, alternative::two_sided, 0.0, 0.0, 0.68990336308269572165},
    {4, 0, 3, 9, 0.95, alternative::two_sided, INF, 1.126476687581553124, INF},
    {5, 0, 0, 6, 0.9, alternative::two_sided, INF, 4.1493212781097444225, INF},
    {0, 3, 4, 0, 0.95, alternative::greater, 0.0, 0.0, INF},
    {1, 1, 1, 1, 0.5, alternative::two_sided, 1.0, 0.081665999466132735282, 12.244997998398398206},
    {12, 5, 7, 19, 0.999999, alternative::two_sided, 6.1934395308278119436, 0.23095638725986930008, 452.62194516255976278},
    {12, 5, 7, 19, 0.01, alternative::less, 6.1934395308278119436, 0.0, 1.6981743943309658953},
    {12, 5, 7, 19, 0.3, alternative::greater, 6.1934395308278119436, 6.8751591688321352159, INF},
    {1, 2000, 3000, 40000, 0.95, alternative::two_sided, 0.0066668320802458564313, 0.00016864665235845984201, 0.037218109367970323803},
    {300, 7, 9, 400, 0.95, alternative::two_sided, 1791.9479414652859031, 646.81344574016335533, 5915.3785845962151222},
    {1000, 1010, 990, 1000, 0.9, alternative::two_sided, 1.000099984997249975, 0.89950964604813639119, 1.111939241085524867},
    {70000, 30000, 20000, 80000, 0.95, alternative::two_sided, 9.3332072080787028425, 9.1428351471543619357, 9.5278124837089500379},
    {1, 999999999, 2000000000, 1000000000, 0.95, alternative::two_sided, 5.000000009999999995e-10, 1.2658903986216116721e-11, 2.7858217169608213505e-9},
    {1000000000, 3, 5, 1000000000, 0.95, alternative::two_sided, 58859627572775131.131, 14193606366398221.053, 383014826795329935.07},
    {1000123456, 999876544, 1000000000, 1000000000, 0.95, alternative::two_sided, 1.000246942486469874, 1.0001229585531300199, 1.0003709417900525488},
    {2000000000, 1000000000, 1000000000, 2000000000, 0.999, alternative::greater, 3.9999999990000000001, 3.9993230171678698966, INF},
    {7, 2, 3, 2000000000, 0.95, alternative::two_sided, 1966742234.9830381269, 259745218.90154056188, 27082829197.213070319},
    {3, 1, 1, 3, 1e-300, alternative::less, 6.4083196581996743223, 0.0, 1.0000000000000000063e-75},
    {100, 100, 100, 100, 1e-300, alternative::greater, 1.0, 13468.092995741106365, INF},
    {2147483645, 2147483645, 1245945595, 280251410, 0.95, alternative::two_sided, 0.22493069616580686224, 0.22489859630072817451, 0.22496280012670025934},
    {20933841, 13347138, 12969301, 8456874, 0.99, alternative::two_sided, 1.0227136690329672825, 1.021228926718585715, 1.0242005415071638525},
    {12901917, 11537085, 108886382, 96492374, 0.9, alternative::less, 0.99100894664256437172, 0.0, 0.99155357342078862143},
    {1505433, 5655383, 1201560, 4292502, 0.999, alternative::greater, 0.95096482993423051966, 0.94691530174620691078, INF},
    // Supports of tabulated families in many short blocks, a near an end or the mode.
    {256, 2, 89, 380, 0.95, alternative::two_sided, 540.65792249967084111, 143.21133882964619382, 4573.1382971317119998},
    {2, 253, 519, 145, 0.99, alternative::less, 0.0022233875412582752619, 0.0, 0.0097205638500405678332},
    {97, 222, 2, 369, 0.9, alternative::greater, 80.269804405312891734, 29.314212934754559342, INF},
    {61, 3, 40, 5000, 0.95, alternative::two_sided, 2486.2334857195822288, 763.67818030956819723, 12896.179357872173509},
    {125, 3, 40, 5000, 0.95, alternative::two_sided, 5092.2072534816175457, 1599.2435978565891766, 26063.063124629586432},
    {4000, 95, 96, 4000, 0.95, alternative::two_sided, 1745.442843290576522, 1303.9540376119844603, 2362.5228611714468368},
    // Small families walked from the tilted mode: a support longer than the window of
    // kept ratios, a one-sided level near the smallest they take, a near an end.
    {584, 3896, 4183, 685, 0.95, alternative::two_sided, 0.024563221197360803562, 0.021759930354883060721, 0.02769010847307216202},
    {30, 7, 2, 500, 1e-260, alternative::greater, 966.01806134354785304, 5.704504785760668078e+89, INF},
    {174, 120, 357, 2, 0.95, alternative::two_sided, 0.008168053503556375048, 0.0009667323166124626285, 0.030796609469136656802},
    // Large families far out in a tail: summed on the smooth split with a standard deviation
    // below 1024 (the last with a cell below 1472 of them), and by blocks anchored by
    // Stirling's series in the distance.
    {5000000, 3000000, 3000000, 5000000, 0.95, alternative::two_sided, 2.7777775925925987654, 2.7721590825670347236, 2.7834078418914893701},
    {3639322, 1593323, 9442290, 11488289, 0.95, alternative::two_sided, 2.7790391054949690102, 2.7733432410676866042, 2.7847474443462613589},
    {1434999, 1015000, 4690000, 5110000, 0.95, alternative::two_sided, 1.5404003133296850987, 1.536039310891814859, 1.5447740421120453729},
    {1156323, 5864538, 23441164, 1102341164, 0.95, alternative::two_sided, 9.272187575744122442, 9.2533224489367414853, 9.2910853090898389178},
    {300000, 80000, 70000, 400000, 0.95, alternative::two_sided, 21.428459593618897881, 21.189688935701040787, 21.670137859630333315},
    // clang-format on
};

TEST(OddsRatioStatistics, AgreeWithTheHighPrecisionOracle) {
  for (const oracle_case& t : ORACLE_CASES) {
    SCOPED_TRACE(::testing::Message() << t.a << " " << t.b << " " << t.c << " " << t.d << " level "
                                      << t.level << " side " << static_cast<int>(t.side));
    const auto family = family_of(t.a, t.b, t.c, t.d);
    const auto both = odds_ratio_statistics_of(
        family, {.estimate = true, .interval = true, .level = t.level, .side = t.side});
    expect_root(both.estimate, t.estimate, "estimate");
    expect_root(both.interval.low, t.low, "lower limit");
    expect_root(both.interval.high, t.high, "upper limit");
    // Asked for separately, each is the same root to the bit.
    EXPECT_EQ(conditional_odds_ratio(family), both.estimate) << "estimate alone";
    const auto alone = odds_ratio_confidence_interval(family, t.level, t.side);
    EXPECT_EQ(alone.low, both.interval.low) << "lower limit alone";
    EXPECT_EQ(alone.high, both.interval.high) << "upper limit alone";
  }
}

// R's fisher.test on the tables of its own documentation. Its root finder
// stops near 1e-4 relative (and its upper limit for the tea-tasting table,
// found as 1 / root, lies 0.7% below the true 626.24353), so this checks only
// that the definitions are the same.
TEST(OddsRatioStatistics, AgreeWithRsPublishedValuesToItsPrecision) {
  const auto tea = family_of(3, 1, 1, 3);
  EXPECT_NEAR(conditional_odds_ratio(tea), 6.408309, 1e-4 * 6.4);
  const auto two_sided = odds_ratio_confidence_interval(tea, 0.95, alternative::two_sided);
  EXPECT_NEAR(two_sided.low, 0.2117329, 1e-4 * 0.21);
  EXPECT_NEAR(two_sided.high, 621.9337505, 1e-2 * 622);
  EXPECT_NEAR(odds_ratio_confidence_interval(tea, 0.95, alternative::greater).low, 0.3135693,
              1e-4 * 0.31);
  const auto convictions = family_of(2, 15, 10, 3);
  EXPECT_NEAR(conditional_odds_ratio(convictions), 0.04693661, 1e-4 * 0.047);
  const auto less = odds_ratio_confidence_interval(convictions, 0.95, alternative::less);
  EXPECT_EQ(less.low, 0.0);
  EXPECT_NEAR(less.high, 0.2849601, 1e-4 * 0.28);
}

TEST(OddsRatioStatistics, DegenerateMarginsGiveNoEstimateAndTheWholeLine) {
  // A row or a column total of 0: a single table, about which nothing varies.
  const std::int64_t tables[][4] = {
      {0, 0, 0, 0}, {0, 0, 3, 4}, {0, 5, 0, 7}, {3, 0, 4, 0}, {6, 2, 0, 0}};
  for (const auto& t : tables) {
    const auto family = family_of(t[0], t[1], t[2], t[3]);
    EXPECT_TRUE(std::isnan(conditional_odds_ratio(family)));
    for (const alternative side :
         {alternative::two_sided, alternative::less, alternative::greater}) {
      const auto interval = odds_ratio_confidence_interval(family, 0.95, side);
      EXPECT_EQ(interval.low, 0.0);
      EXPECT_EQ(interval.high, INF);
    }
  }
}

TEST(OddsRatioStatistics, LevelOutsideTheOpenUnitIntervalGivesNaNLimits) {
  const auto family = family_of(3, 1, 1, 3);
  for (const double level : {0.0, 1.0, -0.5, 1.5, NaN}) {
    const auto interval = odds_ratio_confidence_interval(family, level, alternative::two_sided);
    EXPECT_TRUE(std::isnan(interval.low));
    EXPECT_TRUE(std::isnan(interval.high));
  }
}

// Exchanging the rows turns psi into 1 / psi: the estimate inverts and the
// limits swap. Each one-sided limit at level 1 - p is the two-sided one at
// level 1 - 2p. Together these tie the two tails to each other on tables of
// every size, from the smallest to the largest counts.
TEST(OddsRatioStatistics, RespectTheSymmetriesOfThePsiScale) {
  const std::int64_t tables[][4] = {{3, 1, 1, 3},
                                    {2, 15, 10, 3},
                                    {1, 0, 4, 6},
                                    {40, 25, 31, 77},
                                    {12345, 6789, 2345, 9876},
                                    {1, 2147483647, 2147483647, 2147483647},
                                    {2147483647, 2147483000, 2147483600, 2147483647}};
  for (const auto& t : tables) {
    SCOPED_TRACE(::testing::Message() << t[0] << " " << t[1] << " " << t[2] << " " << t[3]);
    const auto family = family_of(t[0], t[1], t[2], t[3]);
    const auto swapped = family_of(t[2], t[3], t[0], t[1]);
    const auto both = odds_ratio_statistics_of(family, {.estimate = true, .interval = true});
    const auto mirror = odds_ratio_statistics_of(swapped, {.estimate = true, .interval = true});
    expect_root(1.0 / mirror.estimate, both.estimate, "estimate");
    expect_root(1.0 / mirror.interval.high, both.interval.low, "lower limit");
    expect_root(1.0 / mirror.interval.low, both.interval.high, "upper limit");

    const auto wide = odds_ratio_confidence_interval(family, 0.9, alternative::two_sided);
    const auto greater = odds_ratio_confidence_interval(family, 0.95, alternative::greater);
    const auto less = odds_ratio_confidence_interval(family, 0.95, alternative::less);
    expect_root(greater.low, wide.low, "greater at 0.95");
    expect_root(less.high, wide.high, "less at 0.95");
    EXPECT_EQ(greater.high, INF);
    EXPECT_EQ(less.low, 0.0);
  }
}

}  // namespace
