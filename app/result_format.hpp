#pragma once

#include <string>

namespace quadrantial {

// General notation with six significant digits, as printf's %.6g writes it,
// except that an exponent always has a sign and three digits: 1.23457e-005.
std::string format_probability(double p);

}  // namespace quadrantial
