// Decimal forms of probabilities.
//
// Six digits, the default, take a way of their own first
// (write_settled_six_digits): the first way below for that one digit count,
// over nearly all the doubles and cut for latency, with a margin wide enough that it
// settles nothing the general way would not and a layout of its own in whole
// words. Otherwise three ways to the digits of a value, fastest first; every
// one of them ends in the same layout (write_general):
//  - up to FAST_DIGITS digits of a double well inside the double range: the
//    value scaled by a power of ten in double arithmetic, whose error is
//    bounded; where the scaled value lies clearly away from a rounding
//    boundary its rounding gives the digits, else a slower way decides;
//  - any double: std::to_chars, which rounds the double exactly (ties to
//    even);
//  - beyond the double range: m * 2^e times a power of ten in double-double
//    arithmetic (decimal_scaling.hpp), and MPFR from m * 2^e exactly where
//    that leaves the last digit open.
#include "decimal_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "accurate/exact_rationals.hpp"
#include "accurate/refinement.hpp"
#include "accurate/wide_arithmetic.hpp"
#include "decimal_scaling.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

namespace {

// Binary exponents e of m * 2^e (m in [0.5, 1)) whose value is a normal
// double, and a margin inside them for bounds a little off the value.
constexpr std::int64_t NORMAL_LOWEST = std::numeric_limits<double>::min_exponent;   // -1021
constexpr std::int64_t NORMAL_HIGHEST = std::numeric_limits<double>::max_exponent;  // 1024

// Digits settled by the scaled double: its integer part stays below 2^53.
constexpr int FAST_DIGITS = 15;
// Decimal exponents of the powers of ten that the scaled double uses; with
// at most FAST_DIGITS digits and a binary exponent within FAST_BINARY_LIMIT
// the value's own decimal exponent lies in -272 ... 272, where neither the
// power nor the product leaves the normal doubles.
constexpr int POWER_LOWEST = -300;
constexpr int POWER_HIGHEST = 300;
constexpr std::int64_t FAST_BINARY_LIMIT = 900;
// Relative error of the scaled double: two roundings (the power of ten, the
// product) of at most 2^-53 each, rounded up.
constexpr double SCALING_ERROR = 2.5e-16;

// A computed P-value v stands for an exact value in [v / (1 + E), v / (1 -
// E)] (E = ACCURATE_RELATIVE_ERROR), within [v (1 - 1.01 E), v (1 + 1.01 E)].
constexpr double P_VALUE_REACH = 1.01 * ACCURATE_RELATIVE_ERROR;

// 10^k for k in POWER_LOWEST ... POWER_HIGHEST, each the double nearest to
// it: the literals 1e-300 ... 1e300, which the compiler rounds correctly.
// The tables are constants, so that a run that writes one value pays
// neither for building them nor for a page of them that it does not read.
// QUADRANTIAL_POWERS_100(1e-2) stands for 1e-200, 1e-201, ..., 1e-299: the
// exponent's digits pasted onto the literal.
#define QUADRANTIAL_POWERS_10(start) \
  start##0, start##1, start##2, start##3, start##4, start##5, start##6, start##7, start##8, start##9
#define QUADRANTIAL_POWERS_100(start)                                   \
  QUADRANTIAL_POWERS_10(start##0), QUADRANTIAL_POWERS_10(start##1),     \
      QUADRANTIAL_POWERS_10(start##2), QUADRANTIAL_POWERS_10(start##3), \
      QUADRANTIAL_POWERS_10(start##4), QUADRANTIAL_POWERS_10(start##5), \
      QUADRANTIAL_POWERS_10(start##6), QUADRANTIAL_POWERS_10(start##7), \
      QUADRANTIAL_POWERS_10(start##8), QUADRANTIAL_POWERS_10(start##9)
constexpr std::array<double, POWER_HIGHEST + 1> POSITIVE_POWERS_OF_TEN{
    QUADRANTIAL_POWERS_100(1e0), QUADRANTIAL_POWERS_100(1e1), QUADRANTIAL_POWERS_100(1e2), 1e300};
constexpr std::array<double, -POWER_LOWEST + 1> NEGATIVE_POWERS_OF_TEN{
    QUADRANTIAL_POWERS_100(1e-0), QUADRANTIAL_POWERS_100(1e-1), QUADRANTIAL_POWERS_100(1e-2),
    1e-300};
#undef QUADRANTIAL_POWERS_100
#undef QUADRANTIAL_POWERS_10
static_assert(POWER_HIGHEST == 300 && POWER_LOWEST == -300,
              "the literals run from 1e-300 to 1e300");

constexpr std::array<double, POWER_HIGHEST - POWER_LOWEST + 1> POWERS_OF_TEN = [] {
  std::array<double, POWER_HIGHEST - POWER_LOWEST + 1> t{};
  for (int k = POWER_LOWEST; k <= POWER_HIGHEST; ++k) {
    t[static_cast<std::size_t>(k - POWER_LOWEST)] =
        k < 0 ? NEGATIVE_POWERS_OF_TEN[static_cast<std::size_t>(-k)]
              : POSITIVE_POWERS_OF_TEN[static_cast<std::size_t>(k)];
  }
  return t;
}();

constexpr const double* powers_of_ten() { return POWERS_OF_TEN.data() - POWER_LOWEST; }
static_assert(powers_of_ten()[-300] == 1e-300 && powers_of_ten()[-123] == 1e-123 &&
              powers_of_ten()[-1] == 0.1 && powers_of_ten()[0] == 1.0 &&
              powers_of_ten()[57] == 1e57 && powers_of_ten()[300] == 1e300);

// 10^k as an integer, k <= 16, from a table: the loop that would form it
// costs more than the rest of a six-digit value's scaling.
constexpr std::array<std::uint64_t, 17> INTEGER_POWERS_OF_TEN = [] {
  std::array<std::uint64_t, 17> t{};
  std::uint64_t p = 1;
  for (std::uint64_t& x : t) {
    x = p;
    p *= 10;
  }
  return t;
}();
constexpr std::uint64_t integer_power_of_ten(int k) {
  return INTEGER_POWERS_OF_TEN[static_cast<std::size_t>(k)];
}

// floor(k log10(2)) for |k| <= 1650, in integers: 78913 / 2^18 lies within
// 8e-7 of log10(2), and no k log10(2) there lies that close above an
// integer. (On the general way an estimate one off would only leave the
// scaled value outside its decade, which sends it the slower way.)
constexpr int floor_of_times_log10_of_2(std::int64_t k) {
  return static_cast<int>((k * 78913) >> 18);  // an arithmetic shift floors
}

// v = m * 2^e rounded to `digits` significant digits: rounded * 10^(exponent
// - digits + 1), rounded of exactly `digits` digits.
struct scaled_rounding {
  std::uint64_t rounded;
  int exponent;
};

// v = m * 2^e (m in [0.5, 1)) rounded to `digits` digits when every value
// within relative_error of it rounds the same way, from s = v * 10^(digits -
// 1 - X) with X the decimal exponent: s = q + f (q an integer of `digits`
// digits), rounded to q or q + 1 unless f lies within the error of one half.
// False where that cannot decide, or where the fast way does not apply.
bool round_scaled(double m, std::int64_t e, double relative_error, int digits,
                  scaled_rounding& out) {
  if (digits > FAST_DIGITS || e < -FAST_BINARY_LIMIT || e > FAST_BINARY_LIMIT) {
    return false;
  }
  const double v = m * power_of_two(e);
  // log10(v) lies in [(e - 1) log10(2), e log10(2)), so its floor is that of
  // (e - 1) log10(2) or one more; both scalings are formed, one is kept.
  const int estimate = floor_of_times_log10_of_2(e - 1);
  const auto low = static_cast<double>(integer_power_of_ten(digits - 1));
  const auto high = static_cast<double>(integer_power_of_ten(digits));
  const double* powers = powers_of_ten() + (digits - 1 - estimate);
  const double below = v * powers[0];
  const bool above = below >= high;
  const int exponent = estimate + (above ? 1 : 0);
  const double s = above ? v * powers[-1] : below;
  if (s < low || s >= high) {
    return false;
  }
  const double margin = s * (relative_error + SCALING_ERROR);
  const auto q = static_cast<double>(static_cast<std::int64_t>(s));  // floor: 0 < s < 2^53
  const double distance = std::fabs((s - q) - 0.5);                  // both steps exact
  // Near the bottom of the decade the boundary lies at low - 0.05, not at a
  // half; the margin stays below that distance.
  if (!(distance > margin) || margin >= 0.05) {
    return false;
  }
  auto rounded = static_cast<std::uint64_t>(static_cast<std::int64_t>(q)) + (s - q > 0.5 ? 1 : 0);
  if (rounded == integer_power_of_ten(digits)) {
    out = {rounded / 10, exponent + 1};
    return true;
  }
  out = {rounded, exponent};
  return true;
}

// "00" ... "99": two digits per division by 100.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> t{};
  for (std::size_t k = 0; k < 100; ++k) {
    t[2 * k] = static_cast<char>('0' + k / 10);
    t[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return t;
}();

// The count decimal digits of x, leading zeros included.
template <typename Unsigned>
void write_digits(Unsigned x, int count, char* out) {
  int k = count;
  for (; k >= 2; k -= 2) {
    const auto pair = static_cast<std::size_t>(x % 100);
    x /= 100;
    out[k - 2] = DIGIT_PAIRS[2 * pair];
    out[k - 1] = DIGIT_PAIRS[2 * pair + 1];
  }
  if (k == 1) {
    out[0] = static_cast<char>('0' + x % 10);
  }
}

// The digits of v = m * 2^e (m in [0.5, 1)) when every value within
// relative_error of it rounds to them (round_scaled).
bool scaled_double_digits(double m, std::int64_t e, double relative_error, int digits,
                          decimal_digits& out) {
  scaled_rounding r{};
  if (!round_scaled(m, e, relative_error, digits, r)) {
    return false;
  }
  out.count = digits;
  out.exponent = r.exponent;
  out.zero = false;
  if (digits <= 9) {  // 32-bit divisions
    write_digits(static_cast<std::uint32_t>(r.rounded), digits, out.digits);
  } else {
    write_digits(r.rounded, digits, out.digits);
  }
  out.digits[digits] = '\0';
  return true;
}

std::size_t write_text(std::string_view text, char* out) {
  std::copy(text.begin(), text.end(), out);
  return text.size();
}

// The digits of a positive finite double, from to_chars' scientific form
// d.ddde-XX.
decimal_digits double_digits(double x, int digits) {
  char buffer[40];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, digits - 1);
  decimal_digits d;
  d.count = digits;
  const char* p = buffer;
  int k = 0;
  d.digits[k++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') {
      d.digits[k++] = *p++;
    }
  }
  ++p;  // past 'e'
  const bool negative_exponent = *p++ == '-';
  std::int64_t exponent = 0;
  for (; p < r.ptr; ++p) {
    exponent = exponent * 10 + (*p - '0');
  }
  d.exponent = negative_exponent ? -exponent : exponent;
  return d;
}

// x = m * 2^e with m in [0.5, 1): frexp of the mantissa, the exponent added
// without overflow (saturated far beyond any table's probability).
struct normalized {
  double m;
  std::int64_t e;
};

normalized normalize(double mantissa, std::int64_t exponent) {
  if (mantissa >= 0.5 && mantissa < 1.0 && exponent > -4096 && exponent < 4096) {
    return {mantissa, exponent};
  }
  int shift = 0;
  const double m = std::frexp(mantissa, &shift);
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 2;
  return {m, std::clamp(exponent, -limit, limit) + shift};
}

bool in_double_range(std::int64_t e, std::int64_t margin) {
  return e >= NORMAL_LOWEST + margin && e <= NORMAL_HIGHEST - margin;
}

// The digits of m * 2^e (m in [0.5, 1)) as it is.
decimal_digits digits_of(normalized x, int digits) {
  decimal_digits d;
  if (scaled_double_digits(x.m, x.e, 0.0, digits, d)) {
    return d;
  }
  if (in_double_range(x.e, 0)) {
    return double_digits(std::ldexp(x.m, static_cast<int>(x.e)), digits);
  }
  if (settled_decimal_digits({x.m, 0.0}, x.e, 0.0, digits, d)) {
    return d;
  }
  return scaled_binary_digits(x.m, x.e, digits);
}

// The fewest digits that no value known within P_VALUE_REACH can settle:
// its interval, 2 P_VALUE_REACH of it wide, spans a unit of the last digit,
// which is at most 10^(1 - digits) of it (15).
constexpr int unsettled_digits() {
  int digits = 1;
  double unit = 1.0;
  while (2 * P_VALUE_REACH < 1.01 * unit) {
    unit /= 10;
    ++digits;
  }
  return digits;
}

// Whether every value that x (m in [0.5, 1)) may stand for, within
// ACCURATE_RELATIVE_ERROR of it, rounds to the same digits; never from
// unsettled_digits() on, which go to the refinement without a try.
bool settled_digits(normalized x, int digits, decimal_digits& out) {
  if (digits >= unsettled_digits()) {
    return false;
  }
  if (scaled_double_digits(x.m, x.e, P_VALUE_REACH, digits, out)) {
    return true;
  }
  if (!in_double_range(x.e, 2)) {
    return settled_decimal_digits({x.m, 0.0}, x.e, ACCURATE_RELATIVE_ERROR, digits, out) ||
           settled_scaled_digits(x.m, x.e, ACCURATE_RELATIVE_ERROR, digits, out);
  }
  // A step outward from the reach covers the roundings.
  const double v = std::ldexp(x.m, static_cast<int>(x.e));
  const double reach = v * P_VALUE_REACH;
  const double low = std::nextafter(v - reach, 0.0);
  const double high = std::nextafter(v + reach, std::numeric_limits<double>::infinity());
  const decimal_digits low_digits = double_digits(low, digits);
  const decimal_digits high_digits = double_digits(high, digits);
  if (low_digits.exponent != high_digits.exponent ||
      std::memcmp(low_digits.digits, high_digits.digits, static_cast<std::size_t>(digits)) != 0) {
    return false;
  }
  out = low_digits;
  return true;
}

char* write_exponent(std::int64_t exponent, char* p) {
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  std::uint64_t magnitude = exponent < 0 ? 0 - static_cast<std::uint64_t>(exponent)
                                         : static_cast<std::uint64_t>(exponent);
  char reversed[24];
  int length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (length < 3) {
    reversed[length++] = '0';
  }
  while (length > 0) {
    *p++ = reversed[--length];
  }
  return p;
}

// The layout of write_general for count digits (not all zero) times
// 10^exponent; returns the end of the text.
char* write_layout(const char* digits, int count, std::int64_t exponent, char* p) {
  const int precision = count;
  const std::int64_t x = exponent;
  int used = precision;  // the digits up to the last nonzero one
  while (used > 1 && digits[used - 1] == '0') {
    --used;
  }
  if (x < -4 || x >= precision) {
    *p++ = digits[0];
    if (used > 1) {
      *p++ = '.';
      p = std::copy(digits + 1, digits + used, p);
    }
    return write_exponent(x, p);
  }
  if (x >= 0) {
    const int whole = static_cast<int>(x) + 1;  // digits before the point
    for (int k = 0; k < whole; ++k) {
      *p++ = k < used ? digits[k] : '0';
    }
    if (used > whole) {
      *p++ = '.';
      p = std::copy(digits + whole, digits + used, p);
    }
    return p;
  }
  *p++ = '0';
  *p++ = '.';
  p = std::fill_n(p, -x - 1, '0');
  return std::copy(digits, digits + used, p);
}

// Up to 9 digits of m * 2^e (m in [0.5, 1)) written in the layout where
// round_scaled settles them: the six-digit values' way, without the
// decimal_digits between. The length, or 0 where it does not settle them.
std::size_t write_settled_short(double m, std::int64_t e, double relative_error, int digits,
                                char* out) {
  scaled_rounding r{};
  if (digits > 9 || !round_scaled(m, e, relative_error, digits, r)) {
    return 0;
  }
  char text[9];
  write_digits(static_cast<std::uint32_t>(r.rounded), digits, text);
  return static_cast<std::size_t>(write_layout(text, digits, r.exponent, out) - out);
}

// Six significant digits, every program's default, have a way of their own,
// cut for latency: one product with a power of ten tabulated for each binary
// exponent, the rounding read off the bits of one sum, the digits in pairs
// from DIGIT_PAIRS, and the layout stored in whole words.
constexpr int SIX_DIGITS = 6;

// The binary exponents e of m * 2^e (m in [0.5, 1)) that the six-digit way
// takes, about 10^-295 ... 10^305: those whose powers of ten below lie in
// powers_of_ten.
// Below, the rare P-values of 10^-295 ... 10^-324 go the general way.
constexpr std::int64_t SIX_LOWEST = -978;
constexpr std::int64_t SIX_HIGHEST = 1013;
static_assert(SIX_DIGITS - 1 - floor_of_times_log10_of_2(SIX_LOWEST - 1) <= POWER_HIGHEST &&
              SIX_DIGITS - 2 - floor_of_times_log10_of_2(SIX_HIGHEST - 1) >= POWER_LOWEST);

// The six-digit way's margin beyond the bound: its own scaling's error
// (SCALING_ERROR) and more than the general way's tests of the same bound
// reach past it (a step outward from the double nearest the reach, 3.4e-16
// at most; the double-double scaling far less), so that whatever this way
// settles the general way settles too, to the same digits: the two write the
// same bytes for every value.
constexpr double SIX_DIGIT_SLACK = 1e-15;

// 2^e 10^(5 - X) and 2^e 10^(4 - X) for e in SIX_LOWEST ... SIX_HIGHEST, with
// X = floor((e - 1) log10(2)): v = m * 2^e (m in [0.5, 1)) lies in [10^X, 2 *
// 10^(X + 1)), and v times the first lies in [10^5, 2 * 10^6), times the
// second in [10^4, 2 * 10^5). Each is a power of powers_of_ten times a power
// of two, exactly, so within one rounding of its value, as SCALING_ERROR
// counts.
struct six_digit_scale {
  double low;
  double high;
};

constexpr std::array<six_digit_scale, SIX_HIGHEST - SIX_LOWEST + 1> SIX_DIGIT_SCALES = [] {
  std::array<six_digit_scale, SIX_HIGHEST - SIX_LOWEST + 1> t{};
  for (std::int64_t e = SIX_LOWEST; e <= SIX_HIGHEST; ++e) {
    const double* powers = powers_of_ten() + (SIX_DIGITS - 1 - floor_of_times_log10_of_2(e - 1));
    t[static_cast<std::size_t>(e - SIX_LOWEST)] = {powers[0] * power_of_two(e),
                                                   powers[-1] * power_of_two(e)};
  }
  return t;
}();

constexpr const six_digit_scale* six_digit_scales() { return SIX_DIGIT_SCALES.data() - SIX_LOWEST; }

// v = m * 2^e rounded to six digits: rounded (100000 ... 999999) times
// 10^(exponent - 5).
struct six_digit_rounding {
  std::uint32_t rounded;
  int exponent;
};

// v = m * 2^e (m in [0.5, 1)) rounded to six digits when every value within
// relative_error of it rounds the same way; false where the bound leaves the
// last digit open or e lies outside SIX_LOWEST ... SIX_HIGHEST. s = v *
// 10^(5 - X), X the decimal exponent (both scales formed at once, the one
// that lands in [10^5, 10^6) kept), rounds to its nearest integer unless it
// lies within the margin of a half, where the exact value may round either
// way.
bool round_six_digits(double m, std::int64_t e, double relative_error, six_digit_rounding& out) {
  if (e < SIX_LOWEST || e > SIX_HIGHEST) {
    return false;
  }
  const six_digit_scale& scale = six_digit_scales()[e];
  const double low = m * scale.low;
  const double high = m * scale.high;
  const bool above = low >= 1e6;
  const double s = above ? high : low;
  const double margin = s * (relative_error + SIX_DIGIT_SLACK);
  // s + 2^52 lies in [2^52, 2^53), whose doubles are the integers: the sum is
  // s rounded to the nearest integer (in the default rounding, as all of the
  // arithmetic here assumes), which its low bits hold.
  constexpr double INTEGER_SHIFT = 0x1p52;
  const double shifted = s + INTEGER_SHIFT;
  const double distance = std::fabs(s - (shifted - INTEGER_SHIFT));  // both steps exact
  if (!(0.5 - distance > margin)) {                                  // exact on the left
    return false;
  }
  const auto rounded = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted));
  // s may lie just outside [10^5, 10^6) by the scaling's error: below, its
  // rounding is 10^5 as it should be; above, it is 10^6, one digit too many,
  // and the value's rounding is 10^5 of the next decade. (So is a value
  // whose exact value lies across a decade: the margin stays below the tenth
  // of a step at which that would round differently.)
  const int carry = rounded == 1'000'000 ? 1 : 0;
  out = {carry != 0 ? 100'000 : rounded,
         floor_of_times_log10_of_2(e - 1) + (above ? 1 : 0) + carry};
  return true;
}

// The two characters of k < 100 in the low bytes, the first lowest.
std::uint64_t digit_pair(std::size_t k) {
  std::uint16_t pair = 0;
  std::memcpy(&pair, DIGIT_PAIRS.data() + 2 * k, sizeof pair);
  return pair;
}

// The six digits of r (100000 ... 999999) and two '0's as the characters of
// a word, the first in its lowest byte.
std::uint64_t six_digit_characters(std::uint32_t r) {
  const std::uint32_t first = r / 10000;
  const std::uint32_t four = r / 100;
  return digit_pair(first) | digit_pair(four - 100 * first) << 16 |
         digit_pair(r - 100 * four) << 32 | std::uint64_t{0x3030} << 48;
}

void store_word(std::uint64_t word, char* out) { std::memcpy(out, &word, sizeof word); }

// The layout of write_layout for the six digit characters in `text`
// (six_digit_characters) times 10^exponent, |exponent| < 1000. Each part is
// stored as a whole word and the next part overwrites what lies past it, so
// up to 15 characters of out are written; returns the length of the text.
std::size_t write_six_digit_layout(std::uint64_t text, int exponent, char* out) {
  constexpr std::uint64_t ZERO_CHARACTERS = 0x3030'3030'3030'3030;  // "00000000"
  // The digits up to the last nonzero one: the trailing zeros are the
  // highest bytes equal to '0' (the first digit is never one).
  const int used = 8 - std::countl_zero((text ^ ZERO_CHARACTERS) | 1) / 8;
  if (exponent < -4 || exponent >= SIX_DIGITS) {
    store_word(text, out);
    out[1] = '.';
    store_word(text >> 8, out + 2);
    char* p = out + (used > 1 ? used + 1 : 1);
    const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    const std::uint32_t hundreds = magnitude / 100;
    p[0] = 'e';
    p[1] = exponent < 0 ? '-' : '+';
    p[2] = static_cast<char>('0' + hundreds);
    const std::uint64_t last_two = digit_pair(magnitude - 100 * hundreds);
    std::memcpy(p + 3, &last_two, 2);
    return static_cast<std::size_t>(p + 5 - out);
  }
  if (exponent < 0) {
    constexpr std::uint64_t LEADING_ZEROS = 0x3030'3030'3030'2e30;  // "0.000000"
    store_word(LEADING_ZEROS, out);
    store_word(text, out + 1 - exponent);
    const int length = 1 - exponent + used;
    return static_cast<std::size_t>(length);
  }
  const int whole = exponent + 1;  // digits before the point
  store_word(text, out);
  out[whole] = '.';
  store_word(text >> (8 * whole), out + whole + 1);
  return static_cast<std::size_t>(used > whole ? used + 1 : whole);
}

// Whether result holds P-values to write: filled by fisher_test, from counts
// that the refinement can take.
bool has_p_values(const fisher_result& result) {
  return result.valid && (result.a | result.b | result.c | result.d) >= 0;
}

}  // namespace

std::size_t write_general(const decimal_digits& d, bool negative, char* out) {
  char* p = out;
  if (negative) {
    *p++ = '-';
  }
  if (d.zero) {
    *p++ = '0';
    return static_cast<std::size_t>(p - out);
  }
  return static_cast<std::size_t>(write_layout(d.digits, d.count, d.exponent, p) - out);
}

// relative_error beyond 1e-9 would let the margin reach the tenth of a step
// at which a value across a decade rounds differently.
std::size_t write_settled_six_digits(double m, std::int64_t e, double relative_error, char* out) {
  if constexpr (std::endian::native != std::endian::little) {
    return 0;  // the words' characters would lie the other way round
  }
  six_digit_rounding r{};
  if (!(m >= 0.5 && m < 1.0) || !(relative_error >= 0.0 && relative_error <= 1e-9) ||
      !round_six_digits(m, e, relative_error, r)) {
    return 0;
  }
  return write_six_digit_layout(six_digit_characters(r.rounded), r.exponent, out);
}

// digits outside 1 ... MAX_DIGITS are clamped into that range. A NaN mantissa
// writes "nan", an infinite one "inf"; exponents beyond
// WIDEST_BINARY_EXPONENT (no table comes near) write "0" below and "inf"
// above.
std::size_t write_probability(wide_probability p, int digits, char* out) noexcept {
  digits = std::clamp(digits, 1, MAX_DIGITS);
  if (std::isnan(p.mantissa)) {
    return write_text("nan", out);
  }
  const bool negative = std::signbit(p.mantissa) && p.mantissa != 0.0;
  char* body = negative ? out + 1 : out;
  if (negative) {
    *out = '-';
  }
  const double magnitude = std::fabs(p.mantissa);
  if (std::isinf(magnitude)) {
    return write_text("inf", body) + (negative ? 1 : 0);
  }
  const normalized x = normalize(magnitude, p.exponent);
  if (magnitude == 0.0 || x.e < -WIDEST_BINARY_EXPONENT) {
    return write_text("0", out);
  }
  if (x.e > WIDEST_BINARY_EXPONENT) {
    return write_text("inf", body) + (negative ? 1 : 0);
  }
  if (digits == SIX_DIGITS) {
    if (const std::size_t length = write_settled_six_digits(x.m, x.e, 0.0, body)) {
      return length + (negative ? 1 : 0);
    }
  }
  return write_general(digits_of(x, digits), negative, out);
}

std::size_t write_double(double x, int digits, char* out) noexcept {
  if (x == 0.0 && std::signbit(x)) {
    return write_text("-0", out);
  }
  int exponent = 0;
  const double mantissa = std::isfinite(x) ? std::frexp(x, &exponent) : x;
  return write_probability({mantissa, exponent}, digits, out);
}

// digits outside 1 ... MAX_DIGITS are clamped into that range. A result that
// is not valid, or a P-value that was not computed (NaN, or 0, which no
// P-value is), writes "nan".
std::size_t write_p_value(const fisher_result& result, p_value_kind kind, int digits, char* out) {
  if (digits == SIX_DIGITS && has_p_values(result)) {
    const wide_probability v = p_value_of(result, kind);
    if (const std::size_t length =
            write_settled_six_digits(v.mantissa, v.exponent, P_VALUE_REACH, out)) {
      return length;
    }
  }
  return write_p_value_carefully(result, kind, digits, out);
}

std::size_t write_p_value_carefully(const fisher_result& result, p_value_kind kind, int digits,
                                    char* out) {
  digits = std::clamp(digits, 1, MAX_DIGITS);
  const wide_probability v = p_value_of(result, kind);
  if (!has_p_values(result) || !std::isfinite(v.mantissa) || v.mantissa <= 0.0) {
    return write_text("nan", out);
  }
  const normalized x = normalize(v.mantissa, v.exponent);
  if (std::abs(x.e) > WIDEST_BINARY_EXPONENT) {
    return write_text("nan", out);
  }
  if (const std::size_t length = write_settled_short(x.m, x.e, P_VALUE_REACH, digits, out)) {
    return length;
  }
  decimal_digits d;
  if (!settled_digits(x, digits, d)) {
    const table_family f = family_of(result.a, result.b, result.c, result.d);
    if (result.null_odds_ratio == 1.0) {
      d = exact_decimal_digits(f, kind, digits);
    } else if (!noncentral_decimal_digits(f, result.null_odds_ratio, kind, digits, d)) {
      d = scaled_binary_digits(x.m, x.e, digits);  // the computed value's own digits
    }
  }
  return write_general(d, false, out);
}

}  // namespace quadrantial
