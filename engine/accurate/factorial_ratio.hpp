// The quotient of two tables' probabilities as a product of runs of
// consecutive integers, and an exact test of whether it equals 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "table_family.hpp"

namespace quadrantial {

// The integers first ... last, each raised to the power weight.
struct factor_run {
  std::int64_t first;
  std::int64_t last;
  int weight;
  [[nodiscard]] std::int64_t length() const { return last - first + 1; }
};

// P(i) / P(j) = the product over t >= 2 of t^w(t) with
// w(t) = #{cells of j >= t} - #{cells of i >= t}, since P(i) is proportional
// to 1 / (the product of the factorials of table i's cells). w is constant
// between the cell values, so it takes at most seven runs; the factors the two
// tables share have cancelled, whichever cells they came from.
struct factorial_ratio {
  std::array<factor_run, 7> runs{};
  std::size_t count = 0;
  // The integers multiplied out on both sides together, sum of
  // |weight| * length: the size of an exact product of the quotient.
  std::int64_t factors = 0;
};

factorial_ratio ratio_of_tables(const table_family& f, std::int64_t i, std::int64_t j);

// Whether the quotient is exactly 1: whether every prime has exponent 0 in it.
// Small primes by Legendre's formula, the one large prime factor that each
// integer may have by a segmented sieve over the runs; stops at the first
// prime that does not cancel. Every integer must lie below 2^34. Time about
// proportional to ratio.factors when the quotient is 1, memory below a
// megabyte. Safe to call from several threads at once.
bool ratio_is_one(const factorial_ratio& ratio);

}  // namespace quadrantial
