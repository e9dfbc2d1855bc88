// The constant tables, recomputed from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "exponent_vector.hpp"
#include "prime_tables.hpp"

namespace quadrantial {
namespace {

// Checks the constant tables against slow computations made from scratch: a sieve, trial division,
// long double logarithms and Legendre's formula. The exponents lie in one flat array, where the
// run of prime i starts at exponent_offsets[i] and its entry m - 1 holds the exponent of p in (m *
// p)!. The function here sums n / q over the powers q of p, so for 10! and 2 it gives 5 + 2 + 1 =
// 8.
std::int32_t legendre(std::int32_t n, std::int32_t p) {
  std::int32_t e = 0;
  // q needs 64 bits, since the step past n can leave 32: for p = 99991 the next power is about
  // 10^10.
  for (std::int64_t q = p; q <= n; q *= p) {
    e += static_cast<std::int32_t>(n / q);
  }
  return e;
}

TEST(PrimeTables, HoldExactlyThePrimesBelowTheLimit) {
  std::vector<bool> composite(PRIME_LIMIT, false);
  std::int32_t index = 0;
  for (std::int32_t n = 2; n < PRIME_LIMIT; ++n) {
    if (composite[static_cast<std::size_t>(n)]) {
      continue;
    }
    for (std::int32_t m = 2 * n; m < PRIME_LIMIT; m += n) {
      composite[static_cast<std::size_t>(m)] = true;
    }
    // Stops before the read below could pass the end of prime_table; the count after the loop
    // catches missing primes.
    ASSERT_LT(index, PRIME_COUNT);
    ASSERT_EQ(prime_table[index], n) << "at index " << index;
    ++index;
  }
  EXPECT_EQ(index, PRIME_COUNT);
  EXPECT_EQ(prime_table[PRIME_COUNT - 1], 99991);
}

TEST(PrimeTables, OffsetsMatchTheDocumentedEntries) {
  EXPECT_EQ(exponent_offsets[0], 0);
  EXPECT_EQ(exponent_offsets[1], 50000);
  EXPECT_EQ(exponent_offsets[2], 83333);
  EXPECT_EQ(exponent_offsets[3], 103333);
  for (std::int32_t i = 1; i < PRIME_COUNT; ++i) {
    ASSERT_EQ(exponent_offsets[i], exponent_offsets[i - 1] + PRIME_LIMIT / prime_table[i - 1])
        << "at index " << i;
  }
  // The last run must end exactly at the table's size, so the runs fill it without a gap.
  EXPECT_EQ(exponent_offsets[PRIME_COUNT - 1] + PRIME_LIMIT / prime_table[PRIME_COUNT - 1],
            EXPONENT_TABLE_SIZE);
}

TEST(PrimeTables, EverySlotFollowsLegendresFormula) {
  const std::vector<std::int32_t> run_of_two(exponent_table, exponent_table + 8);
  EXPECT_EQ(run_of_two, (std::vector<std::int32_t>{1, 3, 4, 7, 8, 10, 11, 15}));
  std::int32_t zero_slots = 0;
  for (std::int32_t i = 0; i < PRIME_COUNT; ++i) {
    const std::int32_t p = prime_table[i];
    for (std::int32_t m = 1; m <= PRIME_LIMIT / p; ++m) {
      const std::int32_t slot = exponent_table[exponent_offsets[i] + m - 1];
      const std::int32_t n = m * p;
      const std::int32_t expected = (n <= MAX_FACTORIAL_ARGUMENT) ? legendre(n, p) : 0;
      ASSERT_EQ(slot, expected) << "p = " << p << ", m = " << m;
      zero_slots += (slot == 0) ? 1 : 0;
    }
  }
  // The slots for n = 100000 = 2^5 * 5^5 lie beyond the largest factorial argument and hold 0, one
  // in the run of 2 and one in the run of 5.
  EXPECT_EQ(zero_slots, 2);
  EXPECT_EQ(exponent_table[exponent_offsets[0] + 50000 - 1], 0);
  EXPECT_EQ(exponent_table[exponent_offsets[2] + 20000 - 1], 0);
}

TEST(PrimeTables, LogarithmsAreTheNearestDoubles) {
  for (std::int32_t i = 0; i < PRIME_COUNT; ++i) {
    const long double exact = std::log(static_cast<long double>(prime_table[i]));
    const double d = prime_logs[i];
    const long double half_ulp = (std::nextafter(d, INFINITY) - d) / 2.0L;
    // Slack for the long double logarithm's own error, far below half an ulp.
    ASSERT_LE(std::fabs(static_cast<long double>(d) - exact), half_ulp * (1.0L + 1e-3L))
        << "ln " << prime_table[i];
  }
}

TEST(PrimeTables, SmallestFactorIndexDividesAndIsSmallest) {
  for (std::int32_t n = 2; n < PRIME_LIMIT; ++n) {
    const std::int32_t p = prime_table[smallest_factor_index[n]];
    ASSERT_EQ(n % p, 0) << "n = " << n;
    // No smaller prime may divide n: for 91 the index is 3 (prime 7), and 2, 3 and 5 are tried
    // here.
    for (std::int32_t j = 0; j < smallest_factor_index[n]; ++j) {
      ASSERT_NE(n % prime_table[j], 0) << "n = " << n;
    }
  }
}

TEST(PrimeTables, SmallestPrimePowerSplitsOffTheSmallestPrime) {
  for (std::int32_t n = 2; n < PRIME_LIMIT; ++n) {
    const std::int64_t p = prime_table[smallest_factor_index[n]];
    const std::uint32_t entry = smallest_prime_power[n];
    // The low five bits hold the exponent and the rest the cofactor: 360 = 2^3 * 45 is stored as
    // 45 * 32 + 3 = 1443.
    const std::int64_t rest = entry >> 5;
    std::int64_t power = 1;
    for (std::uint32_t e = 0; e < (entry & 31U); ++e) {
      power *= p;
    }
    ASSERT_EQ(rest * power, n) << "n = " << n;
    ASSERT_GE(power, p) << "n = " << n;
    // A remaining factor p would mean that the exponent stored is too small.
    ASSERT_NE(rest % p, 0) << "n = " << n;
  }
}

TEST(AddFactorial, MatchesLegendreForSampledArguments) {
  // 99990 and 99991 lie on either side of the largest prime's first appearance, where its exponent
  // goes from 0 to 1.
  for (const std::int32_t n : {2, 3, 4, 10, 97, 1000, 4096, 31337, 65536, 99990, 99991, 99999}) {
    exponent_vector v = new_exponent_vector();
    add_factorial(n, v, false);
    for (std::int32_t i = 0; i < PRIME_COUNT; ++i) {
      ASSERT_EQ(v[static_cast<std::size_t>(i)], legendre(n, prime_table[i]))
          << "n = " << n << ", p = " << prime_table[i];
    }
  }
}

}  // namespace
}  // namespace quadrantial
