// The tilted weights w(i) = P(i) psi^(i - a) of a family, relative to table
// a's, and where they peak.
#pragma once

#include <cstdint>

#include "table_family.hpp"

namespace quadrantial {

// Whether table i's tilted successor weighs no more, psi N(i) <= D(i) (N and
// D rounded): false up to the tilted mode, true from it on.
inline bool tilted_falls_after(const table_family& f, double psi, std::int64_t i) {
  return psi * (static_cast<double>(f.r1 - i) * static_cast<double>(f.c1 - i)) <=
         static_cast<double>(i + 1) * static_cast<double>(i + 1 + f.shift);
}

// The first table of the support for which tilted_falls_after holds (a
// table beside the true mode serves as well).
std::int64_t tilted_mode(const table_family& f, double psi);

}  // namespace quadrantial
