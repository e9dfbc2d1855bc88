// compare_probabilities_exactly against exact integers: 64-bit binomials for
// small families, GMP binomials and products for large ones.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

#include "accurate/big_numbers.hpp"
#include "accurate/exact_order.hpp"
#include "accurate/factorial_ratio.hpp"
#include "accurate/multiprecision.hpp"
#include "oracle.hpp"
#include "table_family.hpp"
#include "tied_tables.hpp"

namespace {

using quadrantial::big_integer;
using quadrantial::compare_probabilities_exactly;
using quadrantial::factor_run;
using quadrantial::factorial_ratio;
using quadrantial::family_of;
using quadrantial::probability_numerator;
using quadrantial::table_family;

int sign_of(int x) { return (x > 0) - (x < 0); }

int exact_sign_by_binomials(const table_family& f, std::int64_t i, std::int64_t j) {
  big_integer x;
  big_integer y;
  probability_numerator(f, i, x.get());
  probability_numerator(f, j, y.get());
  return sign_of(mpz_cmp(x.get(), y.get()));
}

// For i < j: P(i) / P(j) = prod k (k + shift) / prod (r1 - k + 1)(c1 - k + 1)
// over k = i + 1 ... j, multiplied out one factor at a time.
int exact_sign_by_products(const table_family& f, std::int64_t i, std::int64_t j) {
  const bool swapped = i > j;
  const std::int64_t low = swapped ? j : i;
  const std::int64_t high = swapped ? i : j;
  big_integer up;
  big_integer down;
  mpz_set_ui(up.get(), 1);
  mpz_set_ui(down.get(), 1);
  for (std::int64_t k = low + 1; k <= high; ++k) {
    mpz_mul_ui(up.get(), up.get(), static_cast<unsigned long>(k));
    mpz_mul_ui(up.get(), up.get(), static_cast<unsigned long>(k + f.shift));
    mpz_mul_ui(down.get(), down.get(), static_cast<unsigned long>(f.r1 - k + 1));
    mpz_mul_ui(down.get(), down.get(), static_cast<unsigned long>(f.c1 - k + 1));
  }
  const int s = sign_of(mpz_cmp(up.get(), down.get()));
  return swapped ? -s : s;
}

TEST(ExactOrder, EveryPairOfEverySmallFamily) {
  for (int n = 0; n <= 24; ++n) {
    for (int r1 = 0; r1 <= n; ++r1) {
      for (int c1 = 0; c1 <= n; ++c1) {
        const int a = std::max(0, r1 + c1 - n);
        const table_family f = family_of(a, r1 - a, c1 - a, n - r1 - c1 + a);
        for (std::int64_t i = f.support.first; i <= f.support.last; ++i) {
          for (std::int64_t j = f.support.first; j <= f.support.last; ++j) {
            const std::uint64_t x = oracle::binomial(r1, i) * oracle::binomial(n - r1, c1 - i);
            const std::uint64_t y = oracle::binomial(r1, j) * oracle::binomial(n - r1, c1 - j);
            const int expected = (x > y) - (x < y);
            ASSERT_EQ(compare_probabilities_exactly(f, i, j), expected)
                << "n " << n << " r1 " << r1 << " c1 " << c1 << " i " << i << " j " << j;
          }
        }
      }
    }
  }
}

// The way taken by long quotients, on short ones whose answers the binomials
// give: ties among them decided by the prime test.
TEST(ExactOrder, LongQuotientWayOnEveryPairOfSmallFamilies) {
  for (int n = 0; n <= 14; ++n) {
    for (int r1 = 0; r1 <= n; ++r1) {
      for (int c1 = 0; c1 <= n; ++c1) {
        const int a = std::max(0, r1 + c1 - n);
        const table_family f = family_of(a, r1 - a, c1 - a, n - r1 - c1 + a);
        for (std::int64_t i = f.support.first; i <= f.support.last; ++i) {
          for (std::int64_t j = f.support.first; j <= f.support.last; ++j) {
            ASSERT_EQ(quadrantial::compare_long_quotient(f, i, j), exact_sign_by_binomials(f, i, j))
                << "n " << n << " r1 " << r1 << " c1 " << c1 << " i " << i << " j " << j;
          }
        }
      }
    }
  }
  const table_family f = family_of(31922, 49658, 30225, 12492);
  EXPECT_EQ(quadrantial::compare_long_quotient(f, 31922, 49656), 0);
  EXPECT_EQ(quadrantial::compare_long_quotient(f, 31922, 49657), 1);
}

// Ties that are not mirror images: their factorial arguments differ.
TEST(ExactOrder, TiesBetweenDifferentArguments) {
  // (2, 6; 2, 3) and (3, 5; 1, 4): 2! 6! 2! 3! = 3! 5! 1! 4!.
  EXPECT_EQ(compare_probabilities_exactly(family_of(2, 6, 2, 3), 2, 3), 0);
  // A peak shared by two neighbours: (r1 - i)(c1 - i) = (i + 1)(i + 1 + shift).
  const table_family f = family_of(999, 2000, 1500, 2999);  // 2000 * 1500 = 1000 * 3000
  EXPECT_EQ(exact_sign_by_binomials(f, 999, 1000), 0);
  EXPECT_EQ(compare_probabilities_exactly(f, 999, 1000), 0);
}

// Mirror tables of symmetric margins, far apart and at every size.
TEST(ExactOrder, MirrorTies) {
  for (const std::int64_t half : {10LL, 49999LL, 5000000LL, 1073741823LL}) {
    // Row totals equal: P(i) = P(c1 - i).
    const std::int64_t c1 = half / 2 * 3 / 2;
    const table_family f = family_of(0, half, c1, half - c1);
    for (const std::int64_t i : {std::int64_t{0}, c1 / 7, c1 / 3}) {
      EXPECT_EQ(compare_probabilities_exactly(f, i, c1 - i), 0) << half << " " << i;
      if (i + 1 <= c1 / 2) {
        EXPECT_EQ(compare_probabilities_exactly(f, i + 1, c1 - i), 1) << half << " " << i;
      }
    }
  }
}

// The first table j past the peak with P(j) <= P(i), by the oracle: the
// closest pair of the two sides, the one a two-tailed selection decides.
// Searched up to limit (exclusive).
template <typename Oracle>
std::int64_t boundary_partner(const table_family& f, std::int64_t i, std::int64_t limit,
                              Oracle oracle_sign) {
  const std::int64_t peak = quadrantial::peak_of(f);
  return quadrantial::first_index_where(peak + 1, limit,
                                        [&](std::int64_t j) { return oracle_sign(f, j, i) <= 0; });
}

TEST(ExactOrder, FarApartBelowTheFactorisationLimit) {
  std::mt19937_64 random(8);
  const table_family families[] = {family_of(30000, 20000, 25000, 24999),
                                   family_of(1000, 60000, 3000, 35000),
                                   family_of(12, 50000, 40000, 9937)};
  for (const table_family& f : families) {
    const std::int64_t peak = quadrantial::peak_of(f);
    std::uniform_int_distribution<std::int64_t> below(f.support.first, peak - 2100);
    for (int sample = 0; sample < 4; ++sample) {
      const std::int64_t i = below(random);
      const std::int64_t j = boundary_partner(f, i, f.support.last + 1, exact_sign_by_binomials);
      for (const std::int64_t k : {j - 1, j}) {
        if (f.support.contains(k) && k - i > 2048) {
          EXPECT_EQ(compare_probabilities_exactly(f, i, k), exact_sign_by_binomials(f, i, k))
              << f.n << " " << i << " " << k;
          EXPECT_EQ(compare_probabilities_exactly(f, k, i), exact_sign_by_binomials(f, k, i));
        }
      }
    }
  }
}

// Near ties of large families, decided by log-gamma enclosures, against the
// products multiplied out.
TEST(ExactOrder, NearTiesOfLargeFamilies) {
  const table_family families[] = {family_of(600000, 400000, 500000, 700000),
                                   family_of(400000000, 300000000, 200000000, 100000000),
                                   family_of(2147483647, 2147483646, 2147483000, 2147483647)};
  for (const table_family& f : families) {
    const std::int64_t peak = quadrantial::peak_of(f);
    const std::int64_t i = peak - 1100;
    const auto nearby_sign = [](const table_family& g, std::int64_t x, std::int64_t y) {
      return exact_sign_by_products(g, x, y);
    };
    const std::int64_t limit = peak + 1200;
    const std::int64_t j = boundary_partner(f, i, limit, nearby_sign);
    ASSERT_LT(j, limit);
    ASSERT_GT(j - 1 - i, 2048);
    for (const std::int64_t k : {j - 1, j}) {
      EXPECT_EQ(compare_probabilities_exactly(f, i, k), exact_sign_by_products(f, i, k))
          << f.n << " " << i << " " << k;
      EXPECT_EQ(compare_probabilities_exactly(f, k, i), exact_sign_by_products(f, k, i));
    }
  }
}

// The constructed ties at distances from 10 to 2e9 between the first cells,
// each quotient a handful of integers: decided as ties, and their partners'
// neighbours on the right side of them. P(a) = P(partner) and P falls
// monotonically away from the peak, so the neighbour of the partner further
// from the peak is less probable than a and the nearer one more probable.
// Up to a few million, GMP's binomials confirm every answer.
TEST(ExactOrder, ConstructedTiesFarApart) {
  constexpr std::int64_t largest_count = 2147483647;
  constexpr std::int64_t binomials_up_to = 3000000;
  for (std::int64_t distance = 10; distance <= 2000000000; distance *= 10) {
    for (const std::int64_t at : {distance, 2 * distance + 7}) {
      const tied_tables::tied_table t = tied_tables::first_table_from(at, largest_count);
      const table_family f = family_of(t.a, t.b, t.c, t.d);
      const std::int64_t j = t.partner();
      const std::int64_t peak = quadrantial::peak_of(f);
      ASSERT_TRUE(f.support.contains(j) && t.a < peak && peak <= j) << t.a << " " << j;
      const std::int64_t far = j + 1;
      const std::int64_t near = j - 1;
      const auto where = [&] {
        return std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) + " " +
               std::to_string(t.d);
      };
      EXPECT_EQ(compare_probabilities_exactly(f, t.a, j), 0) << where();
      EXPECT_TRUE(quadrantial::ratio_is_one(quadrantial::ratio_of_tables(f, t.a, j))) << where();
      EXPECT_FALSE(quadrantial::ratio_is_one(quadrantial::ratio_of_tables(f, t.a, near)))
          << where();
      EXPECT_EQ(compare_probabilities_exactly(f, j, t.a), 0) << where();
      if (f.support.contains(far)) {
        EXPECT_EQ(compare_probabilities_exactly(f, far, t.a), -1) << where();
      }
      EXPECT_EQ(compare_probabilities_exactly(f, near, t.a), 1) << where();
      EXPECT_EQ(compare_probabilities_exactly(f, t.a, near), -1) << where();
      if (f.n <= binomials_up_to) {
        EXPECT_EQ(exact_sign_by_binomials(f, t.a, j), 0) << where();
        EXPECT_EQ(exact_sign_by_binomials(f, near, t.a), 1) << where();
      }
    }
  }
}

