// x = m * 2^e is scaled to s = x * 10^k, with k chosen so that s has `digits`
// digits before the point: s = q + f with q an integer of `digits` digits and
// f in [0, 1). Every value within the margin of s rounds to q or q + 1 by the
// side of one half that f lies on, unless f lies within the margin of it.
//
// 10^k is multiplied out by the hexadecimal digits of |k| from a table of
// 10^(d 16^p) and 10^-(d 16^p), d = 1 ... 15, each correctly rounded to a
// double-double (MPFR builds a row of the table, one p, when a k first needs
// it): at most 11 entries, each within 1.01 u^2 of its power, and 10
// products within 7 u^2 each (u = 2^-53), so 10^k is within 11.11 u^2 +
// 70 u^2 plus terms of order u^4, below POWER_ERROR.
#include "decimal_scaling.hpp"

#include <mpfr.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "accurate/big_numbers.hpp"
#include "accurate/long_arguments.hpp"
#include "accurate/wide_arithmetic.hpp"

namespace quadrantial {

namespace {

constexpr double U2 = 0x1p-106;  // u^2
constexpr double POWER_ERROR = 100 * U2;
constexpr double PRODUCT_ERROR = 8 * U2;  // the product m * 10^k, rounded once more
// The fraction f, formed from the double-double s, is within this of the
// exact s - q (s stays below 2^57, whose double-doubles resolve 2^-49).
constexpr double FRACTION_ERROR = 0x1p-45;
// |k| < 2^POWER_BITS covers |e| <= WIDEST_EXPONENT. Where a long has 32 bits
// MPFR's exponents end near 2^30, and 10^(2^28) is the last power of the
// table inside them; |k| < 2^29 covers |e| <= 2^30, |k| < 2^41 |e| <= 2^40.
constexpr int POWER_BITS = NARROW_LONG ? 29 : 41;
constexpr std::int64_t WIDEST_EXPONENT = std::int64_t{1} << (NARROW_LONG ? 30 : 40);
constexpr int DIGIT_BITS = 4;
constexpr std::uint64_t DIGIT_MASK = (1U << DIGIT_BITS) - 1;
constexpr std::size_t POSITIONS = (POWER_BITS + DIGIT_BITS - 1) / DIGIT_BITS;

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

scaled_power rounded_power(mpfr_ptr x) {
  long exponent = 0;
  mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  mpfr_mul_2si(x, x, -exponent, MPFR_RNDN);  // exact
  const double hi = mpfr_get_d(x, MPFR_RNDN);
  mpfr_sub_d(x, x, hi, MPFR_RNDN);  // exact: the rest has far fewer bits
  const double lo = mpfr_get_d(x, MPFR_RNDN);
  return normalized({hi, lo}, exponent);
}

// 10^(d 16^p) (or its reciprocal) for d = 1 ... 15, as far as d 16^p stays
// below 2^POWER_BITS: the larger ones no k needs, and with a 32-bit long
// MPFR could not form them. Each entry is the one before times the first,
// rounded to 320 bits: within 16 2^-320 of its power, so its double-double
// is within 1.01 u^2 of it.
using power_row = std::array<scaled_power, DIGIT_MASK>;

power_row built_row(bool up, int position) {
  const widest_exponent_range range;
  power_row row{};
  big_float first(320);
  big_float x(320);
  mpfr_ui_pow_ui(first.get(), 10, static_cast<unsigned long>(1) << (DIGIT_BITS * position),
                 MPFR_RNDN);
  if (!up) {
    mpfr_ui_div(first.get(), 1, first.get(), MPFR_RNDN);
  }
  mpfr_set(x.get(), first.get(), MPFR_RNDN);
  for (std::uint64_t d = 1; d <= DIGIT_MASK; ++d) {
    if (d << (DIGIT_BITS * position) >= std::uint64_t{1} << POWER_BITS) {
      break;
    }
    if (d > 1) {
      mpfr_mul(x.get(), x.get(), first.get(), MPFR_RNDN);
    }
    big_float entry(320);  // rounded_power scales its argument
    mpfr_set(entry.get(), x.get(), MPFR_RNDN);
    row[static_cast<std::size_t>(d - 1)] = rounded_power(entry.get());
  }
  return row;
}

// The rows, each built once on first use: a value needs the rows of its own
// k only, so that the first value written builds a few rows, not all 22.
class power_table {
 public:
  const power_row& row(bool up, int position) {
    const std::size_t index = static_cast<std::size_t>(position) + (up ? 0 : POSITIONS);
    if (!ready_[index].load(std::memory_order_acquire)) {
      const std::lock_guard<std::mutex> lock(building_);
      if (!ready_[index].load(std::memory_order_relaxed)) {
        rows_[index] = built_row(up, position);
        ready_[index].store(true, std::memory_order_release);
      }
    }
    return rows_[index];
  }

 private:
  std::array<power_row, 2 * POSITIONS> rows_{};
  std::array<std::atomic<bool>, 2 * POSITIONS> ready_{};
  std::mutex building_;
};

// 10^k within POWER_ERROR, |k| < 2^POWER_BITS.
scaled_power power_of_ten(std::int64_t k) {
  static power_table table;
  const bool up = k >= 0;
  auto rest = static_cast<std::uint64_t>(up ? k : -k);
  scaled_power p{{0.5, 0.0}, 1};  // 1
  bool first = true;
  for (int position = 0; rest != 0; ++position, rest >>= DIGIT_BITS) {
    const std::uint64_t d = rest & DIGIT_MASK;
    if (d == 0) {
      continue;
    }
    const scaled_power& entry = table.row(up, position)[static_cast<std::size_t>(d - 1)];
    p = first ? entry : normalized(p.mantissa * entry.mantissa, p.exponent + entry.exponent);
    first = false;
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
