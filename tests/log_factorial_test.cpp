// The double-double log-factorials and ln P against MPFR's log-gamma on the
// counts where their arithmetic changes form: the ends of the table and of
// the lookups, powers of two (a new binary exponent), the logarithm's
// centres (where the atanh argument is zero) and the points half-way
// between two centres (where it is largest), up to the largest grand total,
// and on seeded tables; and the same bits from the lanes of fused
// multiply-adds as from the portable splitting there.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "accurate/log_factorial.hpp"
#include "log_oracle.hpp"
#include "random_tables.hpp"
#include "table_family.hpp"

namespace quadrantial {
namespace {

using log_oracle::add_log_factorial;
using log_oracle::error_of;
using log_oracle::set_exact_log_probability;

constexpr std::int64_t LARGEST_TOTAL = (std::int64_t{1} << 35) - 1;

// The counts named above, with their neighbours, and a few from the table.
std::vector<std::int64_t> boundary_counts() {
  std::vector<std::int64_t> counts = {0, 1, 2, 170, 5000, 8190, 8191, 8192, 8193, 8194};
  for (int e = 13; e <= 34; ++e) {
    const std::int64_t power = std::int64_t{1} << e;
    for (const std::int64_t k : {power - 1, power, power + 1}) {
      counts.push_back(k);
    }
  }
  for (const int e : {13, 14, 20, 26, 33, 34}) {
    for (const std::int64_t j : {0, 1, 37, 63, 64, 100, 127}) {
      const std::int64_t centre = (128 + j) << (e - 7);
      const std::int64_t half_way = (256 + 2 * j + 1) << (e - 8);
      for (const std::int64_t k :
           {centre - 1, centre, centre + 1, half_way - 1, half_way, half_way + 1}) {
        counts.push_back(k);
      }
    }
  }
  return counts;
}

TEST(LogFactorial, IsWithinItsRelativeBoundAtBoundaryCounts) {
  for (const std::int64_t k : boundary_counts()) {
    big_float exact(200);
    mpfr_set_zero(exact.get(), 1);
    add_log_factorial(exact, k, 1);
    const double_double value = log_factorial(k);
    EXPECT_LE(error_of(value, exact), std::ldexp(std::max(1.0, value.hi), -96))
        << "ln " << k << "!";
  }
}

// Tables whose cells are boundary counts, drawn at random (and margins,
// sums of two of them, often near one), tables of one boundary count and
// three small cells (so that a margin is the count itself), and the
// largest grand totals.
std::vector<table_family> boundary_tables() {
  const std::vector<std::int64_t> counts = boundary_counts();
  std::vector<table_family> families;
  for (const std::int64_t k : counts) {
    if (k <= LARGEST_TOTAL - 3) {
      families.push_back(family_of(k, 1, 0, 2));
    }
  }
  constexpr std::int64_t quarter = std::int64_t{1} << 33;
  families.push_back(family_of(quarter - 1, quarter, quarter, quarter));
  families.push_back(family_of(LARGEST_TOTAL - 8192, 8192, 0, 0));
  families.push_back(family_of(1, LARGEST_TOTAL - 8193, 8191, 1));
  std::mt19937_64 random(20261226);
  while (families.size() < 3000) {
    std::array<std::int64_t, 4> cells{};
    std::int64_t n = 0;
    for (std::int64_t& cell : cells) {
      cell = counts[random() % counts.size()];
      n += cell;
    }
    if (n <= LARGEST_TOTAL) {
      families.push_back(family_of(cells[0], cells[1], cells[2], cells[3]));
    }
  }
  return families;
}

// And seeded tables of grand totals spread evenly in log n up to the
// largest, the cuts uniform.
std::vector<table_family> boundary_and_seeded_tables() {
  std::vector<table_family> families = boundary_tables();
  std::mt19937_64 random(20261227);
  std::uniform_real_distribution<double> exponent(std::log(8192.0),
                                                  std::log(static_cast<double>(LARGEST_TOTAL)));
  for (int j = 0; j < 2000; ++j) {
    const auto n = static_cast<std::int64_t>(std::exp(exponent(random)));
    const std::array<std::int64_t, 4> t = split_uniformly(random, std::min(n, LARGEST_TOTAL));
    families.push_back(family_of(t[0], t[1], t[2], t[3]));
  }
  return families;
}

bool same_bits(double_double x, double_double y) { return x.hi == y.hi && x.lo == y.lo; }

// The stated bound, 2^-57, for the observed table and the mode, each way
// of forming the products.
TEST(LogProbability, IsWithinItsBoundAtBoundaryCountsAndSeededTables) {
  big_float exact(200);
  for (const table_family& f : boundary_and_seeded_tables()) {
    const double_double constant = log_probability_constant(f);
    const double_double portable_constant =
        log_probability_constant(f, product_arithmetic::portable);
    ASSERT_TRUE(same_bits(constant, portable_constant)) << "n " << f.n;
    for (const std::int64_t i : {f.observed, peak_of(f)}) {
      set_exact_log_probability(exact, f, i);
      const double_double automatic = log_probability(f, i, constant);
      const double_double portable = log_probability(f, i, constant, product_arithmetic::portable);
      ASSERT_TRUE(same_bits(automatic, portable))
          << "table " << i << " of r1 " << f.r1 << " c1 " << f.c1 << " n " << f.n;
      ASSERT_LE(error_of(portable, exact), 0x1p-57)
          << "table " << i << " of r1 " << f.r1 << " c1 " << f.c1 << " n " << f.n;
    }
  }
}

}  // namespace
}  // namespace quadrantial
