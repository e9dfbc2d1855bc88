// Natural logarithms of factorials and of table probabilities in double-double
// arithmetic, for every argument up to 2^35 (four 32-bit counts add up to less).
#pragma once

#include <cstdint>

#include "double_double.hpp"
#include "table_family.hpp"

namespace quadrantial {

// ln k! for 0 <= k < 2^35, with an absolute error below 2^-100 * max(1, ln k!).
double_double log_factorial(std::int64_t k);

// ln P(i) for table i of family f (i in the support), from nine log-factorials.
double_double log_probability(const table_family& f, std::int64_t i);

}  // namespace quadrantial
