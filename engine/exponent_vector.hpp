// Exact factorial arithmetic on vectors of prime exponents.
//
// A rational number is held as the exponents of the primes below PRIME_LIMIT
// in it (negative exponents belong to the denominator). Products and
// quotients of factorials become integer additions and subtractions, so
// numerators and denominators cancel exactly; only the net result is turned
// into a double, by evaluate_exponents.
//
// Every factorial argument must lie in 0 ... MAX_FACTORIAL_ARGUMENT (negative
// arguments are taken as 0! = 1); callers check tables before they get here.
#pragma once

#include <array>
#include <cstdint>

#include "prime_tables.hpp"

namespace quadrantial {

// Entry i is the exponent of prime_table[i]. A fixed-size value: making one
// allocates nothing.
using exponent_vector = std::array<std::int32_t, PRIME_COUNT>;

// A fresh vector: PRIME_COUNT zeros, standing for 1.
exponent_vector new_exponent_vector();

// Adds the prime exponents of n! to v, or subtracts them.
void add_factorial(std::int32_t n, exponent_vector& v, bool subtract);

// Adds the prime exponents of C(n, k) = n! / (k! (n - k)!).
void add_binomial(std::int32_t n, std::int32_t k, exponent_vector& v);

// S, the sum of v[i] * prime_logs[i] over every i in increasing order, each
// product and each sum rounded to a double on its own: the natural logarithm
// of the number v stands for, as the classic arithmetic computes it.
double log_sum_of(const exponent_vector& v);

// The number v stands for: pow(E, S) with E = exp(1.0) and S = log_sum_of(v).
double evaluate_exponents(const exponent_vector& v);

// Adds the prime exponents of C(r, x) C(n - r, k - x) / C(n, k).
void add_hypergeometric(std::int32_t x, std::int32_t n, std::int32_t r, std::int32_t k,
                        exponent_vector& v);

// C(r, x) C(n - r, k - x) / C(n, k).
double hypergeometric_probability(std::int32_t x, std::int32_t n, std::int32_t r, std::int32_t k);

// Probability of the 2x2 table (a, b; c, d) among the tables with its margins.
double table_probability(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

// How many primes lie at or below n: the entries of an exponent vector that
// the factorials of arguments up to n can make non-zero.
std::int32_t prime_count_up_to(std::int64_t n);

// The double E = exp(1.0) whose powers turn log sums into probabilities.
double euler_base();

}  // namespace quadrantial
