// Correctly rounded decimal forms of P-values, from their exact values.
//
// The accurate method's results carry a relative error below
// ACCURATE_RELATIVE_ERROR; where that cannot settle the last printed digit,
// the digits come from here instead: exact rationals where the table is small
// enough, high-precision arithmetic otherwise.
#pragma once

#include <cstdint>

#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

// A decimal value digits[0].digits[1...] * 10^exponent: count digits, as
// characters '0' ... '9', followed by a zero character.
struct decimal_digits {
  char digits[MAX_DIGITS + 1] = {};
  int count = 0;
  std::int64_t exponent = 0;
  bool zero = false;
};

// The P-value of the given kind for family f (observed table f.observed; the
// kinds as fisher_result defines them, the two-tailed selection decided
// exactly), its exact value rounded to `digits` significant digits, ties to
// even; digits is clamped to 1 ... MAX_DIGITS. Independent of the accurate
// method. Double-double arithmetic anchored at the observed table
// (accurate/double_double_walk.hpp) settles nearly every value in a few
// microseconds; the rest take up to about a tenth of a second for the
// largest tables. Safe to call from several threads at once.
decimal_digits exact_decimal_digits(const table_family& f, p_value_kind kind, int digits);

// The two ways exact_decimal_digits chooses between, each on its own: exact
// rationals (exact_rational_decimal_digits, accurate/exact_rationals.hpp), and
// enclosures at rising precision, which return false where even the highest
// precision cannot settle the digits (an exact value on a rounding midpoint).
bool enclosure_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                              decimal_digits& out);

// Binary exponents that the decimal conversions below accept: beyond them
// (far beyond any probability of a table) MPFR has no exponent.
inline constexpr std::int64_t WIDEST_BINARY_EXPONENT = (std::int64_t{1} << 62) - 1024;

// The digits of m * 2^e exactly, rounded to `digits` significant digits, ties
// to even; m is positive and finite and |e| <= WIDEST_BINARY_EXPONENT.
decimal_digits scaled_binary_digits(double m, std::int64_t e, int digits);

// Whether every value within relative_error of the exact value x, given its
// approximation m * 2^e (|m * 2^e - x| <= relative_error * x), rounds to the
// same `digits` digits; if so, they are stored in out. The same conditions
// on m and e.
bool settled_scaled_digits(double m, std::int64_t e, double relative_error, int digits,
                           decimal_digits& out);

}  // namespace quadrantial
