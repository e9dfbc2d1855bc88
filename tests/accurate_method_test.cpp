// The accurate method against exact rationals (GMP integers, independent of
// the method), and its building blocks against MPFR.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "accurate/accurate_method.hpp"
#include "accurate/big_numbers.hpp"
#include "accurate/log_factorial.hpp"
#include "accurate/multiprecision.hpp"
#include "accurate/wide_arithmetic.hpp"
#include "oracle.hpp"
#include "processor_features.hpp"
#include "quadrantial/fisher.hpp"
#include "random_tables.hpp"
#include "table_family.hpp"

namespace quadrantial {
namespace {

// The exact P-values of one table, over the common denominator C(n, c1).
struct exact_p_values {
  big_rational point, lower, upper, two_tail, mid_lower, mid_upper, mid_two_tail;
};

void set_ratio(big_rational& target, const big_integer& numerator, const big_integer& denominator) {
  mpq_set_num(target.get(), numerator.get());
  mpq_set_den(target.get(), denominator.get());
  mpq_canonicalize(target.get());
}

void exact_values(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                  exact_p_values& out) {
  const std::int64_t r1 = a + b;
  const std::int64_t c1 = a + c;
  const std::int64_t n = a + b + c + d;
  const std::int64_t lo = std::max<std::int64_t>(0, r1 + c1 - n);
  const std::int64_t hi = std::min(r1, c1);
  const table_family f = family_of(a, b, c, d);
  big_integer observed;
  probability_numerator(f, a, observed.get());
  big_integer lower, upper, less, equal, x;
  for (std::int64_t i = lo; i <= hi; ++i) {
    probability_numerator(f, i, x.get());
    if (i <= a) {
      mpz_add(lower.get(), lower.get(), x.get());
    }
    if (i >= a) {
      mpz_add(upper.get(), upper.get(), x.get());
    }
    const int order = mpz_cmp(x.get(), observed.get());
    if (order < 0) {
      mpz_add(less.get(), less.get(), x.get());
    } else if (order == 0) {
      mpz_add(equal.get(), equal.get(), x.get());
    }
  }
  big_integer denominator, twice_denominator, twice;
  mpz_bin_uiui(denominator.get(), static_cast<unsigned long>(n), static_cast<unsigned long>(c1));
  mpz_mul_2exp(twice_denominator.get(), denominator.get(), 1);
  set_ratio(out.point, observed, denominator);
  set_ratio(out.lower, lower, denominator);
  set_ratio(out.upper, upper, denominator);
  mpz_add(twice.get(), less.get(), equal.get());
  set_ratio(out.two_tail, twice, denominator);
  mpz_mul_2exp(twice.get(), lower.get(), 1);
  mpz_sub(twice.get(), twice.get(), observed.get());
  set_ratio(out.mid_lower, twice, twice_denominator);
  mpz_mul_2exp(twice.get(), upper.get(), 1);
  mpz_sub(twice.get(), twice.get(), observed.get());
  set_ratio(out.mid_upper, twice, twice_denominator);
  mpz_mul_2exp(twice.get(), less.get(), 1);
  mpz_add(twice.get(), twice.get(), equal.get());
  set_ratio(out.mid_two_tail, twice, twice_denominator);
}

// |computed - exact| / exact as a double (0 when both are 0).
double relative_error(wide_probability computed, const big_rational& exact) {
  big_rational value, difference;
  mpq_set_d(value.get(), computed.mantissa);
  if (computed.exponent >= 0) {
    mpq_mul_2exp(value.get(), value.get(), static_cast<mp_bitcnt_t>(computed.exponent));
  } else {
    mpq_div_2exp(value.get(), value.get(), static_cast<mp_bitcnt_t>(-computed.exponent));
  }
  if (mpq_sgn(exact.get()) == 0) {
    return mpq_sgn(value.get()) == 0 ? 0.0 : INFINITY;
  }
  mpq_sub(difference.get(), value.get(), exact.get());
  mpq_abs(difference.get(), difference.get());
  mpq_div(difference.get(), difference.get(), exact.get());
  return mpq_get_d(difference.get());
}

void expect_accurate(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                     double bound = ACCURATE_RELATIVE_ERROR) {
  fisher_request request;
  request.mid_p_values = true;
  fisher_result result;
  ASSERT_TRUE(fisher_test(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                          static_cast<std::int32_t>(c), static_cast<std::int32_t>(d), request,
                          result));
  exact_p_values exact;
  exact_values(a, b, c, d, exact);
  const std::pair<const char*, std::pair<wide_probability, const big_rational*>> values[] = {
      {"point", {result.point, &exact.point}},
      {"lower", {result.lower, &exact.lower}},
      {"upper", {result.upper, &exact.upper}},
      {"two-tailed", {result.two_tail, &exact.two_tail}},
      {"mid lower", {result.mid_lower, &exact.mid_lower}},
      {"mid upper", {result.mid_upper, &exact.mid_upper}},
      {"mid two-tailed", {result.mid_two_tail, &exact.mid_two_tail}},
  };
  for (const auto& [name, pair] : values) {
    // Within the bound, and never above 1, where a value of 1 rounds up.
    EXPECT_LE(to_double(pair.first), 1.0)
        << name << " of " << a << ' ' << b << ' ' << c << ' ' << d;
    EXPECT_LE(relative_error(pair.first, *pair.second), bound)
        << name << " of " << a << ' ' << b << ' ' << c << ' ' << d << ": " << pair.first.mantissa
        << " * 2^" << pair.first.exponent << " against " << mpq_get_d(pair.second->get());
  }
}

TEST(AccurateMethod, AgreesWithExactRationalsOnEverySmallTable) {
  oracle::for_each_table_up_to(36, [](int a, int b, int c, int d) { expect_accurate(a, b, c, d); });
}

// Both arithmetics (below and above LOG_FACTORIAL_TABLE_SIZE), tables near
// the peak and far out in a tail, skewed and balanced margins, zero cells,
// symmetric margins with the observed table at a mirror point, results below
// the double range; in the larger arithmetic, a far tail summed through the
// peak because the near tail exceeds 1/2 (1 1 9000 9000), and an observed
// table exactly as probable as the peak beside it (1 0 4999 5000, where both
// are 1/2, and 1 1 2999 4000).
TEST(AccurateMethod, AgreesWithExactRationalsOnASeededSample) {
  std::vector<std::array<std::int64_t, 4>> tables = {
      {11, 706, 886, 69},       {0, 540, 540, 0},         {1, 0, 81, 174},    {300, 0, 0, 300},
      {150, 150, 150, 150},     {100, 200, 200, 100},     {1, 4999, 4999, 1}, {0, 9000, 9000, 1},
      {4000, 4100, 4100, 4000}, {3, 9997, 9995, 5},       {6000, 1, 1, 6000}, {1, 8999, 1, 0},
      {5000, 5000, 5000, 5000}, {4990, 5010, 5010, 4990}, {1, 1, 9000, 9000}, {1, 0, 4999, 5000},
      {0, 1, 5000, 4999},       {1, 1, 2999, 4000},
  };
  std::mt19937_64 random(20261222);
  for (int k = 0; k < 120; ++k) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(random() % (k < 90 ? 3000 : 14000));
    tables.push_back(split_uniformly(random, n));
  }
  for (const auto& t : tables) {
    expect_accurate(t[0], t[1], t[2], t[3]);
  }
}

// The families below 128 tables' grand total, weighed in one table per call:
// supports past the re-anchoring distance, exact ties across the peak
// (symmetric margins; 1 10 13 7 with 6 5 8 12, not its mirror image), a far
// tail summed because the near tail exceeds 1/2, both ends of a support, and
// the grand totals on either side of the limit.
TEST(AccurateMethod, AgreesWithExactRationalsOnSmallFamilies) {
  std::vector<std::array<std::int64_t, 4>> tables = {
      {20, 40, 40, 20}, {30, 30, 30, 30}, {0, 63, 63, 0}, {63, 0, 0, 63}, {1, 10, 13, 7},
      {31, 32, 32, 32}, {1, 1, 60, 60},   {0, 1, 60, 59}, {2, 60, 60, 5}, {40, 23, 24, 40},
      {32, 32, 32, 31}, {32, 32, 32, 32}, {0, 0, 0, 127}, {64, 0, 63, 0}, {10, 53, 53, 11},
  };
  std::mt19937_64 random(20261226);
  for (int k = 0; k < 300; ++k) {
    const std::int64_t n = 37 + static_cast<std::int64_t>(random() % 92);
    tables.push_back(split_uniformly(random, n));
  }
  for (const auto& t : tables) {
    expect_accurate(t[0], t[1], t[2], t[3]);
  }
}

// The peak from the mode's closed form against the first table, found by
// bisection, after which the probabilities never rise: every small family,
// and large ones with the mode's quotient at or near an integer.
TEST(TableFamily, PeakIsTheFirstTableFromWhichTheProbabilitiesNeverRise) {
  const auto expect_peak = [](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    const table_family f = family_of(a, b, c, d);
    const std::int64_t expected = first_index_where(
        f.support.first, f.support.last, [&](std::int64_t i) { return falls_after(f, i); });
    EXPECT_EQ(peak_of(f), expected) << a << ' ' << b << ' ' << c << ' ' << d;
  };
  oracle::for_each_table_up_to(24, expect_peak);
  for (const std::int64_t k : {1LL, 2LL, 1000LL, 2147483646LL}) {
    expect_peak(k, k, k, k);
    expect_peak(1, k, 2147483647 - k, 2147483647);
    expect_peak(2147483647, k, k, 0);
  }
}

TEST(AccurateMethod, RejectsNegativeCounts) {
  fisher_result result;
  EXPECT_FALSE(fisher_test(-1, 2, 3, 4, fisher_request{}, result));
  EXPECT_FALSE(result.valid);
  EXPECT_FALSE(fisher_test(1, 2, 3, -4, fisher_request{}, result));
}

TEST(AccurateMethod, AnswersTablesOfTheLargestCounts) {
  constexpr std::int32_t most = 2147483647;
  fisher_result result;
  ASSERT_TRUE(fisher_test(most, most, most, most, fisher_request{}, result));
  // At the peak of a symmetric family: P(t >= a) = P(t <= a), and every other
  // table is less probable, so the two-tailed value is 1.
  EXPECT_EQ(result.lower.mantissa, result.upper.mantissa);
  EXPECT_EQ(to_double(result.two_tail), 1.0);
  ASSERT_TRUE(fisher_test(100, most - 1000, most - 1000, 100, fisher_request{}, result));
  EXPECT_LT(result.point.exponent, -4000000000LL);
}

// Fused multiply-adds form the same exact products as the portable
// splitting, so the logarithms and walks give the same bits either way: seeded tables from
// the smallest precise family to 2^33, where the ratios' factors are no
// longer exact doubles, and balanced ones, whose walks are long or run sums.
TEST(AccurateMethod, FusedProductsGiveThePortableBits) {
  if (!processor_has_fma()) {
    GTEST_SKIP() << "no fused multiply-adds on this processor";
  }
  std::mt19937_64 random(20261227);
  std::vector<std::array<std::int64_t, 4>> tables = {{4096, 4096, 4096, 4096},
                                                     {1 << 24, 1 << 24, 1 << 24, (1 << 24) + 1},
                                                     {3, 1 << 30, 1 << 30, 7}};
  for (int k = 0; k < 400; ++k) {
    const auto n =
        static_cast<std::int64_t>(std::exp2(13.0 + 20.0 * (k % 20) / 19.0 + 0.5 * (k % 2)));
    tables.push_back(split_uniformly(random, n));
    const std::int64_t quarter = n / 4;
    const auto off = static_cast<std::int64_t>(random() % 64);
    tables.push_back({quarter + off, quarter, quarter, quarter + off / 2});
  }
  const auto same = [](wide_probability x, wide_probability y) {
    return x.mantissa == y.mantissa && x.exponent == y.exponent;
  };
  for (const auto& t : tables) {
    const table_family f = family_of(t[0], t[1], t[2], t[3]);
    const accurate_p_values fused = accurate_p_values_of(f);
    const accurate_p_values portable =
        accurate_p_values_of(f, P_VALUES | MID_P_VALUES, product_arithmetic::portable);
    const std::string table = testing::PrintToString(t);
    const double_double constant = log_probability_constant(f);
    const double_double log_point = log_probability(f, f.observed, constant);
    const double_double portable_constant =
        log_probability_constant(f, product_arithmetic::portable);
    const double_double portable_log_point =
        log_probability(f, f.observed, constant, product_arithmetic::portable);
    EXPECT_TRUE(constant.hi == portable_constant.hi && constant.lo == portable_constant.lo);
    EXPECT_TRUE(log_point.hi == portable_log_point.hi && log_point.lo == portable_log_point.lo);
    EXPECT_TRUE(same(fused.point, portable.point)) << table;
    EXPECT_TRUE(same(fused.lower, portable.lower)) << table;
    EXPECT_TRUE(same(fused.upper, portable.upper)) << table;
    EXPECT_TRUE(same(fused.two_tail, portable.two_tail)) << table;
    EXPECT_TRUE(same(fused.mid_lower, portable.mid_lower)) << table;
    EXPECT_TRUE(same(fused.mid_upper, portable.mid_upper)) << table;
    EXPECT_TRUE(same(fused.mid_two_tail, portable.mid_two_tail)) << table;
  }
}

// Named arguments (the ends of the table and of the range, 8224 half-way
// between two centres of the logarithm's table) and a seeded log-uniform
// sample of the range.
TEST(LogFactorial, AgreesWithMpfrLogGamma) {
  big_float exact(256);
  big_float computed(256);
  std::vector<std::int64_t> arguments = {
      0,    1,     2,     3,       170,       8191,       8192,       8193,
      8224, 12345, 99999, 1000000, 123456789, 2147483647, 8589934588, 34359738367};
  std::mt19937_64 random(20261226);
  std::uniform_real_distribution<double> exponent(std::log(8192.0), std::log(34359738367.0));
  for (int k = 0; k < 2000; ++k) {
    arguments.push_back(static_cast<std::int64_t>(std::exp(exponent(random))));
  }
  for (const std::int64_t k : arguments) {
    mpfr_set_si(exact.get(), static_cast<long>(k + 1), MPFR_RNDN);
    mpfr_lngamma(exact.get(), exact.get(), MPFR_RNDN);
    const double_double value = log_factorial(k);
    mpfr_set_d(computed.get(), value.hi, MPFR_RNDN);
    mpfr_add_d(computed.get(), computed.get(), value.lo, MPFR_RNDN);
    mpfr_sub(computed.get(), computed.get(), exact.get(), MPFR_RNDN);
    const double error = std::fabs(mpfr_get_d(computed.get(), MPFR_RNDN));
    EXPECT_LE(error, std::ldexp(std::max(1.0, value.hi), -96)) << "ln " << k << "!";
  }
}

TEST(WideProbability, ConvertsAndTakesLogarithms) {
  EXPECT_EQ(to_double(wide_probability{0.5, 1}), 1.0);
  EXPECT_EQ(to_double(wide_probability{0.75, -1074}),
            std::ldexp(1.0, -1074));                        // rounds up to the least subnormal
  EXPECT_EQ(to_double(wide_probability{0.5, -1074}), 0.0);  // half of it, to even
  EXPECT_EQ(to_double(wide_probability{0.5, -40000}), 0.0);
  EXPECT_EQ(to_double(wide_probability{}), 0.0);
  EXPECT_DOUBLE_EQ(natural_log(wide_probability{0.5, -99999}), -100000 * std::log(2.0));
  EXPECT_DOUBLE_EQ(decimal_log(wide_probability{0.5, -99999}), -100000 * std::log10(2.0));
  EXPECT_EQ(natural_log(wide_probability{}), -INFINITY);
  EXPECT_EQ(decimal_log(wide_probability{}), -INFINITY);
}

// The wide type's inline conversions against the library's frexp and ldexp,
// bit for bit, where the bits of a double change form: zero, subnormals, the
// smallest normal doubles, the largest, and wide exponents on either side of
// the double range and of its subnormal results.
TEST(WideProbability, InlineConversionsAgreeWithTheLibrary) {
  const auto same = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  const double denormal_min = std::numeric_limits<double>::denorm_min();
  const double normal_min = std::numeric_limits<double>::min();
  for (const double x :
       {0.0, denormal_min, 3 * denormal_min, normal_min / 3, normal_min,
        std::nextafter(normal_min, 1.0), 0.5, 1.0, 3.75, std::numeric_limits<double>::max()}) {
    for (const std::int64_t e : {std::int64_t{0}, std::int64_t{-5000}, std::int64_t{70000}}) {
      int shift = 0;
      const double mantissa = std::frexp(x, &shift);
      const wide_probability w = wide_from_double(x, e);
      EXPECT_TRUE(same(w.mantissa, mantissa)) << x;
      EXPECT_EQ(w.exponent, x == 0.0 ? 0 : e + shift) << x;
    }
  }
  const double mantissas[] = {0.5, 0.5 + 0x1p-53, 0.75, 0x1.fffffffffffffp-1};
  for (const double m : mantissas) {
    for (const std::int64_t e : {-1100, -1076, -1075, -1074, -1073, -1060, -1023, -1022, -1021, -1,
                                 0, 1, 1022, 1023, 1024, 1025, 1100}) {
      const wide_probability p{m, e};
      EXPECT_TRUE(same(nearest_double(p), std::ldexp(m, static_cast<int>(e)))) << m << " 2^" << e;
      EXPECT_TRUE(same(nearest_double(p), to_double(p))) << m << " 2^" << e;
    }
  }
}

// e^L against MPFR, within 3u: logarithms at and beside the half-way points
// between multiples of ln 2, where the reduction's rounding of L / ln 2
// ties, and a seeded log-uniform sample down to -2^37. Compared on the
// scale of the computed exponent e, as e^(L - e ln 2), so that no
// probability leaves MPFR's range.
TEST(WideProbability, FromLogAgreesWithMpfrExp) {
  std::vector<double_double> logs = {{0.0, 0.0}, {-0x1p-900, 0.0}, {-1.0, 0x1p-60}};
  for (const double k : {0.0, 1.0, 2.0, 1000.0, 1048583.0, 0x1p38}) {
    const double half_way = -(k + 0.5) * LN_TWO.hi;
    for (const double lo : {0.0, 0x1p-70, -0x1p-70}) {
      logs.push_back({half_way, lo});
      logs.push_back({std::nextafter(half_way, 0.0), lo});
      logs.push_back({std::nextafter(half_way, -1e300), lo});
    }
  }
  std::mt19937_64 random(20261228);
  std::uniform_real_distribution<double> exponent(-30.0, 37.0);
  for (int k = 0; k < 2000; ++k) {
    logs.push_back({-std::exp2(exponent(random)), 0.0});
  }
  big_float reduced(320);
  big_float log_two(320);
  mpfr_const_log2(log_two.get(), MPFR_RNDN);
  for (const double_double log_value : logs) {
    const wide_probability p = wide_from_log(log_value);
    mpfr_mul_si(reduced.get(), log_two.get(), static_cast<long>(-p.exponent), MPFR_RNDN);
    mpfr_add_d(reduced.get(), reduced.get(), log_value.hi, MPFR_RNDN);
    mpfr_add_d(reduced.get(), reduced.get(), log_value.lo, MPFR_RNDN);
    mpfr_exp(reduced.get(), reduced.get(), MPFR_RNDN);  // the exact mantissa
    const double exact = mpfr_get_d(reduced.get(), MPFR_RNDN);
    EXPECT_LE(std::fabs(p.mantissa - exact), 0x1.8p-52 * exact)
        << log_value.hi << " + " << log_value.lo << ": " << p.mantissa << " * 2^" << p.exponent;
  }
}

// The smallest families take every probability from products of tabulated
// factorials, with a bound of their own, 38u, well inside
// ACCURATE_RELATIVE_ERROR: every table of families at the largest grand
// totals below the limit, whose factorials and weights reach furthest
// (127! near 2^710, weights near 2^+-125), with balanced, skewed and
// one-sided margins, and each value against its exact rational.
TEST(AccurateMethod, SmallFamiliesStayWithinTheirOwnBound) {
  constexpr double bound = 38 * 0x1p-53;
  struct margins {
    std::int64_t n, r1, c1;
  };
  for (const margins m : {margins{127, 63, 64}, margins{127, 64, 64}, margins{127, 1, 126},
                          margins{127, 20, 100}, margins{127, 127, 64}, margins{126, 63, 63}}) {
    const std::int64_t first = std::max<std::int64_t>(0, m.r1 + m.c1 - m.n);
    const std::int64_t last = std::min(m.r1, m.c1);
    for (std::int64_t a = first; a <= last; ++a) {
      expect_accurate(a, m.r1 - a, m.c1 - a, m.n - m.r1 - (m.c1 - a), bound);
    }
  }
}

// A caller's static initialisation may already call the engine, before the
// engine's own statics are formed (their order across files is unspecified):
// the small families' factorials and the looked-up log-factorials are formed
// on first use, Stirling's constants by the compiler. One table of each kind.
constexpr std::array<std::array<std::int32_t, 4>, 3> TABLES_AT_START = {
    {{3, 1, 1, 3}, {3000, 3100, 2900, 3000}, {100000, 90000, 110000, 100000}}};

const std::vector<fisher_result> RESULTS_AT_START = [] {
  std::vector<fisher_result> results;
  for (const auto& t : TABLES_AT_START) {
    fisher_result r;
    fisher_test(t[0], t[1], t[2], t[3], fisher_request{}, r);
    results.push_back(r);
  }
  return results;
}();

TEST(AccurateMethod, AnswersDuringStaticInitialisation) {
  for (std::size_t k = 0; k < TABLES_AT_START.size(); ++k) {
    const auto& t = TABLES_AT_START[k];
    fisher_result later;
    ASSERT_TRUE(fisher_test(t[0], t[1], t[2], t[3], fisher_request{}, later));
    const fisher_result& early = RESULTS_AT_START[k];
    EXPECT_TRUE(early.valid);
    EXPECT_EQ(early.point.mantissa, later.point.mantissa) << k;
    EXPECT_EQ(early.point.exponent, later.point.exponent) << k;
    EXPECT_EQ(early.two_tail.mantissa, later.two_tail.mantissa) << k;
  }
  fisher_result small;
  ASSERT_TRUE(fisher_test(3, 1, 1, 3, fisher_request{}, small));
  EXPECT_NEAR(to_double(small.point), 8.0 / 35.0, 1e-15);
}

}  // namespace
}  // namespace quadrantial
