// The request layer under a null odds ratio: the plan hands it to the engine,
// the values are the engine's own, and the classic quantities, which have no
// noncentral form, are refused rather than computed at 1.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "evaluation.hpp"
#include "quadrantial/fisher.hpp"
#include "quantity.hpp"

namespace quadrantial::request {
namespace {

// Builds plans with a null odds ratio and checks what evaluate_table makes of them. Accepted
// ratios are compared with a direct call of fisher_test on the same table. A refused ratio still
// yields a plan from plan_for; the refusal shows as a false return from evaluate_table, and must
// agree with classic_accepts or accepts_null_odds_ratio.
TEST(NullOddsRatioPlans, CarryTheRatioToTheEngineAndGiveItsValues) {
  const std::vector<quantity> quantities = {quantity::two_tail, quantity::log10_mid_lower,
                                            quantity::conditional_odds_ratio};
  const plan p = plan_for(quantities, 0.95, alternative::two_sided, 0.25);
  EXPECT_EQ(p.accurate.null_odds_ratio, 0.25);
  fisher_request direct;
  direct.null_odds_ratio = 0.25;
  // The direct request turns on the mid-P values and the conditional estimate, because the
  // comparisons below read both from its result.
  direct.mid_p_values = true;
  direct.conditional_odds_ratio = true;
  fisher_result expected;
  ASSERT_TRUE(fisher_test(12, 5, 7, 30, direct, expected));
  table_values values;
  ASSERT_TRUE(evaluate_table(p, 12, 5, 7, 30, values));
  // Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(value_of(quantity::two_tail, values)),
            std::bit_cast<std::uint64_t>(to_double(expected.two_tail)));
  EXPECT_EQ(value_of(quantity::log10_mid_lower, values), decimal_log(expected.mid_lower));
  EXPECT_EQ(value_of(quantity::conditional_odds_ratio, values), expected.conditional_odds_ratio);
}

TEST(NullOddsRatioPlans, ClassicQuantitiesAreRefusedUnderAnyOtherRatio) {
  EXPECT_TRUE(classic_accepts(1.0));
  table_values values;
  // 1 + 2^-52 is the next double above 1, so the comparison with 1 has to be exact, without a
  // tolerance.
  for (const double ratio : {2.0, 0.5, 1.0 + 0x1p-52}) {
    EXPECT_FALSE(classic_accepts(ratio)) << ratio;
    const plan p = plan_for({quantity::classic_two_tail}, 0.95, alternative::two_sided, ratio);
    EXPECT_FALSE(evaluate_table(p, 3, 1, 1, 3, values)) << ratio;
  }
  // Leaving out the ratio must give a plan that the classic quantities accept.
  EXPECT_TRUE(evaluate_table(plan_for({quantity::classic_two_tail}, 0.95, alternative::two_sided),
                             3, 1, 1, 3, values));
}

TEST(NullOddsRatioPlans, AcceptOnlyPositiveFiniteRatios) {
  // The last two are the ends of the positive doubles: the smallest subnormal and the largest
  // finite value.
  for (const double ratio : {1.0, 2.0, 0x1p-1074, 1.7976931348623157e308}) {
    EXPECT_TRUE(accepts_null_odds_ratio(ratio)) << ratio;
  }
  constexpr double INF = std::numeric_limits<double>::infinity();
  for (const double ratio :
       {0.0, -0.0, -1.0, INF, -INF, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(accepts_null_odds_ratio(ratio)) << ratio;
    table_values values;
    EXPECT_FALSE(evaluate_table(plan_for({quantity::point}, 0.95, alternative::two_sided, ratio), 3,
                                1, 1, 3, values))
        << ratio;
  }
}

}  // namespace
}  // namespace quadrantial::request
