// Arithmetic on wide probabilities inside the engine: a double mantissa in
// [1/2, 1) (or 0) with an exponent of its own, so that a sum or a tail far
// below the double range keeps its relative precision however small it is.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "double_double.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial {

// 2^d for -1022 <= d <= 1023, and the binary exponent of a normal double.
constexpr double power_of_two(std::int64_t d) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(d + 1023) << 52U);
}
inline std::int64_t binary_exponent(double x) {
  return static_cast<std::int64_t>((std::bit_cast<std::uint64_t>(x) >> 52U) & 0x7ffU) - 1023;
}

// x * 2^e for an x that is not a normal double: 0, or subnormal (by the
// library's frexp).
wide_probability wide_from_unusual_double(double x, std::int64_t e);

// x * 2^e as a wide probability (x >= 0, finite). Inline, for the smallest
// tables, whose P-values take several: frexp by the bits for a normal x.
inline wide_probability wide_from_double(double x, std::int64_t e = 0) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<std::int64_t>((bits >> 52U) & 0x7ffU);
  if (biased != 0 && biased != 0x7ff) [[likely]] {
    constexpr std::uint64_t half_exponent = std::uint64_t{1022} << 52U;
    const double mantissa =
        std::bit_cast<double>((bits & ~(std::uint64_t{0x7ff} << 52U)) | half_exponent);
    return {mantissa, e + biased - 1022};
  }
  return wide_from_unusual_double(x, e);
}

// e^L for a double-double logarithm L (L <= 0 for a probability).
wide_probability wide_from_log(double_double log_value);

// p * x for a double x >= 0.
inline wide_probability scaled(wide_probability p, double x) {
  return wide_from_double(p.mantissa * x, p.exponent);
}

// to_double(p), inline: where 2^exponent is a double, one multiplication by
// it rounds as the library's ldexp does.
inline double nearest_double(wide_probability p) {
  if (p.exponent >= -1022 && p.exponent <= 1023) [[likely]] {
    return p.mantissa * power_of_two(p.exponent);
  }
  return to_double(p);
}

// sum += x * 2^k, for x = 0 or a normal double of either sign. Each addition
// rounds once, so a sum of n terms of one sign is within n 2^-53; a term
// below 2^-200 of the sum is dropped, and a sum below 2^-200 of the term
// gives way to it.
inline void accumulate(wide_probability& sum, double x, std::int64_t k) {
  if (x == 0.0) {
    return;
  }
  const std::int64_t kx = k + binary_exponent(x);
  // The sum's binary exponent, as for a mantissa in [1, 2).
  const std::int64_t e = sum.exponent - 1;
  if (sum.mantissa == 0.0 || kx > e + 200) {
    sum = {x, k};
  } else if (kx >= e - 200) {
    sum.mantissa += x * power_of_two(k - sum.exponent);
  }  // else below 2^-200 of the sum
  if (sum.mantissa == 0.0) {
    sum.exponent = 0;
    return;
  }
  const std::int64_t q = binary_exponent(sum.mantissa) + 1;
  sum.mantissa *= power_of_two(-q);
  sum.exponent += q;
}

inline wide_probability operator+(wide_probability x, const wide_probability& y) {
  accumulate(x, y.mantissa, y.exponent);
  return x;
}

// x / y as a double (0 or infinity beyond the double range).
inline double ratio(const wide_probability& x, const wide_probability& y) {
  const std::int64_t d = std::clamp<std::int64_t>(x.exponent - y.exponent, -1022, 1023);
  return x.mantissa / y.mantissa * power_of_two(d);
}

// ln(x / y) for positive x and y, to about 2^-52 of its size.
inline double log_ratio(const wide_probability& x, const wide_probability& y) {
  const auto d = static_cast<double>(x.exponent - y.exponent);
  return std::log(x.mantissa / y.mantissa) + (d * LN_TWO.hi + d * LN_TWO.lo);
}

}  // namespace quadrantial
