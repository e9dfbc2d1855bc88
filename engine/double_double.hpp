// Double-double arithmetic: a value held as the unevaluated sum hi + lo of
// two doubles with |lo| <= ulp(hi) / 2, about 106 significant bits.
//
// The error-free transformations (two_sum, two_product) are exact in
// round-to-nearest double arithmetic without fused multiply-adds, which the
// build forbids contracting; every build gives the same bits. The operations
// follow the accurate forms of Joldes, Muller and Popescu ("Tight and
// rigorous error bounds for basic building blocks of double-word
// arithmetic", 2017): relative errors below 3 u^2 for +, below 7 u^2 for *,
// below 15 u^2 for /, with u = 2^-53.
#pragma once

#include <cmath>
#include <cstdint>

namespace quadrantial {

struct double_double {
  double hi = 0.0;
  double lo = 0.0;
};

// s + e == a + b exactly.
constexpr double_double two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// s + e == a + b exactly, given |a| >= |b| or a == 0.
constexpr double_double fast_two_sum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// Dekker's splitting: a == high + low, each with at most 26 significant bits.
constexpr double_double split(double a) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double t = splitter * a;
  const double high = t - (t - a);
  return {high, a - high};
}

// p + e == a * b exactly (no overflow assumed).
constexpr double_double two_product(double a, double b) {
  const double p = a * b;
  const double_double x = split(a);
  const double_double y = split(b);
  const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, e};
}

// The same pair from one fused multiply-add: the rounding error of a * b is
// itself a double whenever two_product's is exact (no overflow, and a * b
// at least 2^-969 in magnitude or 0, so that the error is not subnormal), so
// the two give the same bits there. One instruction where the processor has
// it (in code compiled for it), a correct library call elsewhere.
inline double_double fused_two_product(double a, double b) {
  const double p = a * b;
  return {p, __builtin_fma(a, b, -p)};
}

// How code that can take either forms its exact products: automatically, by
// fused multiply-adds where the processor has them, or always by the
// portable splitting. The bits are the same; the choice is speed, and a
// test that shows the bits agree.
enum class product_arithmetic { automatic, portable };

// The exact pair of a product, from fused_two_product where Fused, else
// from two_product.
template <bool Fused>
double_double exact_product(double a, double b) {
  if constexpr (Fused) {
    return fused_two_product(a, b);
  } else {
    return two_product(a, b);
  }
}

inline double_double operator+(double_double x, double_double y) {
  const double_double s = two_sum(x.hi, y.hi);
  const double_double t = two_sum(x.lo, y.lo);
  const double_double u = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(u.hi, t.lo + u.lo);
}

inline double_double operator-(double_double x) { return {-x.hi, -x.lo}; }
inline double_double operator-(double_double x, double_double y) { return x + (-y); }

constexpr double_double operator+(double_double x, double y) {
  const double_double s = two_sum(x.hi, y);
  return fast_two_sum(s.hi, x.lo + s.lo);
}

// x / y for exact doubles x, y > 0, within 1.01 u^2: the remainder x - q y
// of q = x / y rounded is a double and comes out exactly (two_product's
// high part lies within a factor 2 of x; or one fused multiply-add), so
// only its quotient rounds. The same bits either way.
template <bool Fused>
double_double quotient_of_doubles(double x, double y) {
  const double q = x / y;
  double remainder = 0.0;
  if constexpr (Fused) {
    remainder = __builtin_fma(-q, y, x);
  } else {
    const double_double p = two_product(q, y);
    remainder = (x - p.hi) - p.lo;
  }
  return fast_two_sum(q, remainder / y);
}

// The products below, with either way of forming their exact parts.
template <bool Fused>
double_double multiply(double_double x, double y) {
  const double_double p = exact_product<Fused>(x.hi, y);
  return fast_two_sum(p.hi, x.lo * y + p.lo);
}

template <bool Fused>
double_double multiply(double_double x, double_double y) {
  const double_double p = exact_product<Fused>(x.hi, y.hi);
  const double t = x.hi * y.lo + x.lo * y.hi;
  return fast_two_sum(p.hi, p.lo + t);
}

inline double_double operator*(double_double x, double y) { return multiply<false>(x, y); }
inline double_double operator*(double_double x, double_double y) { return multiply<false>(x, y); }

template <bool Fused>
double_double divide(double_double x, double_double y) {
  const double q = x.hi / y.hi;
  const double_double r = x - multiply<Fused>(y, q);
  const double q2 = r.hi / y.hi;
  const double_double s = fast_two_sum(q, q2);
  const double_double r2 = r - multiply<Fused>(y, q2);
  return s + r2.hi / y.hi;
}

inline double_double operator/(double_double x, double_double y) { return divide<false>(x, y); }

// The exact value of a 64-bit integer as a double-double.
inline double_double from_integer(std::int64_t k) {
  const auto high = static_cast<double>(k);
  const std::int64_t rest = k - static_cast<std::int64_t>(high);
  return fast_two_sum(high, static_cast<double>(rest));
}

inline bool operator<(double_double x, double_double y) {
  return x.hi < y.hi || (x.hi == y.hi && x.lo < y.lo);
}

inline double to_double(double_double x) { return x.hi + x.lo; }

// ln 2 to about 107 bits: hi is ln 2 rounded to 53 bits, lo the rest rounded.
inline constexpr double_double LN_TWO{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// ln x for a positive double-double, to about 2^-53 absolute.
inline double_double log_of(double_double x) {
  int e = 0;
  const double m = std::frexp(x.hi, &e);  // x.hi = m 2^e, also for subnormals
  const double_double lm = two_sum(std::log(m), x.lo / x.hi);
  return lm + two_product(static_cast<double>(e), LN_TWO.hi) + static_cast<double>(e) * LN_TWO.lo;
}

}  // namespace quadrantial
