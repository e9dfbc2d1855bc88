// Decimal digits of a binary value by scaling with a power of ten in
// double-double arithmetic, with a rigorous bound on every rounding: the
// quick way to the digits of values below the double range and of values
// known to about 30 digits.
#pragma once

#include <cstdint>

#include "accurate/refinement.hpp"
#include "double_double.hpp"

namespace quadrantial {

// Whether every value within relative_error (below 1e-3) of the exact value,
// given its approximation m * 2^e (m a double-double with m.hi in [0.5, 1)),
// rounds to the same `digits` (1 ... MAX_DIGITS) significant digits; if so,
// they are stored in out. With relative_error 0 they are the digits of
// m * 2^e itself. False also where the scaling's own error leaves the last
// digit open, and for |e| beyond 2^40; the caller then asks MPFR.
bool settled_decimal_digits(double_double m, std::int64_t e, double relative_error, int digits,
                            decimal_digits& out);

}  // namespace quadrantial
