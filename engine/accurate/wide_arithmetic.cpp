#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accurate/wide_arithmetic.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial {

namespace {

constexpr double LOG_TEN_OF_TWO = 0x1.34413509f79ffp-2;  // log10(2)

}  // namespace

wide_probability wide_from_double(double x, std::int64_t e) {
  // frexp by the bits for a normal x, the common case; the library otherwise.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
  if (biased != 0 && biased != 0x7ff) {
    constexpr std::uint64_t half_exponent = std::uint64_t{1022} << 52;
    const double mantissa =
        std::bit_cast<double>((bits & ~(std::uint64_t{0x7ff} << 52)) | half_exponent);
    return {mantissa, e + biased - 1022};
  }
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
  const double k = std::nearbyint(log_value.hi / LN_TWO.hi);
  const double_double k_log_two = two_product(k, LN_TWO.hi) + k * LN_TWO.lo;
  const double_double r = log_value - k_log_two;
  const double value = std::exp(r.hi) * (1.0 + r.lo);
  return wide_from_double(value, static_cast<std::int64_t>(k));
}

wide_probability scaled(wide_probability p, double x) {
  const wide_probability q = wide_from_double(p.mantissa * x, 0);
  return q.mantissa == 0.0 ? q : wide_probability{q.mantissa, q.exponent + p.exponent};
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
