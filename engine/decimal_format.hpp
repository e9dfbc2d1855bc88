// The decimal layout that every formatted probability shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "accurate/refinement.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial {

// Writes d in general notation as printf's %g writes it with d.count as the
// precision (fixed for decimal exponents -4 ... count - 1, scientific
// otherwise; trailing zeros and a bare point dropped), except that an
// exponent has at least three digits. Returns the length; no terminating
// zero. At most FORMATTED_SIZE characters.
std::size_t write_general(const decimal_digits& d, bool negative, char* out);

// Writes any double in the same layout, correctly rounded to digits (1 ...
// MAX_DIGITS) significant digits: "nan", "inf" and "-inf" for those, and "-0"
// for -0.0, as printf writes them. At most FORMATTED_SIZE characters.
std::size_t write_double(double x, int digits, char* out) noexcept;

// m * 2^e (m in [0.5, 1)) at six significant digits in write_general's
// layout, where every value within relative_error (0 ... 1e-9) of it rounds
// to the same digits: the length, or 0 where the bound leaves the last digit
// open or m * 2^e lies outside about 10^-295 ... 10^305 (the general way
// takes those). Uses up to 15 characters of out. The way that write_p_value
// and write_probability take first at six digits; whatever it settles,
// write_p_value_carefully settles alike.
std::size_t write_settled_six_digits(double m, std::int64_t e, double relative_error, char* out);

// write_p_value without its own way for six digits: the general way that
// every digit count takes, and six digits where their own way leaves the
// last digit open.
std::size_t write_p_value_carefully(const fisher_result& result, p_value_kind kind, int digits,
                                    char* out);

}  // namespace quadrantial
