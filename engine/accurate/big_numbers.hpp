// Owners of GMP and MPFR values, each released by its destructor, so that no
// path (an early return, an exception) leaves one to clear by hand.
#pragma once

#include <gmp.h>
#include <mpfr.h>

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

}  // namespace quadrantial
