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

// A decimal value digits[0].digits[1...] * 10^exponent, with count digits.
struct decimal_digits {
  char digits[MAX_DIGITS + 1] = {};
  int count = 0;
  std::int64_t exponent = 0;
  bool zero = false;
};

// The P-value of the given kind for family f, its exact value rounded to
// `digits` significant digits, ties to even.
decimal_digits exact_decimal_digits(const table_family& f, p_value_kind kind, int digits);

}  // namespace quadrantial
