// Decimal forms of probabilities: write_probability against printf (doubles)
// and exact big-integer conversion (below the double range); the exact digits
// of P-values and write_p_value against exact rationals.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "accurate/double_double_walk.hpp"
#include "accurate/exact_rationals.hpp"
#include "accurate/multiprecision.hpp"
#include "accurate/refinement.hpp"
#include "decimal_format.hpp"
#include "decimal_scaling.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace {

using quadrantial::big_integer;
using quadrantial::fisher_result;
using quadrantial::p_value_kind;
using quadrantial::wide_probability;

constexpr p_value_kind ALL_KINDS[] = {p_value_kind::point,       p_value_kind::lower,
                                      p_value_kind::upper,       p_value_kind::two_tail,
                                      p_value_kind::mid_lower,   p_value_kind::mid_upper,
                                      p_value_kind::mid_two_tail};

std::string probability_text(wide_probability p, int digits) {
  char buffer[quadrantial::FORMATTED_SIZE];
  const std::size_t length = quadrantial::write_probability(p, digits, buffer);
  return {buffer, length};
}

std::string probability_text(double x, int digits) {
  int e = 0;
  const double m = std::frexp(x, &e);
  return probability_text(wide_probability{m, e}, digits);
}

// printf's %.*g with the exponent widened to three digits.
std::string printf_text(double x, int digits) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.*g", digits, x);
  std::string text(buffer, static_cast<std::size_t>(length));
  const std::size_t e = text.find('e');
  if (e != std::string::npos && text.size() - (e + 2) < 3) {
    text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
  }
  return text;
}

TEST(WriteProbability, DoublesAsPrintfWritesThem) {
  std::vector<double> values = {
      1.0,       0.5,    0.3203125,    2.5,           3.5,       0.125,
      0.375,     0.0001, 9.9999995e-5, 0.00009999994, 999999.5,  123456.0,
      1234567.0, 1e-30,  0.0191171,    2.20876e-59,   0x1p-1021, 0x1.fffffffffffffp-1,
      1e300,     5e-5};
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  std::uniform_int_distribution<int> exponent(-1021, 1023);
  for (int k = 0; k < 3000; ++k) {
    values.push_back(std::ldexp(mantissa(random), exponent(random)));
  }
  for (const double x : values) {
    for (int digits = 1; digits <= quadrantial::MAX_DIGITS; ++digits) {
      ASSERT_EQ(probability_text(x, digits), printf_text(x, digits)) << x << " " << digits;
    }
  }
}

std::string double_text(double x, int digits) {
  char buffer[quadrantial::FORMATTED_SIZE];
  return {buffer, quadrantial::write_double(x, digits, buffer)};
}

// Any double, as both programs print their numbers: printf's forms of the
// signs, zeros, infinities and NaN, and the exponent of three digits.
TEST(WriteDouble, SignsSpecialValuesAndExponents) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, const char*>> cases = {
      {0.0000123456789, "1.23457e-005"},
      {2.5e-15, "2.5e-015"},
      {1.0, "1"},
      {0.0004497, "0.0004497"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.00009999995, "0.0001"},
      {0.000099999949, "9.99999e-005"},
      {4.9406564584124654e-324, "4.94066e-324"},
      {1234567.0, "1.23457e+006"},
      {-58.65594, "-58.6559"},
      {-1e-300, "-1e-300"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "nan"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(double_text(value, 6), text) << value;
  }
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (int k = 0; k < 2000; ++k) {
    const double x = std::ldexp(any(random), static_cast<int>(random() % 200) - 100);
    const int digits = 1 + static_cast<int>(random() % 17);
    ASSERT_EQ(double_text(x, digits), printf_text(x, digits)) << x << " " << digits;
  }
}

TEST(WriteProbability, OutOfRangeArgumentsAndSpecialValues) {
  EXPECT_EQ(probability_text(0.3203125, 0), "0.3");
  EXPECT_EQ(probability_text(0.3203125, 40), printf_text(0.3203125, quadrantial::MAX_DIGITS));
  EXPECT_EQ(probability_text(wide_probability{0.0, 5}, 6), "0");
  EXPECT_EQ(probability_text(wide_probability{std::nan(""), 0}, 6), "nan");
  // A mantissa outside [0.5, 1) is taken as it is.
  EXPECT_EQ(probability_text(wide_probability{3.0, -3}, 6), "0.375");
}

