// Doubles in the form that every number of quadrantial's output takes.
#pragma once

#include <cstddef>

namespace quadrantial::batch {

// Writes x rounded to digits (1 ... 17) significant digits in general
// notation as printf's %g writes it, except that an exponent has a sign and at
// least three digits (1.5e+009); infinities are "inf" and "-inf", NaN is
// "nan". out needs quadrantial::FORMATTED_SIZE characters; returns the length.
std::size_t write_double(double x, int digits, char* out) noexcept;

}  // namespace quadrantial::batch
