// 64-bit integers and binary exponents handed to GMP and MPFR, whose integer
// arguments are longs. Where a long has 32 bits (WebAssembly) a grand total,
// the product of a ratio's factors or a probability's binary exponent may not
// fit one; then an integer goes through a GMP or MPFR value of its own, and
// an exponent stays within the narrower range that MPFR has there. Where a
// long has 64 bits each helper is the one library call it always was.
//
// Defining QUADRANTIAL_NARROW_LONG takes a long to have 32 bits whatever it
// has, so that the host's tests run the narrow way; every source of one
// program must then be compiled with it.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "accurate/big_numbers.hpp"

namespace quadrantial {

#ifdef QUADRANTIAL_NARROW_LONG
inline constexpr bool NARROW_LONG = true;
#else
inline constexpr bool NARROW_LONG = sizeof(long) < sizeof(std::int64_t);
#endif

// A count, sum or factor (never negative) as the unsigned value the helpers take.
inline std::uint64_t unsigned_of(std::int64_t x) { return static_cast<std::uint64_t>(x); }

// The largest unsigned long and long, and MPFR's widest exponent range with
// a 32-bit long: +-(2^30 - 1).
inline constexpr std::uint64_t LARGEST_UNSIGNED_LONG = NARROW_LONG ? 0xffffffffU : ULONG_MAX;
inline constexpr std::int64_t LARGEST_LONG = NARROW_LONG ? 0x7fffffff : LONG_MAX;
inline constexpr std::int64_t NARROW_EXPONENT_LIMIT = (std::int64_t{1} << 30) - 1;

inline bool fits_unsigned_long(std::uint64_t x) { return x <= LARGEST_UNSIGNED_LONG; }
inline bool fits_long(std::int64_t x) { return x >= -LARGEST_LONG && x <= LARGEST_LONG; }

// ---------------------------------------------------------------------------
// GMP integers

inline void assign(mpz_ptr out, std::uint64_t x) {
  if (fits_unsigned_long(x)) {
    mpz_set_ui(out, static_cast<unsigned long>(x));
  } else {
    mpz_import(out, 1, 1, sizeof x, 0, 0, &x);
  }
}

// x *= k.
inline void multiply(mpz_ptr x, std::uint64_t k) {
  if (fits_unsigned_long(k)) {
    mpz_mul_ui(x, x, static_cast<unsigned long>(k));
    return;
  }
  big_integer factor;
  assign(factor.get(), k);
  mpz_mul(x, x, factor.get());
}

// x /= k, which divides x.
inline void divide_exactly(mpz_ptr x, std::uint64_t k) {
  if (fits_unsigned_long(k)) {
    mpz_divexact_ui(x, x, static_cast<unsigned long>(k));
    return;
  }
  big_integer divisor;
  assign(divisor.get(), k);
  mpz_divexact(x, x, divisor.get());
}

// out = C(n, k); the smaller of k and n - k must fit an unsigned long (it
// does for every table of 32-bit counts: below 2^32 - 1).
inline void binomial(mpz_ptr out, std::uint64_t n, std::uint64_t k) {
  if (fits_unsigned_long(n)) {
    mpz_bin_uiui(out, static_cast<unsigned long>(n), static_cast<unsigned long>(k));
    return;
  }
  if (k > n) {
    mpz_set_ui(out, 0);
    return;
  }
  big_integer top;
  assign(top.get(), n);
  mpz_bin_ui(out, top.get(), static_cast<unsigned long>(std::min(k, n - k)));
}

// ---------------------------------------------------------------------------
// MPFR floats

// The precision that holds every 64-bit integer exactly.
inline constexpr mpfr_prec_t INTEGER_PRECISION = 64;

// out = x, exactly where out has at least INTEGER_PRECISION bits.
inline void assign(mpfr_ptr out, std::uint64_t x) {
  if (fits_unsigned_long(x)) {
    mpfr_set_ui(out, static_cast<unsigned long>(x), MPFR_RNDN);
    return;
  }
  mpfr_set_ui(out, static_cast<unsigned long>(x >> 32), MPFR_RNDN);
  mpfr_mul_2ui(out, out, 32, MPFR_RNDN);
  mpfr_add_ui(out, out, static_cast<unsigned long>(x & 0xffffffffU), MPFR_RNDN);
}

inline void assign_signed(mpfr_ptr out, std::int64_t x) {
  const std::uint64_t magnitude =
      x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
  assign(out, magnitude);
  if (x < 0) {
    mpfr_neg(out, out, MPFR_RNDN);
  }
}

// x *= k and x /= k, each rounded once in the direction rnd.
inline void multiply(mpfr_ptr x, std::uint64_t k, mpfr_rnd_t rnd) {
  if (fits_unsigned_long(k)) {
    mpfr_mul_ui(x, x, static_cast<unsigned long>(k), rnd);
    return;
  }
  big_float factor(INTEGER_PRECISION);
  assign(factor.get(), k);
  mpfr_mul(x, x, factor.get(), rnd);
}

inline void multiply_signed(mpfr_ptr x, std::int64_t k, mpfr_rnd_t rnd) {
  if (fits_long(k)) {
    mpfr_mul_si(x, x, static_cast<long>(k), rnd);
    return;
  }
  big_float factor(INTEGER_PRECISION);
  assign_signed(factor.get(), k);
  mpfr_mul(x, x, factor.get(), rnd);
}

inline void divide(mpfr_ptr x, std::uint64_t k, mpfr_rnd_t rnd) {
  if (fits_unsigned_long(k)) {
    mpfr_div_ui(x, x, static_cast<unsigned long>(k), rnd);
    return;
  }
  big_float divisor(INTEGER_PRECISION);
  assign(divisor.get(), k);
  mpfr_div(x, x, divisor.get(), rnd);
}

// MPFR's widest exponent range.
inline mpfr_exp_t lowest_exponent() {
  const mpfr_exp_t lowest = mpfr_get_emin_min();
  return NARROW_LONG ? std::max<mpfr_exp_t>(lowest, -NARROW_EXPONENT_LIMIT) : lowest;
}
inline mpfr_exp_t highest_exponent() {
  const mpfr_exp_t highest = mpfr_get_emax_max();
  return NARROW_LONG ? std::min<mpfr_exp_t>(highest, NARROW_EXPONENT_LIMIT) : highest;
}

// The widest exponent range MPFR allows, for this thread while one lives: the
// probabilities reach 2^-(2^35), beyond the default range (and, with a 32-bit
// long, beyond the widest: see binary_scale in refinement.cpp).
class widest_exponent_range {
 public:
  widest_exponent_range() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(lowest_exponent());
    mpfr_set_emax(highest_exponent());
  }
  ~widest_exponent_range() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  widest_exponent_range(const widest_exponent_range&) = delete;
  widest_exponent_range& operator=(const widest_exponent_range&) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// Whether x * 2^scale (x a regular number) lies inside that range, where
// multiplying by the power is exact.
inline bool scale_within_range(mpfr_srcptr x, std::int64_t scale) {
  const std::int64_t exponent = mpfr_get_exp(x);
  return fits_long(scale) && exponent + scale > lowest_exponent() &&
         exponent + scale < highest_exponent();
}

}  // namespace quadrantial
