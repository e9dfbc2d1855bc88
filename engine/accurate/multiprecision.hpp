// The exact integer form of a table's probability.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "accurate/big_numbers.hpp"
#include "accurate/long_arguments.hpp"
#include "table_family.hpp"

namespace quadrantial {

// out = C(r1, i) C(n - r1, c1 - i): P(i) times the common denominator
// C(n, c1), each table from its own binomials.
inline void probability_numerator(const table_family& f, std::int64_t i, mpz_ptr out) {
  big_integer second;
  binomial(out, static_cast<std::uint64_t>(f.r1), static_cast<std::uint64_t>(i));
  binomial(second.get(), static_cast<std::uint64_t>(f.n - f.r1),
           static_cast<std::uint64_t>(f.c1 - i));
  mpz_mul(out, out, second.get());
}

}  // namespace quadrantial
