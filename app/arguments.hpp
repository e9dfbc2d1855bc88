#pragma once

#include <cstdint>

namespace quadrantial {

// Reads a decimal integer as atoi does: leading white space is skipped, one
// optional sign is taken, then digits up to the first non-digit; text with no
// digits reads as 0. A value that does not fit is taken as the nearest
// representable one instead of being undefined.
std::int32_t read_integer(const char* text);

}  // namespace quadrantial
