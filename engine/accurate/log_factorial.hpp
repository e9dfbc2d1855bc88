// Natural logarithms of factorials and of table probabilities in double-double
// arithmetic, for every argument up to 2^35 (four 32-bit counts add up to less),
// and a quicker double form with a wider error bound.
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
double_double log_probability_constant(const table_family& f,
                                       product_arithmetic products = product_arithmetic::automatic);

// ln P(i) for table i of family f (i in the support), n < 2^35: the nine
// ln k! as one sum, to an absolute error rather than log_factorial's
// relative one (looked up below TABULATED_LOG_FACTORIALS, Stirling's series
// above with its integer and constant parts gathered once), within 2^-57 by
// the bound in log_factorial.cpp and below the 2^-55 that the walks' bounds
// take. The same bits however the products are formed: by the portable
// splitting, by fused multiply-adds, or four terms at a time in AVX2 lanes.
double_double log_probability(const table_family& f, std::int64_t i, double_double constant,
                              product_arithmetic products = product_arithmetic::automatic);
double_double log_probability(const table_family& f, std::int64_t i);

// The same in plain doubles, for decisions that allow a margin (a search
// for a table's place, never a value): ln k! from the table's leading part
// below LOG_FACTORIAL_TABLE_SIZE, from two terms of Stirling's series above.
// For 0 <= k < 2^35 the absolute error is below
// fast_log_factorial_error(k) = 8 u (k + 1) ln(k + 1) + 2^-46, u = 2^-53.
double fast_log_factorial(std::int64_t k);
double fast_log_factorial_error(std::int64_t k);
double fast_log_probability_constant(const table_family& f);
double fast_log_probability(const table_family& f, std::int64_t i, double constant);
// A bound on the absolute error of fast_log_probability for every table of f.
double fast_log_probability_error(const table_family& f);

}  // namespace quadrantial
