// x = m * 2^e is scaled to s = x * 10^k, with k chosen so that s has `digits`
// digits before the point: s = q + f with q an integer of `digits` digits and
// f in [0, 1). Every value within the margin of s rounds to q or q + 1 by the
// side of one half that f lies on, unless f lies within the margin of it.
//
// 10^k comes from a table of 10^(2^j) and 10^-(2^j), each correctly rounded
// to a double-double (MPFR builds the table once), multiplied out by the bits
// of |k|: at most 41 entries, each within 1.01 u^2 of its power, and 40
// products within 7 u^2 each (u = 2^-53), so 10^k is within POWER_ERROR.
#include "decimal_scaling.hpp"

#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "accurate/big_numbers.hpp"
#include "accurate/long_arguments.hpp"
#include "accurate/wide_arithmetic.hpp"

namespace quadrantial {

namespace {

constexpr double U2 = 0x1p-106;  // u^2
constexpr double POWER_ERROR = 400 * U2;
constexpr double PRODUCT_ERROR = 8 * U2;  // the product m * 10^k, rounded once more
// The fraction f, formed from the double-double s, is within this of the
// exact s - q (s stays below 2^57, whose double-doubles resolve 2^-49).
constexpr double FRACTION_ERROR = 0x1p-45;
// The table holds 10^(2^j) for j < POWER_BITS, each made by MPFR: where a
// long has 32 bits MPFR's exponents end near 2^30, and 10^(2^28) is the last
// power inside them. |k| < 2^41 covers |e| <= 2^40, |k| < 2^29 |e| <= 2^30.
constexpr int POWER_BITS = NARROW_LONG ? 29 : 41;
constexpr std::int64_t WIDEST_EXPONENT = std::int64_t{1} << (NARROW_LONG ? 30 : 40);

// A power of ten as mantissa * 2^exponent, the mantissa a double-double with
// hi in [0.5, 1].
struct scaled_power {
  double_double mantissa;
  std::int64_t exponent;
};

// hi in [0.5, 1) again after a product of two such mantissas (hi a positive
// normal double): scaled by the power of two of its own exponent, exactly as
// frexp and ldexp would scale it.
scaled_power normalized(double_double m, std::int64_t exponent) {
  const std::int64_t shift = binary_exponent(m.hi) + 1;  // m.hi = hi 2^shift
  const double scale = power_of_two(-shift);
  return {{m.hi * scale, m.lo * scale}, exponent + shift};
}

struct power_table {
  std::array<scaled_power, POWER_BITS> up;    // 10^(2^j)
  std::array<scaled_power, POWER_BITS> down;  // 10^-(2^j)
};

scaled_power rounded_power(mpfr_ptr x) {
  long exponent = 0;
  mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  mpfr_mul_2si(x, x, -exponent, MPFR_RNDN);  // exact
  const double hi = mpfr_get_d(x, MPFR_RNDN);
  mpfr_sub_d(x, x, hi, MPFR_RNDN);  // exact: the rest has far fewer bits
  const double lo = mpfr_get_d(x, MPFR_RNDN);
  return normalized({hi, lo}, exponent);
}

const power_table& powers() {
  static const power_table table = [] {
    const widest_exponent_range range;
    power_table t{};
    big_float x(256);
    for (int j = 0; j < POWER_BITS; ++j) {
      mpfr_ui_pow_ui(x.get(), 10, static_cast<unsigned long>(1) << j, MPFR_RNDN);
      t.up[static_cast<std::size_t>(j)] = rounded_power(x.get());
      mpfr_ui_pow_ui(x.get(), 10, static_cast<unsigned long>(1) << j, MPFR_RNDN);
      mpfr_ui_div(x.get(), 1, x.get(), MPFR_RNDN);
      t.down[static_cast<std::size_t>(j)] = rounded_power(x.get());
    }
    return t;
  }();
  return table;
}

// 10^k within POWER_ERROR, |k| < 2^POWER_BITS.
scaled_power power_of_ten(std::int64_t k) {
  const power_table& table = powers();
  const auto& entries = k >= 0 ? table.up : table.down;
  auto bits = static_cast<std::uint64_t>(k >= 0 ? k : -k);
  scaled_power p{{0.5, 0.0}, 1};  // 1
  for (std::size_t j = 0; bits != 0; ++j, bits >>= 1) {
    if ((bits & 1) != 0) {
      const scaled_power& entry = entries[j];
      p = normalized(p.mantissa * entry.mantissa, p.exponent + entry.exponent);
    }
  }
  return p;
}

// 10^k for the k that values near the double range need (their decimal
// exponents down to about -340), each the product that power_of_ten forms,
// so within the same bound.
constexpr std::int64_t NEAR_LOWEST = -40;
constexpr std::int64_t NEAR_HIGHEST = 400;

scaled_power near_power_of_ten(std::int64_t k) {
  static const auto table = [] {
    std::array<scaled_power, NEAR_HIGHEST - NEAR_LOWEST + 1> t{};
    for (std::int64_t j = NEAR_LOWEST; j <= NEAR_HIGHEST; ++j) {
      t[static_cast<std::size_t>(j - NEAR_LOWEST)] = power_of_ten(j);
    }
    return t;
  }();
  if (k >= NEAR_LOWEST && k <= NEAR_HIGHEST) {
    return table[static_cast<std::size_t>(k - NEAR_LOWEST)];
  }
  return power_of_ten(k);
}

// 10^k as an integer, k <= 17.
constexpr std::uint64_t integer_power_of_ten(int k) {
  std::uint64_t p = 1;
  for (int i = 0; i < k; ++i) {
    p *= 10;
  }
  return p;
}

// s * 2^shift (shift in -8 ... 64): exact while the result stays a normal
// double-double, which it does for the scaled values here (between 1 and
// 2^57).
double_double shifted(double_double s, std::int64_t shift) {
  const double scale = power_of_two(shift);
  return {s.hi * scale, s.lo * scale};
}

}  // namespace

bool settled_decimal_digits(double_double m, std::int64_t e, double relative_error, int digits,
                            decimal_digits& out) {
  if (e < -WIDEST_EXPONENT || e > WIDEST_EXPONENT || !(relative_error < 1e-3)) {
    return false;
  }
  const auto low = static_cast<double>(integer_power_of_ten(digits - 1));
  const auto high = static_cast<double>(integer_power_of_ten(digits));
  // log10(x) lies in [(e - 1) log10(2), e log10(2)); the guess is corrected
  // by the range of s.
  auto exponent =
      static_cast<std::int64_t>(std::floor(static_cast<double>(e - 1) * 0.30102999566398120));
  double_double s;
  for (int attempt = 0;; ++attempt) {
    const scaled_power p = near_power_of_ten(digits - 1 - exponent);
    const std::int64_t shift = e + p.exponent;
    if (attempt == 3 || shift < -8 || shift > 64) {
      return false;  // only a guess far off gets here
    }
    s = shifted(m * p.mantissa, shift);
    if (s.hi < low || (s.hi == low && s.lo < 0)) {
      --exponent;
    } else if (s.hi > high || (s.hi == high && s.lo >= 0)) {
      ++exponent;
    } else {
      break;
    }
  }
  // The exact value lies within relative_error / (1 - relative_error) of x,
  // below 1.01 relative_error.
  const double margin =
      s.hi * (1.01 * relative_error + POWER_ERROR + PRODUCT_ERROR) + FRACTION_ERROR;
  // Near the bottom (top) of the decade a value across it rounds to the
  // decade's end at a tenth (ten) of the step, which the margin stays below.
  if (margin >= 0.05) {
    return false;
  }
  const double whole = std::floor(s.hi);
  const double rest = (s.hi - whole) + s.lo;  // s.hi - whole exact
  const double rest_whole = std::floor(rest);
  const double fraction = rest - rest_whole;
  if (!(std::fabs(fraction - 0.5) > margin)) {
    return false;
  }
  auto rounded = static_cast<std::uint64_t>(static_cast<std::int64_t>(whole) +
                                            static_cast<std::int64_t>(rest_whole)) +
                 (fraction > 0.5 ? 1 : 0);
  if (rounded == integer_power_of_ten(digits)) {
    rounded /= 10;
    ++exponent;
  }
  out.count = digits;
  out.exponent = exponent;
  out.zero = false;
  for (int k = digits - 1; k >= 0; --k) {
    out.digits[k] = static_cast<char>('0' + rounded % 10);
    rounded /= 10;
  }
  out.digits[digits] = '\0';
  return true;
}

}  // namespace quadrantial
