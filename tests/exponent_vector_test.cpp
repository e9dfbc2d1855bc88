/*
 * Checks numbers held as prime exponents, from building factorials and binomials to turning a
 * vector back into a double. Slot 0 counts factors of 2 and slot 1 factors of 3, so products
 * become additions and quotients subtractions. The table probabilities at the end are compared
 * with fractions worked out by hand and with rounded decimals.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "exponent_vector.hpp"

namespace quadrantial {
namespace {

exponent_vector factorial_vector(std::int32_t n) {
  exponent_vector v = new_exponent_vector();
  add_factorial(n, v, false);
  return v;
}

// Slots not listed stay zero. Values are assigned, not added, so a repeated index keeps its last
// value.
exponent_vector with_entries(std::initializer_list<std::pair<std::size_t, std::int32_t>> entries) {
  exponent_vector v = new_exponent_vector();
  for (const auto& [index, value] : entries) {
    v[index] = value;
  }
  return v;
}

TEST(AddFactorial, SmallArguments) {
  EXPECT_EQ(factorial_vector(0), new_exponent_vector());
  EXPECT_EQ(factorial_vector(1), new_exponent_vector());
  // A negative argument adds nothing, just like 0! and 1!.
  EXPECT_EQ(factorial_vector(-7), new_exponent_vector());
  EXPECT_EQ(factorial_vector(2), with_entries({{0, 1}}));
  EXPECT_EQ(factorial_vector(3), with_entries({{0, 1}, {1, 1}}));
  // 4! = 24 = 2^3 * 3.
  EXPECT_EQ(factorial_vector(4), with_entries({{0, 3}, {1, 1}}));
}

TEST(AddFactorial, SubtractUndoesAdd) {
  exponent_vector v = factorial_vector(99999);
  EXPECT_EQ(v[PRIME_COUNT - 1], 1);  // 99991 divides 99999! once: the last run's only slot
  add_factorial(99999, v, true);
  EXPECT_EQ(v, new_exponent_vector());
}

TEST(AddBinomial, EmptyAndFullChoiceLeaveTheVectorAsItWas) {
  // Starting from 12! instead of zeros also catches a call that clears the vector.
  const exponent_vector start = factorial_vector(12);
  for (const std::int32_t n : {0, 1, 7, 99999}) {
    exponent_vector v = start;
    add_binomial(n, 0, v);
    EXPECT_EQ(v, start) << "C(" << n << ", 0)";
    add_binomial(n, n, v);
    EXPECT_EQ(v, start) << "C(" << n << ", " << n << ")";
  }
}

TEST(EvaluateExponents, ZeroVectorIsExactlyOne) {
  // Exact equality matters: certain tables must come out as 1.0, not merely close to it.
  EXPECT_EQ(evaluate_exponents(new_exponent_vector()), 1.0);
  exponent_vector v = with_entries({{0, 10}, {1, -2}});  // 1024 / 9
  EXPECT_NEAR(evaluate_exponents(v), 1024.0 / 9.0, 1e-12);
}

TEST(TableProbability, TablesWithOneNonZeroCellAreCertain) {
  EXPECT_EQ(table_probability(0, 0, 0, 0), 1.0);
  for (const std::int32_t n : {1, 5, 1000, 99999}) {
    EXPECT_EQ(table_probability(n, 0, 0, 0), 1.0) << n;
    EXPECT_EQ(table_probability(0, n, 0, 0), 1.0) << n;
    EXPECT_EQ(table_probability(0, 0, n, 0), 1.0) << n;
    EXPECT_EQ(table_probability(0, 0, 0, n), 1.0) << n;
  }
}

TEST(TableProbability, KnownValues) {
  EXPECT_NEAR(table_probability(4, 50, 5, 10), 0.0167578, 5e-8);
  EXPECT_NEAR(table_probability(3, 1, 1, 3), 0.228571, 5e-7);
  // The margins are all 4, so the value is C(4,3) * C(4,1) / C(8,4) = 16 / 70.
  EXPECT_NEAR(table_probability(3, 1, 1, 3), 16.0 / 70.0, 1e-15);
  // C(5,0) * C(5,5) / C(10,5) = 1 / 252; the tolerance shrinks along with the value.
  EXPECT_NEAR(table_probability(0, 5, 5, 0), 1.0 / 252.0, 1e-17);
}

}  // namespace
}  // namespace quadrantial
