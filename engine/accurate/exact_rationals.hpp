// The exact rationals of the refinement, in time growing with the tables
// summed times the bits of n: every table's probability T(i) / D with
// integers T(i) and D = C(n, k), and the noncentral weights as integers
// against a dyadic odds ratio. Slow but settling every digit.
#pragma once

#include "accurate/refinement.hpp"
#include "quadrantial/fisher.hpp"
#include "table_family.hpp"

namespace quadrantial {

// Whether exact_rational_digits of this kind stays within about 40 ms.
bool exact_rationals_affordable(const table_family& f, p_value_kind kind);

// The P-value's exact value rounded to digits (1 ... MAX_DIGITS) significant
// digits, ties to even, for any table.
decimal_digits exact_rational_digits(const table_family& f, p_value_kind kind, int digits);

// The same with digits clamped to 1 ... MAX_DIGITS.
decimal_digits exact_rational_decimal_digits(const table_family& f, p_value_kind kind, int digits);

// The P-value of the given kind against a hypothesised odds ratio psi0 != 1
// (finite, positive; the kinds as for fisher_request's null_odds_ratio), its
// exact value rounded to `digits` significant digits, ties to even, from
// exact rationals. Returns false, leaving out as it is, where those would
// take more than about 2^26 bits (the support times the bits of a weight).
bool noncentral_decimal_digits(const table_family& f, double psi0, p_value_kind kind, int digits,
                               decimal_digits& out);

}  // namespace quadrantial
