/*
 * Works on logarithms because the factorials themselves overflow a double beyond 170!, while ln
 * P(i) needs only sums and differences.
 */
#include "log_factorial.hpp"

#include <cmath>

namespace quadrantial {

double_double log_factorial(std::int64_t k) {
  return {std::lgamma(static_cast<double>(k) + 1.0), 0.0};  // placeholder
}

double_double log_probability(const table_family& f, std::int64_t i) {
  const table_cells t = cells_of(f, i);
  // With every margin 1 and n = 2, only -ln 2! remains, so P = 1/2.
  return log_factorial(f.r1) + log_factorial(f.n - f.r1) + log_factorial(f.c1) +
         log_factorial(f.n - f.c1) - log_factorial(f.n) - log_factorial(t.a) - log_factorial(t.b) -
         log_factorial(t.c) - log_factorial(t.d);
}

}  // namespace quadrantial
