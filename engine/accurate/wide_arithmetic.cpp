#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accurate/wide_arithmetic.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial {

namespace {

constexpr double LOG_TEN_OF_TWO = 0x1.34413509f79ffp-2;  // log10(2)

// x rounded to an integer, ties to even, as nearbyint rounds it in the
// default mode, for |x| < 2^51: adding 1.5 * 2^52 leaves no fraction bits,
// and the subtraction is exact. No library call. (A zero comes out +0; the
// sign of k's zero changes no bit of wide_from_log's result.)
double nearest_integer(double x) {
  constexpr double shifter = 0x1.8p52;
  return (x + shifter) - shifter;
}

// x / LN_TWO.hi, or a double with the same nearest integer: the product
// with the rounded reciprocal lies within 3u of the quotient (u = 2^-53),
// below 2^-12 where it is below 2^39, so the two round to the same integer
// unless the product lies within 2^-8 of a half-integer, where the division
// is taken. A multiplication in place of a division on the path of every
// table's P(a).
double quotient_by_log_two(double x) {
  constexpr double inverse = 1.0 / LN_TWO.hi;
  const double q = x * inverse;
  const double fraction = q - nearest_integer(q);
  return std::fabs(fraction) < 0.5 - 0x1p-8 && std::fabs(q) < 0x1p39 ? q : x / LN_TWO.hi;
}

}  // namespace

wide_probability wide_from_unusual_double(double x, std::int64_t e) {
  if (x == 0.0) {
    return {0.0, 0};
  }
  int shift = 0;
  const double mantissa = std::frexp(x, &shift);
  return {mantissa, e + shift};
}

wide_probability wide_from_log(double_double log_value) {
  if (log_value.hi == -std::numeric_limits<double>::infinity()) {
    return {0.0, 0};
  }
  // L = k ln 2 + r with |r| <= ln 2 / 2 + tiny; k * LN_TWO.hi is exact as a
  // double-double, and the error of k * LN_TWO.lo is below 2^-60 for any k
  // that a table can reach (|k| < 2^39).
  const double k = nearest_integer(quotient_by_log_two(log_value.hi));
  const double_double k_log_two = two_product(k, LN_TWO.hi) + k * LN_TWO.lo;
  const double_double r = log_value - k_log_two;
  const double value = std::exp(r.hi) * (1.0 + r.lo);
  return wide_from_double(value, static_cast<std::int64_t>(k));
}

double to_double(wide_probability p) noexcept {
  if (p.mantissa == 0.0 || p.exponent < -1100) {
    return 0.0;
  }
  if (p.exponent > 1100) {
    return std::numeric_limits<double>::infinity();
  }
  return std::ldexp(p.mantissa, static_cast<int>(p.exponent));
}

double natural_log(wide_probability p) noexcept {
  if (p.mantissa == 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  return std::log(p.mantissa) + static_cast<double>(p.exponent) * LN_TWO.hi;
}

double decimal_log(wide_probability p) noexcept {
  if (p.mantissa == 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  return std::log10(p.mantissa) + static_cast<double>(p.exponent) * LOG_TEN_OF_TWO;
}

}  // namespace quadrantial
