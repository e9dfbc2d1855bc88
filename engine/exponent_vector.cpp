#include "exponent_vector.hpp"

#include <cfloat>
#include <cmath>

// Each product and each sum of the evaluation is rounded to a double on its
// own; a wider evaluation type would give other bits.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

namespace quadrantial {

exponent_vector new_exponent_vector() { return exponent_vector(PRIME_COUNT, 0); }

void add_factorial(std::int32_t n, exponent_vector& v, bool subtract) {
  for (std::int32_t i = 0; i < PRIME_COUNT; ++i) {
    const std::int32_t p = prime_table[i];
    if (n < p) {
      return;
    }
    const std::int32_t e = exponent_table[exponent_offsets[i] + n / p - 1];
    v[static_cast<std::size_t>(i)] += subtract ? -e : e;
  }
}

void add_binomial(std::int32_t n, std::int32_t k, exponent_vector& v) {
  add_factorial(n, v, false);
  add_factorial(n - k, v, true);
  add_factorial(k, v, true);
}

double euler_base() {
  static const double e = std::exp(1.0);
  return e;
}

double evaluate_exponents(const exponent_vector& v) {
  double s = 0.0;
  for (std::int32_t i = 0; i < PRIME_COUNT; ++i) {
    const double term = static_cast<double>(v[static_cast<std::size_t>(i)]) * prime_logs[i];
    s = s + term;
  }
  return std::pow(euler_base(), s);
}

void add_hypergeometric(std::int32_t x, std::int32_t n, std::int32_t r, std::int32_t k,
                        exponent_vector& v) {
  add_binomial(r, x, v);
  add_binomial(n - r, k - x, v);
  add_factorial(n, v, true);
  add_factorial(n - k, v, false);
  add_factorial(k, v, false);
}

double hypergeometric_probability(std::int32_t x, std::int32_t n, std::int32_t r, std::int32_t k) {
  exponent_vector v = new_exponent_vector();
  add_hypergeometric(x, n, r, k, v);
  return evaluate_exponents(v);
}

double table_probability(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  return hypergeometric_probability(a, a + b + c + d, a + b, a + c);
}

}  // namespace quadrantial
