// Adjusted P-values against R's p.adjust itself, bit for bit, on sets with
// ties and missing values; and the cases a reader can check by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "multiple_testing.hpp"

namespace {

using quadrantial::adjust_p_values;
using quadrantial::adjustment;

// Checks adjust_p_values against worked values, on the smallest inputs, and against R run as a
// separate process. For R, seeded_sets draws the inputs and a generated script prints one line of
// numbers for each pair of set and method. The test reads the lines back in the same nested order,
// so the writing and reading loops must stay in step. A quiet NaN stands for a missing value; it
// goes to R as NA and must come back in its own position.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

TEST(MultipleTesting, HandCheckedValues) {
  // Four values are present, and the missing one is not counted: Bonferroni gives 4 * 0.03 = 0.12.
  // Holm multiplies the sorted values by 4, 3, 2, 1 and keeps the running maximum: 0.04, 0.09,
  // then 0.08 and 0.04 both raised to 0.09.
  const std::vector<double> p{0.01, 0.04, NA, 0.03, 0.04};
  const std::vector<std::pair<adjustment, std::vector<double>>> expected{
      {adjustment::bonferroni, {0.04, 0.16, NA, 0.12, 0.16}},
      {adjustment::holm, {0.04, 0.09, NA, 0.09, 0.09}},
      {adjustment::hochberg, {0.04, 0.04, NA, 0.04, 0.04}},
      {adjustment::benjamini_hochberg, {0.04, 0.04, NA, 0.04, 0.04}},
  };
  for (const auto& [method, values] : expected) {
    const std::vector<double> adjusted = adjust_p_values(p, method);
    ASSERT_EQ(adjusted.size(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      // NaN differs from everything, itself included, so a missing value needs its own check.
      if (std::isnan(values[k])) {
        EXPECT_TRUE(std::isnan(adjusted[k]));
      } else {
        EXPECT_NEAR(adjusted[k], values[k], 1e-15) << quadrantial::adjustment_name(method) << k;
      }
    }
  }
}

TEST(MultipleTesting, OneTestOrNoneIsLeftAsItIs) {
  // Only one value is present, so the factor is 1 and 0.3 must come back exactly.
  EXPECT_EQ(adjust_p_values(std::vector<double>{0.3, NA}, adjustment::bonferroni)[0], 0.3);
  EXPECT_TRUE(adjust_p_values(std::vector<double>{}, adjustment::holm).empty());
}

TEST(MultipleTesting, NamesAsRSpellsThem) {
  EXPECT_EQ(quadrantial::adjustment_named("fdr"), adjustment::benjamini_hochberg);
  EXPECT_EQ(quadrantial::adjustment_named("BY"), adjustment::benjamini_yekutieli);
  EXPECT_EQ(quadrantial::adjustment_named("Holm"), std::nullopt);
}

// Seeded sets: values drawn from a few levels, so that ties are common, and
// some missing.
std::vector<std::vector<double>> seeded_sets() {
  std::mt19937_64 random(20261225);
  std::vector<std::vector<double>> sets;
  for (const std::size_t size : {2U, 3U, 7U, 50U, 1000U}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      std::vector<double> set;
      std::uniform_int_distribution<int> level(0, 20);
      for (std::size_t k = 0; k < size; ++k) {
        const int draw = level(random);
        // Levels 1 to 20 times 2^-5, 2^-8 or 2^-11 are exact doubles, at most 20/32 = 0.625, so
        // equal draws tie exactly.
        set.push_back(draw == 0 ? NA : std::ldexp(static_cast<double>(draw), -repeat * 3 - 5));
      }
      // This last value is never missing, so a set holds at least one number even if every level
      // drawn was 0.
      set.push_back(std::uniform_real_distribution<double>(0, 1)(random));
      sets.push_back(set);
    }
  }
  return sets;
}

std::string r_vector(const std::vector<double>& set) {
  std::ostringstream text;
  // Seventeen significant digits carry a double through decimal text unchanged.
  text.precision(17);
  text << "c(";
  for (std::size_t k = 0; k < set.size(); ++k) {
    text << (k ? "," : "");
    if (std::isnan(set[k])) {
      text << "NA";
    } else {
      text << set[k];
    }
  }
  return text.str() + ")";
}

TEST(MultipleTesting, EqualsRBitForBit) {
  if (std::system("Rscript --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "R is not installed";
  }
  const std::vector<std::vector<double>> sets = seeded_sets();
  const std::string script = testing::TempDir() + "p_adjust_check.R";
  const std::string output = testing::TempDir() + "p_adjust_check.out";
  const std::vector<std::pair<adjustment, const char*>> methods{
      {adjustment::bonferroni, "bonferroni"},
      {adjustment::holm, "holm"},
      {adjustment::hochberg, "hochberg"},
      {adjustment::benjamini_hochberg, "BH"},
      {adjustment::benjamini_yekutieli, "BY"}};
  {
    // The enclosing block closes the stream, so the whole script is written out before Rscript
    // reads it.
    std::ofstream r(script);
    for (const auto& set : sets) {
      for (const auto& [method, name] : methods) {
        r << "cat(sprintf('%a', p.adjust(" << r_vector(set) << ", '" << name << "')), '\\n')\n";
      }
    }
  }
  ASSERT_EQ(std::system(("Rscript --vanilla " + script + " > " + output).c_str()), 0);
  std::ifstream r_output(output);
  for (const auto& set : sets) {
    for (const auto& [method, name] : methods) {
      std::string line;
      ASSERT_TRUE(std::getline(r_output, line));
      std::istringstream words(line);
      const std::vector<double> adjusted = adjust_p_values(set, method);
      for (std::size_t k = 0; k < set.size(); ++k) {
        std::string word;
        words >> word;
        if (std::isnan(set[k])) {
          EXPECT_EQ(word, "NA");
          EXPECT_TRUE(std::isnan(adjusted[k]));
        } else {
          EXPECT_EQ(adjusted[k], std::strtod(word.c_str(), nullptr))
              << name << " on a set of " << set.size() << ", position " << k;
        }
      }
    }
  }
}

}  // namespace