// m * 2^-k exactly: (m 2^53) 5^k / 10^(k + 53), digits rounded by hand (the
// expansion has far more digits than are kept, so there is no tie).
std::string exact_scientific(double m, std::int64_t k, int digits) {
  big_integer x;
  mpz_set_d(x.get(), std::ldexp(m, 53));
  big_integer five;
  mpz_ui_pow_ui(five.get(), 5, static_cast<unsigned long>(k + 53));
  mpz_mul(x.get(), x.get(), five.get());
  std::vector<char> all(mpz_sizeinbase(x.get(), 10) + 2);
  mpz_get_str(all.data(), 10, x.get());
  std::string s(all.data());
  // value = 0.s * 10^(size - (k + 53))
  std::int64_t exponent = static_cast<std::int64_t>(s.size()) - (k + 53) - 1;
  std::string kept = s.substr(0, static_cast<std::size_t>(digits));
  if (s[static_cast<std::size_t>(digits)] >= '5') {
    int p = digits - 1;
    while (p >= 0 && kept[static_cast<std::size_t>(p)] == '9') {
      kept[static_cast<std::size_t>(p--)] = '0';
    }
    if (p < 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++exponent;
    } else {
      ++kept[static_cast<std::size_t>(p)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') {
    kept.pop_back();
  }
  std::string text = kept.substr(0, 1);
  if (kept.size() > 1) {
    text += '.';
    text.append(kept, 1);
  }
  return text + "e-" + std::to_string(-exponent);
}

TEST(WriteProbability, BelowTheDoubleRangeAgainstExactConversion) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  std::uniform_int_distribution<std::int64_t> exponent(1022, 4000);
  for (int k = 0; k < 200; ++k) {
    const double m = mantissa(random);
    const std::int64_t e = exponent(random);
    for (const int digits : {1, 6, 17}) {
      ASSERT_EQ(probability_text(wide_probability{m, -e}, digits), exact_scientific(m, e, digits))
          << m << " 2^-" << e << " " << digits;
    }
  }
}

TEST(WriteProbability, FarBelowTheDoubleRange) {
  // Digits from a 60-digit mpmath evaluation.
  EXPECT_EQ(probability_text(wide_probability{0.75, -(std::int64_t{1} << 35)}, 17),
            "8.7195275575398005e-10343311893");
  EXPECT_EQ(probability_text(wide_probability{0.5, -1075}, 17), "1.2351641146031164e-324");
  EXPECT_EQ(probability_text(wide_probability{0.6180339887498949, -123456789}, 17),
            "1.3603583241056463e-37164197");
  EXPECT_EQ(probability_text(wide_probability{0.75, -(std::int64_t{1} << 35)}, 6),
            "8.71953e-10343311893");
}

// ---------------------------------------------------------------------------
// P-values against exact rationals

struct table {
  std::int64_t a, b, c, d;
};

struct exact_rational {
  big_integer num;
  big_integer den;
};

// The exact P-values of every kind (in the order of ALL_KINDS) from every
// table's C(r1, i) C(n - r1, c1 - i), each from its own binomials, over
// C(n, c1).
struct exact_p_values {
  exact_rational kinds[std::size(ALL_KINDS)];
};

void compute_exact_p_values(const table& t, exact_p_values& out) {
  const quadrantial::table_family f = quadrantial::family_of(t.a, t.b, t.c, t.d);
  big_integer observed;
  quadrantial::probability_numerator(f, t.a, observed.get());
  big_integer x;
  for (std::int64_t i = f.support.first; i <= f.support.last; ++i) {
    quadrantial::probability_numerator(f, i, x.get());
    const int order = mpz_cmp(x.get(), observed.get());
    const int side = (i > t.a) - (i < t.a);
    // Twice the weight of table i in each kind.
    const int weights[] = {side == 0 ? 2 : 0,
                           side <= 0 ? 2 : 0,
                           side >= 0 ? 2 : 0,
                           order <= 0 ? 2 : 0,
                           side < 0 ? 2 : (side == 0 ? 1 : 0),
                           side > 0 ? 2 : (side == 0 ? 1 : 0),
                           order < 0 ? 2 : (order == 0 ? 1 : 0)};
    for (std::size_t k = 0; k < std::size(ALL_KINDS); ++k) {
      if (weights[k] > 0) {
        mpz_addmul_ui(out.kinds[k].num.get(), x.get(), static_cast<unsigned long>(weights[k]));
      }
    }
  }
  for (exact_rational& q : out.kinds) {
    mpz_bin_uiui(q.den.get(), static_cast<unsigned long>(f.n), static_cast<unsigned long>(f.c1));
    mpz_mul_2exp(q.den.get(), q.den.get(), 1);
  }
}

// q rounded to digits significant digits, ties to even, by long division.
quadrantial::decimal_digits rounded(exact_rational& q, int digits, bool* midpoint = nullptr) {
  big_integer num;
  big_integer den;
  mpz_set(num.get(), q.num.get());
  mpz_set(den.get(), q.den.get());
  big_integer low;
  big_integer high;
  mpz_ui_pow_ui(low.get(), 10, static_cast<unsigned long>(digits - 1));
  mpz_ui_pow_ui(high.get(), 10, static_cast<unsigned long>(digits));
  std::int64_t exponent = digits - 1;  // value = quotient * 10^(exponent - digits + 1)
  big_integer quotient;
  big_integer remainder;
  for (;;) {
    mpz_tdiv_qr(quotient.get(), remainder.get(), num.get(), den.get());
    if (mpz_cmp(quotient.get(), high.get()) >= 0) {
      mpz_mul_ui(den.get(), den.get(), 10);
      ++exponent;
    } else if (mpz_cmp(quotient.get(), low.get()) < 0) {
      mpz_mul_ui(num.get(), num.get(), 10);
      --exponent;
    } else {
      break;
    }
  }
  mpz_mul_2exp(remainder.get(), remainder.get(), 1);
  const int half = mpz_cmp(remainder.get(), den.get());
  if (midpoint != nullptr) {
    *midpoint = half == 0;
  }
  if (half > 0 || (half == 0 && mpz_odd_p(quotient.get()))) {
    mpz_add_ui(quotient.get(), quotient.get(), 1);
    if (mpz_cmp(quotient.get(), high.get()) == 0) {
      mpz_set(quotient.get(), low.get());
      ++exponent;
    }
  }
  quadrantial::decimal_digits d;
  mpz_get_str(d.digits, 10, quotient.get());
  d.count = digits;
  d.exponent = exponent;
  return d;
}

std::string digits_text(const quadrantial::decimal_digits& d) {
  return std::string(d.digits, static_cast<std::size_t>(d.count)) + "e" +
         std::to_string(d.exponent);
}

// The double-double scaling against MPFR's exact conversion: where it
// answers, its digits are the value's own; with an error bound it answers
// only where the whole interval rounds alike, so never for a value within
// the bound of a rounding boundary. The values: random ones over the whole
// range, the doubles nearest to midpoints of the last digit (ties, and the
// 9.99...5 that carry into the next decade) and to powers of ten, each also
// moved far below the double range.
TEST(SettledDecimalDigits, AgreeWithMpfrAndLeaveBoundariesOpen) {
  std::vector<double> values;
  values.reserve(400);
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  for (int k = 0; k < 400; ++k) {
    values.push_back(mantissa(random));
  }
  for (const char* text :
       {"0.125", "0.3203125", "9.5", "0.99999995", "9.9999999999999995e-5", "1e-5", "1e-300",
        "1.000000000000000005", "1.00000000000000005e-7", "2.5e-10", "0.45"}) {
    values.push_back(std::strtod(text, nullptr));
  }
  int answered = 0;
  int checked = 0;
  for (const double x : values) {
    int e0 = 0;
    const double m = std::frexp(x, &e0);
    for (const std::int64_t e :
         {std::int64_t{e0}, std::int64_t{e0} - 5000, std::int64_t{e0} - 987654321}) {
      for (int digits = 1; digits <= quadrantial::MAX_DIGITS; ++digits) {
        const quadrantial::decimal_digits exact = quadrantial::scaled_binary_digits(m, e, digits);
        for (const double error : {0.0, 1e-14, 1e-25}) {
          quadrantial::decimal_digits d;
          ++checked;
          if (!quadrantial::settled_decimal_digits({m, 0.0}, e, error, digits, d)) {
            continue;
          }
          ++answered;
          ASSERT_EQ(digits_text(d), digits_text(exact)) << m << " 2^" << e << " " << digits;
          // The ends of the interval round alike.
          for (const double side : {1 - error, 1 + error}) {
            quadrantial::decimal_digits end;
            if (quadrantial::settled_decimal_digits({m * side, 0.0}, e, 0.0, digits, end)) {
              ASSERT_EQ(digits_text(end), digits_text(exact)) << m << " 2^" << e << " " << digits;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(answered, checked * 3 / 4);
  // Exact ties and values within the bound of a midpoint stay open.
  quadrantial::decimal_digits d;
  EXPECT_FALSE(quadrantial::settled_decimal_digits({0.5, 0.0}, -2, 0.0, 2, d));  // 0.125
  EXPECT_FALSE(quadrantial::settled_decimal_digits({0.5 * (1 + 1e-15), 0.0}, -2, 1e-14, 2, d));
  EXPECT_TRUE(quadrantial::settled_decimal_digits({0.5 + 0x1p-40, 0.0}, -2, 0.0, 2, d));
  EXPECT_STREQ(d.digits, "13");
}

// exact_decimal_digits and both of its ways on their own (enclosures only
// when asked: they are slow on small tables, whose values are often short
// binary fractions that need the highest precision to settle).
void expect_exact_digits(const table& t, std::initializer_list<int> digit_counts,
                         bool with_enclosures) {
  const quadrantial::table_family f = quadrantial::family_of(t.a, t.b, t.c, t.d);
  exact_p_values exact;
  compute_exact_p_values(t, exact);
  for (std::size_t k = 0; k < std::size(ALL_KINDS); ++k) {
    for (const int digits : digit_counts) {
      bool midpoint = false;
      const std::string expected = digits_text(rounded(exact.kinds[k], digits, &midpoint));
      const p_value_kind kind = ALL_KINDS[k];
      const auto where = [&] {
        return std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) + " " +
               std::to_string(t.d) + " kind " + std::to_string(k) + " digits " +
               std::to_string(digits);
      };
      EXPECT_EQ(digits_text(quadrantial::exact_decimal_digits(f, kind, digits)), expected)
          << where();
      EXPECT_EQ(digits_text(quadrantial::exact_rational_decimal_digits(f, kind, digits)), expected)
          << where();
      if (with_enclosures) {
        quadrantial::decimal_digits d;
        // An exact midpoint never settles; every other value does.
        ASSERT_EQ(quadrantial::enclosure_decimal_digits(f, kind, digits, d), !midpoint) << where();
        if (!midpoint) {
          EXPECT_EQ(digits_text(d), expected) << where();
        }
      }
    }
  }
}

TEST(ExactDecimalDigits, SmallTablesAgainstExactRationals) {
  std::mt19937_64 random(3);
  std::uniform_int_distribution<std::int64_t> count(0, 40);
  std::vector<table> tables = {{1, 0, 81, 174}, {0, 0, 0, 0},       {5, 0, 0, 5},    {3, 3, 3, 3},
                               {0, 1, 1, 0},    {11, 706, 886, 69}, {0, 540, 540, 0}};
  for (int k = 0; k < 300; ++k) {
    tables.push_back({count(random), count(random), count(random), count(random)});
  }
  for (std::size_t k = 0; k < tables.size(); ++k) {
    expect_exact_digits(tables[k], {1, 6, 17}, k < 40);
  }
}

// Wide supports, symmetric margins (ties across the peak, mid-P values of
// exactly one half) and observed tables in the far tails.
TEST(ExactDecimalDigits, LargerTablesAgainstExactRationals) {
  for (const table& t : std::vector<table>{{2500, 2500, 2500, 2500},
                                           {2450, 2550, 2550, 2450},
                                           {2400, 2610, 2550, 2440},
                                           {150, 4500, 3500, 1850},
                                           {50, 2450, 2450, 50},
                                           {3, 9000, 9000, 3}}) {
    expect_exact_digits(t, {6, 17}, true);
  }
}

TEST(ExactDecimalDigits, ValuesOfTheAccurateInterface) {
  struct expected {
    table t;
    p_value_kind kind;
    const char* digits;
    std::int64_t exponent;
  };
  // 41/128 = 0.3203125 rounds to even; the others as the general packages
  // and a 50-digit evaluation give them.
  for (const expected& e : std::vector<expected>{
           {{1, 0, 81, 174}, p_value_kind::point, "320312", -1},
           {{1, 0, 81, 174}, p_value_kind::two_tail, "320312", -1},
           {{11, 706, 886, 69}, p_value_kind::point, "245953", -370},
           {{11, 706, 886, 69}, p_value_kind::lower, "246251", -370},
           {{14500, 20000, 30000, 40000}, p_value_kind::two_tail, "110551", -2},
           {{18000, 80000, 20000, 90000}, p_value_kind::two_tail, "275148", -1},
           {{1000000, 1000000, 1000000, 1000000}, p_value_kind::mid_lower, "500000", -1}}) {
    const quadrantial::decimal_digits d = quadrantial::exact_decimal_digits(
        quadrantial::family_of(e.t.a, e.t.b, e.t.c, e.t.d), e.kind, 6);
    EXPECT_STREQ(d.digits, e.digits) << e.t.a;
    EXPECT_EQ(d.exponent, e.exponent) << e.t.a;
  }
}

// ---------------------------------------------------------------------------
// write_p_value

fisher_result result_with(const table& t, wide_probability value) {
  fisher_result r;
  r.a = static_cast<std::int32_t>(t.a);
  r.b = static_cast<std::int32_t>(t.b);
  r.c = static_cast<std::int32_t>(t.c);
  r.d = static_cast<std::int32_t>(t.d);
  r.point = r.lower = r.upper = r.two_tail = value;
  r.mid_lower = r.mid_upper = r.mid_two_tail = value;
  r.valid = true;
  return r;
}

std::string p_value_text(const fisher_result& r, p_value_kind kind, int digits) {
  char buffer[quadrantial::FORMATTED_SIZE];
  const std::size_t length = quadrantial::write_p_value(r, kind, digits, buffer);
  return {buffer, length};
}

wide_probability wide_of(double x) {
  int e = 0;
  const double m = std::frexp(x, &e);
  return {m, e};
}

TEST(WritePValue, RefinesWhereTheBoundCannotSettleTheDigit) {
  const table t{1, 0, 81, 174};
  // Within the bound of 41/128 on either side; as they are they print
  // 0.320313 and 0.320312.
  for (const double value : {0.3203125 * (1 + 6e-15), 0.3203125 * (1 - 6e-15)}) {
    const fisher_result r = result_with(t, wide_of(value));
    EXPECT_EQ(p_value_text(r, p_value_kind::point, 6), "0.320312");
    EXPECT_EQ(p_value_text(r, p_value_kind::upper, 6), "0.320312");
    EXPECT_EQ(p_value_text(r, p_value_kind::point, 7), "0.3203125");
  }
  EXPECT_EQ(probability_text(0.3203125 * (1 + 6e-15), 6), "0.320313");
}

// Values off the exact ones by up to the bound, in every kind and at every
// precision, print the exact value's digits.
TEST(WritePValue, PerturbedValuesPrintTheExactDigits) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::int64_t> count(0, 30);
  std::uniform_real_distribution<double> error(-0.9e-14, 0.9e-14);
  for (int sample = 0; sample < 100; ++sample) {
    const table t{count(random), count(random), count(random), count(random)};
    exact_p_values exact;
    compute_exact_p_values(t, exact);
    for (std::size_t k = 0; k < std::size(ALL_KINDS); ++k) {
      exact_rational& q = exact.kinds[k];
      const double value = mpz_get_d(q.num.get()) / mpz_get_d(q.den.get()) * (1 + error(random));
      const fisher_result r = result_with(t, wide_of(value));
      for (int digits = 1; digits <= quadrantial::MAX_DIGITS; ++digits) {
        char expected[quadrantial::FORMATTED_SIZE];
        const std::size_t length = quadrantial::write_general(rounded(q, digits), false, expected);
        ASSERT_EQ(p_value_text(r, ALL_KINDS[k], digits), std::string(expected, length))
            << t.a << " " << t.b << " " << t.c << " " << t.d << " kind " << k << " digits "
            << digits;
      }
    }
  }
}

TEST(WritePValue, ResultsWithoutAValueWriteNan) {
  fisher_result r = result_with({1, 2, 3, 4}, wide_of(0.5));
  EXPECT_EQ(p_value_text(r, p_value_kind::point, 6), "0.5");
  r.valid = false;
  EXPECT_EQ(p_value_text(r, p_value_kind::point, 6), "nan");
  r = result_with({1, 2, 3, 4}, wide_probability{std::nan(""), 0});
  EXPECT_EQ(p_value_text(r, p_value_kind::lower, 6), "nan");
  r = result_with({1, 2, 3, 4}, wide_probability{});
  EXPECT_EQ(p_value_text(r, p_value_kind::lower, 6), "nan");
}

}  // namespace

namespace {

// fisher_test's values, written by write_p_value, against exact rationals.
TEST(WritePValue, FisherTestResultsPrintTheExactDigits) {
  quadrantial::fisher_request request;
  request.mid_p_values = true;
  std::mt19937_64 random(23);
  std::uniform_int_distribution<std::int64_t> count(0, 120);
  std::vector<table> tables = {{1, 0, 81, 174}, {11, 706, 886, 69}, {0, 540, 540, 0}};
  for (int sample = 0; sample < 60; ++sample) {
    tables.push_back({count(random), count(random), count(random), count(random)});
  }
  for (const table& t : tables) {
    fisher_result r;
    ASSERT_TRUE(quadrantial::fisher_test(
        static_cast<std::int32_t>(t.a), static_cast<std::int32_t>(t.b),
        static_cast<std::int32_t>(t.c), static_cast<std::int32_t>(t.d), request, r));
    exact_p_values exact;
    compute_exact_p_values(t, exact);
    for (std::size_t k = 0; k < std::size(ALL_KINDS); ++k) {
      for (const int digits : {6, 12, 17}) {
        char expected[quadrantial::FORMATTED_SIZE];
        const std::size_t length =
            quadrantial::write_general(rounded(exact.kinds[k], digits), false, expected);
        ASSERT_EQ(p_value_text(r, ALL_KINDS[k], digits), std::string(expected, length))
            << t.a << " " << t.b << " " << t.c << " " << t.d << " kind " << k << " digits "
            << digits;
      }
    }
  }
}

// The double-double walk's digits against exact rationals, in every kind at
// every precision: small and wide supports, symmetric margins (ties across
// the peak), far tails whose values lie below the double range, and grand
// totals past 2^26, where the neighbour ratios' factors are no longer
// exact doubles.
TEST(WalkedDecimalDigits, AgreeWithExactRationals) {
  std::mt19937_64 random(31);
  std::uniform_int_distribution<std::int64_t> count(0, 300);
  std::vector<table> tables = {
      {11, 706, 886, 69},       {3, 3, 3, 3},          {0, 540, 540, 0},     {50, 2450, 2450, 50},
      {2450, 2550, 2550, 2450}, {0, 0, 0, 0},          {7, 0, 0, 7},         {1, 0, 81, 174},
      {3, 4, 5, 67108900},      {2, 40, 30, 70000000}, {30, 12, 9, 90000000}};
  for (int sample = 0; sample < 40; ++sample) {
    tables.push_back({count(random), count(random), count(random), count(random)});
  }
  int answered = 0;
  int checked = 0;
  for (const table& t : tables) {
    const quadrantial::table_family f = quadrantial::family_of(t.a, t.b, t.c, t.d);
    exact_p_values exact;
    compute_exact_p_values(t, exact);
    for (std::size_t k = 0; k < std::size(ALL_KINDS); ++k) {
      for (int digits = 1; digits <= quadrantial::MAX_DIGITS; ++digits) {
        quadrantial::decimal_digits d;
        ++checked;
        if (quadrantial::walked_decimal_digits(f, ALL_KINDS[k], digits, d)) {
          ++answered;
          ASSERT_EQ(digits_text(d), digits_text(rounded(exact.kinds[k], digits)))
              << t.a << " " << t.b << " " << t.c << " " << t.d << " kind " << k << " digits "
              << digits;
        }
      }
    }
  }
  EXPECT_GT(answered, checked * 9 / 10);
}

TEST(WritePValue, FisherTestValuesOfLargeTables) {
  struct expected {
    table t;
    p_value_kind kind;
    const char* text;
  };
  for (const expected& e :
       std::vector<expected>{{{11, 706, 886, 69}, p_value_kind::point, "2.45953e-370"},
                             {{11, 706, 886, 69}, p_value_kind::lower, "2.46251e-370"},
                             {{14500, 20000, 30000, 40000}, p_value_kind::two_tail, "0.0110551"},
                             {{18000, 80000, 20000, 90000}, p_value_kind::two_tail, "0.275148"},
                             {{1, 0, 81, 174}, p_value_kind::two_tail, "0.320312"}}) {
    fisher_result r;
    ASSERT_TRUE(quadrantial::fisher_test(
        static_cast<std::int32_t>(e.t.a), static_cast<std::int32_t>(e.t.b),
        static_cast<std::int32_t>(e.t.c), static_cast<std::int32_t>(e.t.d), {}, r));
    EXPECT_EQ(p_value_text(r, e.kind, 6), e.text) << e.t.a;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Six digits: their own way against printf and against the general way

namespace {

constexpr double P_VALUE_REACH = 1.01 * quadrantial::ACCURATE_RELATIVE_ERROR;

// Positive doubles where six digits are hardest to get right, each with its
// neighbours one ulp below and above: the doubles nearest to midpoints
// d.ddddd5 of the last digit over the whole range, 9.999995 * 10^X (which
// round into the next decade) and powers of ten at every decimal exponent;
// exact midpoints (n 2^-k whose expansion ends in a seventh digit 5, and
// integers ending so); both ends of the mantissa and a random one at every
// binary exponent, subnormals included.
std::vector<double> six_digit_boundaries() {
  std::vector<double> values;
  const auto with_neighbours = [&values](double x) {
    values.push_back(x);
    values.push_back(std::nextafter(x, 0.0));
    values.push_back(std::nextafter(x, std::numeric_limits<double>::infinity()));
  };
  const auto nearest = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
  std::mt19937_64 random(43);
  std::uniform_int_distribution<int> prefix(100000, 999999);
  std::uniform_int_distribution<int> decade(-320, 300);
  for (int k = 0; k < 2000; ++k) {
    with_neighbours(
        nearest(std::to_string(prefix(random)) + "5e" + std::to_string(decade(random))));
  }
  for (int x = -320; x <= 308; ++x) {
    with_neighbours(nearest("9.999995e" + std::to_string(x)));
    with_neighbours(nearest("1e" + std::to_string(x)));
  }
  // n 2^-k = n 5^k 10^-k: seven digits for n in [10^6 / 5^k, 10^7 / 5^k), the
  // last a 5 for n odd.
  std::int64_t five = 1;
  for (int k = 1; k <= 10; ++k) {
    five *= 5;
    std::uniform_int_distribution<std::int64_t> n((999'999 / five) + 1, 9'999'999 / five);
    for (int sample = 0; sample < 40; ++sample) {
      const std::int64_t odd = n(random) | 1;
      if (odd * five < 10'000'000) {
        with_neighbours(std::ldexp(static_cast<double>(odd), -k));
      }
    }
  }
  for (const double tie : {1234565.0, 9999995.0, 123456.5, 12345.75, 999999.5, 1000005e3}) {
    with_neighbours(tie);
  }
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  for (int e = std::numeric_limits<double>::min_exponent - 52; e <= 1024; ++e) {
    for (const double m : {0.5, std::nextafter(1.0, 0.0), mantissa(random)}) {
      values.push_back(std::ldexp(m, e));
    }
  }
  return values;
}

std::string six_digits_text(double m, std::int64_t e, double relative_error) {
  char buffer[quadrantial::FORMATTED_SIZE];
  return {buffer, quadrantial::write_settled_six_digits(m, e, relative_error, buffer)};
}

// Where the six-digit way answers for a value as it is, it prints printf's
// digits; with the P-values' bound it answers only where both ends of the
// bound print the same, and never for a value within the bound of an exact
// midpoint. It answers for nearly every value away from a boundary.
TEST(SixDigits, AgreeWithPrintfAndLeaveBoundariesOpen) {
  int answered = 0;
  const std::vector<double> values = six_digit_boundaries();
  for (const double x : values) {
    int e = 0;
    const double m = std::frexp(x, &e);
    const std::string exact = six_digits_text(m, e, 0.0);
    if (!exact.empty()) {
      ASSERT_EQ(exact, printf_text(x, 6)) << x;
    }
    const std::string settled = six_digits_text(m, e, P_VALUE_REACH);
    if (!settled.empty()) {
      ++answered;
      ASSERT_EQ(settled, printf_text(x, 6)) << x;
      for (const double side : {1 - P_VALUE_REACH, 1 + P_VALUE_REACH}) {
        if (std::isnormal(x * side)) {  // a subnormal product loses the bound's digits
          ASSERT_EQ(settled, printf_text(x * side, 6)) << x;
        }
      }
    }
  }
  EXPECT_GT(answered, static_cast<int>(values.size()) / 3);
  for (const double tie : {0x1p-10, 0.01171875, 123456.5, 1234565.0}) {
    for (const double off : {1.0, 1 - 0.9e-14, 1 + 0.9e-14}) {
      int e = 0;
      const double m = std::frexp(tie * off, &e);
      EXPECT_EQ(six_digits_text(m, e, off == 1.0 ? 0.0 : P_VALUE_REACH), "") << tie << " " << off;
    }
  }
  std::mt19937_64 random(47);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  int away = 0;
  for (int k = 0; k < 1000; ++k) {
    const double m = mantissa(random);
    const auto e = -static_cast<std::int64_t>(random() % 979);
    away += six_digits_text(m, e, P_VALUE_REACH).empty() ? 0 : 1;
  }
  EXPECT_EQ(away, 1000);
}

// The six-digit way declines what lies outside its reach: mantissas outside
// [0.5, 1), values beyond 0.5 * 2^-978 ... 2^1013, a bound too wide to settle
// by it or none at all.
TEST(SixDigits, DeclinesWhatItCannotSettle) {
  EXPECT_EQ(six_digits_text(0.75, -3, 0.0), "0.09375");
  EXPECT_EQ(six_digits_text(0.5, 1, 0.0), "1");
  // 0.75 * 2^-978 and 0.75 * 2^1013, digits from mpmath
  EXPECT_EQ(six_digits_text(0.75, -978, 0.0), "2.93579e-295");
  EXPECT_EQ(six_digits_text(0.75, 1013, 0.0), "6.58335e+304");
  for (const double m : {0.0, 0.25, 1.0, 3.0, -0.75, std::nan("")}) {
    EXPECT_EQ(six_digits_text(m, -3, 0.0), "") << m;
  }
  for (const std::int64_t e : {-979, 1014, -1073, 1024}) {
    EXPECT_EQ(six_digits_text(0.75, e, 0.0), "") << e;
  }
  for (const double error : {1e-8, -1e-14, std::nan("")}) {
    EXPECT_EQ(six_digits_text(0.75, -3, error), "") << error;
  }
}

// write_p_value at six digits against the general way it falls back to, and
// write_probability against printf, byte for byte: the boundary values as
// they are and moved by up to the bound either way (where the general way
// refines from the table), values below and above the double range, P-values
// of random tables, and results without a value.
TEST(SixDigits, WritePValueAsTheGeneralWayWrites) {
  const table t{5, 7, 9, 11};
  const auto expect_same = [](const fisher_result& r, p_value_kind kind) {
    char general[quadrantial::FORMATTED_SIZE];
    const std::size_t length = quadrantial::write_p_value_carefully(r, kind, 6, general);
    ASSERT_EQ(p_value_text(r, kind, 6), std::string(general, length))
        << r.a << " " << r.b << " " << r.c << " " << r.d << " kind " << static_cast<int>(kind)
        << ": " << r.point.mantissa << " 2^" << r.point.exponent;
  };
  for (const double x : six_digit_boundaries()) {
    ASSERT_EQ(probability_text(x, 6), printf_text(x, 6)) << x;
    ASSERT_EQ(double_text(-x, 6), printf_text(-x, 6)) << x;
    for (const double off : {1.0, 1 - 0.5e-14, 1 + 0.5e-14, 1 - 1.02e-14, 1 + 1.02e-14}) {
      int e = 0;
      const double m = std::frexp(x * off, &e);
      expect_same(result_with(t, {m, e}), p_value_kind::two_tail);
    }
  }
  std::mt19937_64 random(53);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  for (const std::int64_t e : {-1100, -1074, -1073, -1022, -979, -978, 1013, 1014, 1024, -5000}) {
    const wide_probability v{mantissa(random), e};
    expect_same(result_with(t, v), p_value_kind::lower);
    char exact[quadrantial::FORMATTED_SIZE];
    const std::size_t length = quadrantial::write_general(
        quadrantial::scaled_binary_digits(v.mantissa, e, 6), false, exact);
    EXPECT_EQ(probability_text(v, 6), std::string(exact, length)) << e;
  }
  quadrantial::fisher_request request;
  request.mid_p_values = true;
  std::uniform_int_distribution<std::int32_t> count(0, 1000);
  for (int sample = 0; sample < 300; ++sample) {
    fisher_result r;
    ASSERT_TRUE(quadrantial::fisher_test(count(random), count(random), count(random), count(random),
                                         request, r));
    for (const p_value_kind kind : ALL_KINDS) {
      expect_same(r, kind);
    }
  }
  for (fisher_result r :
       {result_with(t, {0.0, 0}), result_with(t, {std::nan(""), 0}), result_with(t, {-0.75, 0}),
        result_with(t, {0.75, std::int64_t{1} << 40}), result_with({-1, 2, 3, 4}, {0.75, -2})}) {
    expect_same(r, p_value_kind::point);
    r.valid = false;
    expect_same(r, p_value_kind::point);
  }
}

}  // namespace
