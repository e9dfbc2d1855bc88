// Owners of GMP and MPFR values, each released by its destructor, and the
// exact integer form of a table's probability.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>

#include "accurate/long_arguments.hpp"
#include "table_family.hpp"

namespace quadrantial {

class big_integer {
 public:
  big_integer() { mpz_init(value_); }
  ~big_integer() { mpz_clear(value_); }
  big_integer(const big_integer&) = delete;
  big_integer& operator=(const big_integer&) = delete;
  mpz_ptr get() { return value_; }
  [[nodiscard]] mpz_srcptr get() const { return value_; }

 private:
  mpz_t value_;
};

class big_rational {
 public:
  big_rational() { mpq_init(value_); }
  ~big_rational() { mpq_clear(value_); }
  big_rational(const big_rational&) = delete;
  big_rational& operator=(const big_rational&) = delete;
  mpq_ptr get() { return value_; }
  [[nodiscard]] mpq_srcptr get() const { return value_; }

 private:
  mpq_t value_;
};

class big_float {
 public:
  explicit big_float(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~big_float() { mpfr_clear(value_); }
  big_float(const big_float&) = delete;
  big_float& operator=(const big_float&) = delete;
  mpfr_ptr get() { return value_; }
  [[nodiscard]] mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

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
