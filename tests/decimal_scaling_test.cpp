// settled_decimal_digits on values below the double range against MPFR at
// high precision: where it answers, its digits are the correctly rounded
// ones, and it answers for nearly every value away from a rounding boundary.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "accurate/long_arguments.hpp"
#include "decimal_scaling.hpp"

namespace {

using quadrantial::big_float;
using quadrantial::decimal_digits;
using quadrantial::double_double;

struct wide_value {
  double_double m;  // m.hi in [0.5, 1)
  std::int64_t e;
};

constexpr mpfr_prec_t PRECISION = 600;

// The digits of x rounded to `digits` significant digits, as
// "d...de<exponent>" with x near d.d...d 10^exponent.
std::string mpfr_digits(mpfr_srcptr x, int digits) {
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<std::size_t>(digits), x, MPFR_RNDN);
  std::string result = std::string(text) + "e" + std::to_string(exponent - 1);
  mpfr_free_str(text);
  return result;
}

std::string settled_text(const decimal_digits& d) {
  return std::string(d.digits, static_cast<std::size_t>(d.count)) + "e" +
         std::to_string(d.exponent);
}

// v (1 + shift) (v exact, the shift rounded to PRECISION bits).
void set_value(mpfr_ptr x, const wide_value& v, double shift) {
  mpfr_set_d(x, v.m.hi, MPFR_RNDN);
  mpfr_add_d(x, x, v.m.lo, MPFR_RNDN);  // exact at PRECISION bits
  mpfr_mul_2si(x, x, static_cast<long>(v.e), MPFR_RNDN);
  big_float moved(PRECISION);
  mpfr_mul_d(moved.get(), x, shift, MPFR_RNDN);
  mpfr_add(x, x, moved.get(), MPFR_RNDN);
}

// The double-double nearest to the decimal text, as m * 2^e.
wide_value from_decimal(const std::string& text) {
  big_float x(PRECISION);
  mpfr_set_str(x.get(), text.c_str(), 10, MPFR_RNDN);
  long exponent = 0;
  mpfr_get_d_2exp(&exponent, x.get(), MPFR_RNDN);
  mpfr_mul_2si(x.get(), x.get(), -exponent, MPFR_RNDN);
  const double hi = mpfr_get_d(x.get(), MPFR_RNDN);
  mpfr_sub_d(x.get(), x.get(), hi, MPFR_RNDN);
  const double lo = mpfr_get_d(x.get(), MPFR_RNDN);
  if (hi == 1.0) {  // rounded up to the next power of two
    return {{0.5, lo / 2}, exponent + 1};
  }
  return {{hi, lo}, exponent};
}

// Decimal values whose digit after the `digits` kept is a 5 followed by
// zeros, or a 4 followed by nines (the kept digits all nines too, which
// carries into the next decade), then a random tail: within about 1e-32 of a
// rounding boundary after the rounding to a double-double.
std::vector<wide_value> near_boundaries(int digits, std::mt19937_64& random,
                                        const std::vector<std::int64_t>& decimal_exponents) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> run(8, 24);
  std::vector<wide_value> values;
  for (const std::int64_t exponent : decimal_exponents) {
    for (int shape = 0; shape < 4; ++shape) {
      std::string kept;
      for (int k = 0; k < digits; ++k) {
        kept += shape == 3
                    ? '9'
                    : static_cast<char>('0' + (k == 0 ? 1 + digit(random) % 9 : digit(random)));
      }
      const bool below = shape >= 2;
      std::string text = kept.substr(0, 1) + "." + kept.substr(1) + (below ? "4" : "5") +
                         std::string(static_cast<std::size_t>(run(random)), below ? '9' : '0');
      for (int k = 0; k < 12; ++k) {
        text += static_cast<char>('0' + digit(random));
      }
      values.push_back(from_decimal(text + "e-" + std::to_string(exponent)));
    }
  }
  return values;
}

// Decimal exponents of values below the double range: seeded ones up to a
// million, and some far out to the widest exponent the scaling takes.
std::vector<std::int64_t> decimal_exponents(std::mt19937_64& random) {
  std::uniform_int_distribution<std::int64_t> exponent(324, 1000000);
  std::vector<std::int64_t> exponents{324, 325, 400, 4095, 4096, 65535, 65536, 1048576};
  for (int k = 0; k < 200; ++k) {
    exponents.push_back(exponent(random));
  }
  // Near the widest binary exponents: 2^30 (a 32-bit long) and 2^40.
  for (const std::int64_t far : {std::int64_t{323228000}, std::int64_t{330985000000}}) {
    exponents.push_back(far);
  }
  return exponents;
}

// Where settled_decimal_digits answers for v with the given error, its
// digits are those MPFR rounds v, v (1 - error) and v (1 + error) to.
// Returns whether it answered.
bool expect_correctly_rounded(const wide_value& v, double error, int digits) {
  decimal_digits d;
  if (!quadrantial::settled_decimal_digits(v.m, v.e, error, digits, d)) {
    return false;
  }
  const std::string settled = settled_text(d);
  big_float x(PRECISION);
  for (const double shift : {0.0, -error, error}) {
    set_value(x.get(), v, shift);
    EXPECT_EQ(settled, mpfr_digits(x.get(), digits))
        << v.m.hi << " + " << v.m.lo << " 2^" << v.e << " error " << error << " shift " << shift;
  }
  return true;
}

TEST(SettledDecimalDigitsBelowTheDoubleRange, AgreeWithMpfr) {
  const quadrantial::widest_exponent_range range;
  std::mt19937_64 random(61);
  const std::vector<std::int64_t> exponents = decimal_exponents(random);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  for (const int digits : {6, 17}) {
    int answered = 0;
    int random_values = 0;
    for (const std::int64_t decimal_exponent : exponents) {
      // A random value of about that size, its low part random too.
      const double hi = mantissa(random);
      const wide_value v{
          {hi, hi * 0x1p-54 * (mantissa(random) - 0.75)},
          -static_cast<std::int64_t>(static_cast<double>(decimal_exponent) * 3.321928094887362)};
      for (const double error : {0.0, 1e-25}) {
        ++random_values;
        answered += expect_correctly_rounded(v, error, digits) ? 1 : 0;
      }
    }
    EXPECT_GT(answered, random_values * 99 / 100) << digits;
    for (const wide_value& v : near_boundaries(digits, random, exponents)) {
      for (const double error : {0.0, 1e-25}) {
        expect_correctly_rounded(v, error, digits);
      }
    }
  }
}

}  // namespace
