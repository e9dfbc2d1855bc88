// ln k! and ln P to 200 bits from MPFR's log-gamma: the oracle of the
// engine's log-factorials, double and double-double.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstdint>

#include "accurate/big_numbers.hpp"
#include "double_double.hpp"
#include "table_family.hpp"

namespace log_oracle {

using quadrantial::big_float;

// ln k! to 200 bits, added to sum with the sign given.
inline void add_log_factorial(big_float& sum, std::int64_t k, int sign) {
  big_float term(200);
  mpfr_set_si(term.get(), static_cast<long>(k + 1), MPFR_RNDN);
  mpfr_lngamma(term.get(), term.get(), MPFR_RNDN);
  if (sign > 0) {
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
  } else {
    mpfr_sub(sum.get(), sum.get(), term.get(), MPFR_RNDN);
  }
}

// ln P(i) of table i of f to 200 bits, into exact.
inline void set_exact_log_probability(big_float& exact, const quadrantial::table_family& f,
                                      std::int64_t i) {
  mpfr_set_zero(exact.get(), 1);
  for (const std::int64_t k : {f.r1, f.n - f.r1, f.c1, f.n - f.c1}) {
    add_log_factorial(exact, k, 1);
  }
  const quadrantial::table_cells t = quadrantial::cells_of(f, i);
  for (const std::int64_t k : {f.n, t.a, t.b, t.c, t.d}) {
    add_log_factorial(exact, k, -1);
  }
}

// |computed - exact|, rounded to a double.
inline double error_of(quadrantial::double_double computed, const big_float& exact) {
  big_float difference(200);
  mpfr_sub_d(difference.get(), exact.get(), computed.hi, MPFR_RNDN);
  mpfr_sub_d(difference.get(), difference.get(), computed.lo, MPFR_RNDN);
  return std::fabs(mpfr_get_d(difference.get(), MPFR_RNDN));
}
inline double error_of(double computed, const big_float& exact) {
  return error_of(quadrantial::double_double{computed, 0.0}, exact);
}

}  // namespace log_oracle
