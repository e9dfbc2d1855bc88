// The quick double log-factorials and log-probabilities against MPFR's
// log-gamma, within their stated bounds, and the far tail's boundary search
// against a bisection on the exact order of the tables.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "accurate/accurate_method.hpp"
#include "accurate/big_numbers.hpp"
#include "accurate/exact_order.hpp"
#include "accurate/log_factorial.hpp"
#include "log_oracle.hpp"
#include "prime_tables.hpp"
#include "random_tables.hpp"
#include "table_family.hpp"

namespace quadrantial {
namespace {

using log_oracle::add_log_factorial;
using log_oracle::error_of;
using log_oracle::set_exact_log_probability;

constexpr std::int64_t LARGEST_ARGUMENT = (std::int64_t{1} << 35) - 1;

// Every tabulated argument and its neighbours past the table, then seeded
// arguments spread evenly in log k up to the largest.
std::vector<std::int64_t> log_factorial_arguments() {
  std::vector<std::int64_t> ks;
  for (std::int64_t k = 0; k < LOG_FACTORIAL_TABLE_SIZE + 1000; ++k) {
    ks.push_back(k);
  }
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> exponent(std::log(8192.0),
                                                  std::log(double(LARGEST_ARGUMENT)));
  for (int j = 0; j < 20000; ++j) {
    ks.push_back(std::min(LARGEST_ARGUMENT, static_cast<std::int64_t>(std::exp(exponent(random)))));
  }
  ks.push_back(LARGEST_ARGUMENT);
  return ks;
}

TEST(FastLogFactorial, StaysWithinItsBoundOfMpfrLogGamma) {
  for (const std::int64_t k : log_factorial_arguments()) {
    big_float exact(200);
    mpfr_set_zero(exact.get(), 1);
    add_log_factorial(exact, k, 1);
    ASSERT_LE(error_of(fast_log_factorial(k), exact), fast_log_factorial_error(k))
        << "ln " << k << "!";
  }
}

// A seeded table of grand total below 2^(bits), its cuts uniform.
table_family random_family(std::mt19937_64& random, int bits) {
  const std::int64_t n = 1 + static_cast<std::int64_t>(random() >> (64 - bits));
  const std::array<std::int64_t, 4> t = split_uniformly(random, n);
  return family_of(t[0], t[1], t[2], t[3]);
}

TEST(FastLogProbability, StaysWithinItsBoundOfMpfrLogGamma) {
  std::mt19937_64 random(1225);
  for (const int bits : {7, 10, 14, 17, 24, 30, 34}) {
    for (int j = 0; j < 200; ++j) {
      const table_family f = random_family(random, bits);
      const std::int64_t i =
          f.support.first +
          static_cast<std::int64_t>(
              random() % static_cast<std::uint64_t>(f.support.last - f.support.first + 1));
      big_float exact(200);
      set_exact_log_probability(exact, f, i);
      const double computed = fast_log_probability(f, i, fast_log_probability_constant(f));
      ASSERT_LE(error_of(computed, exact), fast_log_probability_error(f))
          << "table " << i << " of n = " << f.n;
    }
  }
}

// The double-double ln P within 2^-55: cells and margins just above the
// table's end (where the series takes over from the table), near 2^31 and
// 2^32, at the largest totals, and seeded tables of every size.
TEST(LogProbability, IsWithinTwoToTheMinus55OfMpfrLogGamma) {
  constexpr std::int64_t two31 = std::int64_t{1} << 31;
  constexpr std::int64_t two32 = std::int64_t{1} << 32;
  std::vector<table_family> families;
  const std::int64_t named[][4] = {
      {8192, 8192, 8191, 8193},
      {8191, 1, 1, 8191},
      {0, 8192, 8192, 0},
      {two31 - 1, two31, two31 + 1, two31 - 2},
      {two32 - 1, 1, 2, two32 - 3},
      {two32, two32 - 1, 8193, 8191},
      {LARGEST_ARGUMENT / 4, LARGEST_ARGUMENT / 4, LARGEST_ARGUMENT / 4, LARGEST_ARGUMENT / 4},
      {LARGEST_ARGUMENT - 3, 1, 1, 1},
  };
  for (const auto& t : named) {
    families.push_back(family_of(t[0], t[1], t[2], t[3]));
  }
  std::mt19937_64 random(20261226);
  for (const int bits : {14, 17, 24, 31, 32, 33, 35}) {
    for (int j = 0; j < 200; ++j) {
      families.push_back(random_family(random, bits));
    }
  }
  big_float exact(200);
  for (const table_family& f : families) {
    const double_double constant = log_probability_constant(f);
    const std::int64_t peak = peak_of(f);
    for (const std::int64_t i : {f.support.first, f.observed, peak, f.support.last}) {
      set_exact_log_probability(exact, f, i);
      ASSERT_LE(error_of(log_probability(f, i, constant), exact), 0x1p-55)
          << "table " << i << " of r1 " << f.r1 << " c1 " << f.c1 << " n " << f.n;
    }
  }
}

// The reference: a bisection on the exact order, by double-double ln P where
// it is far from equal and by the exact comparison otherwise.
std::int64_t first_no_more_probable_by_bisection(const table_family& f) {
  const std::int64_t peak = peak_of(f);
  const int away = (f.observed > peak) ? -1 : 1;
  const std::int64_t end = (away > 0) ? f.support.last : f.support.first;
  const double_double log_observed = log_probability(f, f.observed);
  const auto no_more_probable = [&](std::int64_t k) {
    const std::int64_t i = peak + away * k;
    const double difference = (log_probability(f, i) - log_observed).hi;
    if (std::fabs(difference) > 0x1p-40) {
      return difference < 0;
    }
    return compare_probabilities_exactly(f, i, f.observed) <= 0;
  };
  const std::int64_t steps = (end - peak) * away;
  return peak + away * first_index_where(1, steps + 1, no_more_probable);
}

void expect_boundary_of_bisection(const table_family& f) {
  EXPECT_EQ(first_no_more_probable_across(f), first_no_more_probable_by_bisection(f))
      << "r1 " << f.r1 << " c1 " << f.c1 << " n " << f.n << " a " << f.observed;
}

TEST(FarTailBoundary, IsTheBisectionsOnSeededTablesFarOutInATail) {
  std::mt19937_64 random(251225);
  for (const int bits : {7, 10, 14, 17, 24, 30, 34}) {
    for (int j = 0; j < 150; ++j) {
      table_family f = random_family(random, bits);
      // Far out: a between the support's end and the mode, nearer the end.
      const std::int64_t peak = peak_of(f);
      const std::int64_t end = (random() & 1) ? f.support.first : f.support.last;
      f.observed = end + (peak - end) / static_cast<std::int64_t>(2 + random() % 30);
      expect_boundary_of_bisection(f);
    }
  }
}

// Mirror images in symmetric families (the boundary is the exact tie), a table
// tied with one that is not its mirror image, a support that ends before any
// table is as improbable, and a one-table side.
TEST(FarTailBoundary, IsTheBisectionsOnTiesAndShortSides) {
  const std::int64_t tables[][4] = {
      {100, 9900, 9900, 100},
      {0, 272, 287, 18},
      {0, 182, 194, 15},
      {3, 5000000, 5000000, 3},
      {1, 2147483646, 2147483646, 1},
      {2, 40000, 10, 50000},
      {0, 30000, 30000, 1},
      {5, 0, 20000, 3},
      {1000, 9000000, 9000000, 1000},
      {17, 3000000000 / 2, 3, 1},
  };
  for (const auto& t : tables) {
    expect_boundary_of_bisection(family_of(t[0], t[1], t[2], t[3]));
  }
}

}  // namespace
}  // namespace quadrantial
