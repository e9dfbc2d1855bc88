// P-values under independence to 20 digits and more in double-double
// arithmetic with rigorous error bounds, anchored at the observed table or
// from a walk over the whole family: what settles nearly every value at the
// highest precisions without MPFR or big integers.
#pragma once

#include <cstdint>

#include "accurate/refinement.hpp"
#include "double_double.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

// A value mantissa * 2^exponent (mantissa.hi in [0.5, 1)) and a bound on
// its relative distance from the exact one.
struct bounded_value {
  double_double mantissa;
  std::int64_t exponent = 0;
  double relative_error = 0.0;
};

// The P-value of the given kind of family f (the kinds as fisher_result
// defines them, the two-tailed selection decided exactly) under the central
// distribution, within out.relative_error (below 1e-25) of its exact value.
// False where the walk does not apply: more than 2^16 tables to walk. The calling thread keeps
// the last family's values, so that the other kinds of the same table cost no second walk.
bool double_double_p_value(const table_family& f, p_value_kind kind, bounded_value& out);

// The P-value's exact digits (digits in 1 ... MAX_DIGITS) where its walked
// value settles them; false where it does not (a value near a rounding
// boundary) or where the walk does not apply.
bool walked_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                           decimal_digits& out);

// The same P-value anchored at a: P(a) from its logarithm (ln k! in
// double-double arithmetic), the tails by the exact ratios outward from a
// and from the first table on the other side no more probable than a,
// within out.relative_error, about 2^-94 ln n! (see the bound in
// double_double_walk.cpp): wider than the walk's, but it walks only the
// tables that carry the value, so far tails cost a few dozen steps. False
// past 2^16 tables or where the bound comes to more than
// ANCHORED_USABLE_ERROR. The calling thread keeps the last family's pieces,
// as the walk keeps its values.
inline constexpr double ANCHORED_USABLE_ERROR = 1e-12;
bool anchored_p_value(const table_family& f, p_value_kind kind, bounded_value& out);

// Its digits, as walked_decimal_digits gives the walk's.
bool anchored_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                             decimal_digits& out);

}  // namespace quadrantial
