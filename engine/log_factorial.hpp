// Natural logarithms of factorials and of table probabilities in double-double
// arithmetic, for every argument up to 2^35 (four 32-bit counts add up to less).
#pragma once

#include <cstdint>

#include "double_double.hpp"
#include "table_family.hpp"

namespace quadrantial {

// ln k! for 0 <= k < 2^35, with a relative error below 2^-96 (tabulated to
// about 107 bits below LOG_FACTORIAL_TABLE_SIZE, Stirling's series above).
double_double log_factorial(std::int64_t k);

// ln(r1! (n - r1)! c1! (n - c1)! / n!), the part of ln P(i) that every table
// of the family shares.
double_double log_probability_constant(const table_family& f);

// ln P(i) for table i of family f (i in the support). With all nine terms
// below 2^38 in magnitude, the absolute error is below 2^-55.
double_double log_probability(const table_family& f, std::int64_t i, double_double constant);
double_double log_probability(const table_family& f, std::int64_t i);

}  // namespace quadrantial