// A tie found by random search, 17734 first cells apart.
TEST(ExactOrder, RandomTieFarApart) {
  const table_family f = family_of(31922, 49658, 30225, 12492);
  EXPECT_EQ(exact_sign_by_binomials(f, 31922, 49656), 0);
  EXPECT_EQ(compare_probabilities_exactly(f, 31922, 49656), 0);
  EXPECT_EQ(compare_probabilities_exactly(f, 31922, 49657), 1);
  EXPECT_EQ(compare_probabilities_exactly(f, 31922, 49655), -1);
}

// The quotient of two tables' factorials multiplied out, one run at a time.
int sign_of_quotient(const factorial_ratio& ratio) {
  big_integer top;
  big_integer bottom;
  mpz_set_ui(top.get(), 1);
  mpz_set_ui(bottom.get(), 1);
  for (std::size_t k = 0; k < ratio.count; ++k) {
    const factor_run& r = ratio.runs[k];
    for (std::int64_t t = r.first; t <= r.last; ++t) {
      for (int e = 0; e < std::abs(r.weight); ++e) {
        mpz_ptr side = r.weight > 0 ? top.get() : bottom.get();
        mpz_mul_ui(side, side, static_cast<unsigned long>(t));
      }
    }
  }
  return sign_of(mpz_cmp(top.get(), bottom.get()));
}

