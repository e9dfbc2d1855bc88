// Exact decisions between the probabilities of two tables of one family.
#pragma once

#include <cstdint>

#include "table_family.hpp"

namespace quadrantial {

// The sign of P(i) - P(j): -1, 0 or 1, decided exactly, for tables i and j in
// the support of f. Meant for the rare pairs whose computed probabilities are
// too close to order; it is far slower than a floating-point comparison
// (about a microsecond where the quotient of the two probabilities is a few
// hundred integers or fewer once their common factors cancel, as for every
// known tie however far apart the tables; a fraction of a millisecond for
// longer quotients). Safe to call from several threads at once.
int compare_probabilities_exactly(const table_family& f, std::int64_t i, std::int64_t j);

// The same decision by the way it takes for quotients too long to multiply
// out (log-gamma enclosures, the prime test of a tie), whatever the length:
// for the tests of that way on tables whose answers are known.
int compare_long_quotient(const table_family& f, std::int64_t i, std::int64_t j);

}  // namespace quadrantial
