#include "exponent_vector.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Each product and each sum of the evaluation is rounded to a double on its
// own; a wider evaluation type would give other bits.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

namespace quadrantial {

exponent_vector new_exponent_vector() { return exponent_vector{}; }

std::int32_t prime_count_up_to(std::int64_t n) {
  return static_cast<std::int32_t>(std::upper_bound(prime_table, prime_table + PRIME_COUNT, n) -
                                   prime_table);
}

void add_factorial(std::int32_t n, exponent_vector& v, bool subtract) {
  const std::int32_t sign = subtract ? -1 : 1;
  std::int32_t i = 0;
  // The primes with p^2 <= n, from the table.
  for (; i < PRIME_COUNT; ++i) {
    const std::int32_t p = prime_table[i];
    if (p > n / p) {
      break;
    }
    v[static_cast<std::size_t>(i)] += sign * exponent_table[exponent_offsets[i] + n / p - 1];
  }
  // A larger prime divides n! exactly floor(n / p) times. The quotient in
  // doubles truncates to it: n / p lies at least 1 / p below the next
  // integer, far more than its rounding error (below 2^-53 n), and the
  // divisions are independent of each other.
  const std::int32_t end = prime_count_up_to(n);
  const auto numerator = static_cast<double>(n);
  for (; i < end; ++i) {
    const auto quotient =
        static_cast<std::int32_t>(numerator / static_cast<double>(prime_table[i]));
    v[static_cast<std::size_t>(i)] += sign * quotient;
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

double log_sum_of(const exponent_vector& v) {
  double s = 0.0;
  for (std::int32_t i = 0; i < PRIME_COUNT; ++i) {
    const double term = static_cast<double>(v[static_cast<std::size_t>(i)]) * prime_logs[i];
    s = s + term;
  }
  return s;
}

double evaluate_exponents(const exponent_vector& v) {
  return std::pow(euler_base(), log_sum_of(v));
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