// The runs of random pairs of tables give the quotient of their
// probabilities, and ratio_is_one tells exactly where it is 1.
TEST(FactorialRatio, RunsAndTheirTestAgainstExactIntegers) {
  std::mt19937_64 random(23);
  for (int sample = 0; sample < 3000; ++sample) {
    const auto count = [&](std::int64_t high) {
      return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(high + 1));
    };
    const std::int64_t scale = std::int64_t{1} << count(12);
    const table_family f = family_of(count(scale), count(scale), count(scale), count(scale));
    const std::int64_t width = f.support.last - f.support.first;
    const std::int64_t i = f.support.first + count(width);
    const std::int64_t j = f.support.first + count(width);
    const factorial_ratio ratio = quadrantial::ratio_of_tables(f, i, j);
    const int expected = exact_sign_by_binomials(f, i, j);
    ASSERT_EQ(sign_of_quotient(ratio), expected) << f.n << " " << i << " " << j;
    ASSERT_EQ(quadrantial::ratio_is_one(ratio), expected == 0) << f.n << " " << i << " " << j;
  }
}

// Long quotients, built by hand, that are 1 or miss it by one prime: the
// small primes by Legendre's formula, the large ones through the sieve.
TEST(FactorialRatio, LongQuotientsAndSinglePrimes) {
  const auto ratio_of = [](std::initializer_list<factor_run> runs) {
    factorial_ratio r;
    for (const factor_run& run : runs) {
      r.runs[r.count++] = run;
      r.factors += std::abs(run.weight) * run.length();
    }
    return r;
  };
  constexpr std::int64_t k = 3000000000;     // (2k)! / (k! * (k+1 ... 2k)) = 1
  constexpr std::int64_t p = 4294967291;     // the largest prime below 2^32
  constexpr std::int64_t q = 4294967279;     // the one before
  constexpr std::int64_t half = 2147483647;  // 2^31 - 1, a prime
  EXPECT_TRUE(
      quadrantial::ratio_is_one(ratio_of({{2, 200000, 1}, {2, 100000, -1}, {100001, 200000, -1}})));
  EXPECT_FALSE(
      quadrantial::ratio_is_one(ratio_of({{2, 200001, 1}, {2, 100000, -1}, {100001, 200000, -1}})));
  EXPECT_TRUE(quadrantial::ratio_is_one(
      ratio_of({{k - 50000, k + 50000, 2}, {k - 50000, k, -2}, {k + 1, k + 50000, -2}})));
  // 11 / 13 beside an integer near 10^6: both primes below its square root.
  constexpr std::int64_t m = 999983;
  EXPECT_FALSE(
      quadrantial::ratio_is_one(ratio_of({{11, 11, 1}, {13, 13, -1}, {m, m, 1}, {m, m, -1}})));
  EXPECT_FALSE(quadrantial::ratio_is_one(ratio_of({{p, p, 1}, {q, q, -1}})));
  EXPECT_TRUE(
      quadrantial::ratio_is_one(ratio_of({{2 * half, 2 * half, 1}, {2, 2, -1}, {half, half, -1}})));
  EXPECT_FALSE(quadrantial::ratio_is_one(
      ratio_of({{2 * half, 2 * half, 1}, {2, 2, -1}, {half - 2, half - 2, -1}})));
}

}  // namespace
