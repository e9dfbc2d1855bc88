#include "accurate/log_factorial.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "prime_tables.hpp"

namespace quadrantial {

namespace {

double_double pair_of(const double_pair& p) { return {p.hi, p.lo}; }

const double_double LOG_TWO = pair_of(log_constant_table[0]);
const double_double HALF_LOG_TWO_PI = pair_of(log_constant_table[1]);
constexpr std::int32_t CENTER_STEPS = LOG_CENTER_COUNT - 1;
constexpr double_double ONE_THIRD{0x1.5555555555555p-2, 0x1.5555555555555p-56};

// x / y as a double-double, within 4 u^2 of the quotient, for a double x
// and a double-double y: q = x / y.hi rounded, then the rest (x - q y) / y.hi,
// whose numerator two_product makes exact up to the term q y.lo. Two
// divisions, where the general double-double quotient takes three and more.
double_double quotient_of(double x, double_double y) {
  const double q = x / y.hi;
  const double_double p = two_product(q, y.hi);
  const double rest = ((x - p.hi) - p.lo) - q * y.lo;
  return fast_two_sum(q, rest / y.hi);
}

// A sum of double-doubles: the leading parts added exactly (two_sum), their
// rounding errors and the trailing parts gathered in one double. The gathered
// part stays within a few u of the largest term, so its own roundings stay
// within a few u^2 of it (for nine terms below 2^38, below 2^-62): as
// accurate as a chain of double-double additions, at a third of its cost.
class log_sum {
 public:
  void add(double_double x) {
    const double_double t = two_sum(s_, x.hi);
    s_ = t.hi;
    c_ += t.lo + x.lo;
  }
  void subtract(double_double x) { add({-x.hi, -x.lo}); }
  [[nodiscard]] double_double value() const { return two_sum(s_, c_); }

 private:
  double s_ = 0.0;
  double c_ = 0.0;
};

// ln k for 1 <= k < 2^53. With k = m 2^e, m in [1, 2), and c the tabulated
// center 1 + j / 128 nearest to m, ln k = e ln 2 + ln c + 2 atanh(u) with
// u = (m - c) / (m + c), |u| < 2^-9. m - c is exact (Sterbenz); the atanh
// series needs its first two terms in double-double, and the rest (below
// 2^-46 of u) in double, to keep the relative error near 2^-104.
double_double log_of_integer(std::int64_t k) {
  // m and e from the bits of the (exact, normal) double k.
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(k));
  const auto e = static_cast<std::int64_t>(bits >> 52U) - 1023;
  const double m = std::bit_cast<double>((bits & 0x000fffffffffffffU) | 0x3ff0000000000000U);
  // The nearest center ((m - 1) 128 is exact); at a tie, either is as near.
  const double steps = (m - 1.0) * CENTER_STEPS;
  auto j = static_cast<std::int32_t>(steps);
  if (steps - j >= 0.5) {
    ++j;
  }
  const double center = 1.0 + static_cast<double>(j) / CENTER_STEPS;
  const double_double u = quotient_of(m - center, two_sum(m, center));
  const double_double u2 = u * u;
  const double_double u3_third = (u * u2) * ONE_THIRD;
  const double v = u2.hi;
  const double rest = u.hi * v * v * (1.0 / 5 + v * (1.0 / 7 + v * (1.0 / 9)));
  const double_double atanh_u = (u + u3_third) + rest;
  const double_double binary =
      two_product(static_cast<double>(e), LOG_TWO.hi) + static_cast<double>(e) * LOG_TWO.lo;
  log_sum sum;
  sum.add(binary);
  sum.add(pair_of(log_center_table[j]));
  sum.add(atanh_u);
  sum.add(atanh_u);
  return sum.value();
}

// Stirling's series for k >= LOG_FACTORIAL_TABLE_SIZE: ln k! = (k + 1/2) ln k
// - k + ln(2 pi) / 2 + 1/(12 k) - 1/(360 k^3) + 1/(1260 k^5) - ...; the first
// omitted term, 1/(1680 k^7), is below 2^-102, and the series' error is
// smaller than it.
double_double stirling_log_factorial(std::int64_t k) {
  const auto x = static_cast<double>(k);
  const double inverse_square = 1.0 / (x * x);
  const double later = -(1.0 / (360.0 * x * x * x)) * (1.0 - inverse_square * (360.0 / 1260.0));
  log_sum sum;
  sum.add(log_of_integer(k) * (x + 0.5));
  sum.subtract(from_integer(k));
  sum.add(HALF_LOG_TWO_PI);
  sum.add(quotient_of(1.0, {12.0 * x, 0.0}));
  sum.add({later, 0.0});
  return sum.value();
}

// Two terms of Stirling's series in doubles, for k >= LOG_FACTORIAL_TABLE_SIZE
// (x = k). The omitted terms are below 1/(360 x^3) < 2^-47. With ln x from
// the library within one ulp (2u relative), (x + 1/2) ln x is within 3u of
// its value V; subtracting x, adding ln(2 pi) / 2 and 1/(12 x) round three
// more times, each within u of a partial result below V: 6u V + 2^-47 in all,
// below the stated 8u (k + 1) ln(k + 1) + 2^-46.
double fast_stirling_log_factorial(std::int64_t k) {
  const auto x = static_cast<double>(k);
  return (((x + 0.5) * std::log(x) - x) + HALF_LOG_TWO_PI.hi) + 1.0 / (12.0 * x);
}

}  // namespace

double fast_log_factorial(std::int64_t k) {
  if (k < LOG_FACTORIAL_TABLE_SIZE) {
    // The tabulated value's leading part: within u of ln k!.
    return log_factorial_table[k < 0 ? 0 : k].hi;
  }
  return fast_stirling_log_factorial(k);
}

double fast_log_factorial_error(std::int64_t k) {
  const auto x = static_cast<double>(k) + 1.0;
  return 0x1p-50 * x * std::log(x) + 0x1p-46;
}

double fast_log_probability_constant(const table_family& f) {
  return ((fast_log_factorial(f.r1) + fast_log_factorial(f.n - f.r1)) +
          (fast_log_factorial(f.c1) + fast_log_factorial(f.n - f.c1))) -
         fast_log_factorial(f.n);
}

double fast_log_probability(const table_family& f, std::int64_t i, double constant) {
  const table_cells t = cells_of(f, i);
  return constant - ((fast_log_factorial(t.a) + fast_log_factorial(t.b)) +
                     (fast_log_factorial(t.c) + fast_log_factorial(t.d)));
}

// Nine terms, each below V = ln n! in magnitude and within
// fast_log_factorial_error(n) of its value; eight roundings of partial sums,
// each below 4V, within u of them: 9 e(n) + 32 u V, and ln n! <= (n + 1)
// ln(n + 1), so 16 e(n) bounds it all. e(n) is taken with ln(n + 1) bounded
// by (binary exponent + 1) ln 2, which spares a logarithm.
double fast_log_probability_error(const table_family& f) {
  const auto x = static_cast<double>(f.n) + 1.0;
  // x < 2^exponent, from the bits of the normal double x >= 1.
  const auto exponent = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(x) >> 52U) - 1022;
  const double log_bound = static_cast<double>(exponent) * 0.6931471805599454;
  return 16.0 * (0x1p-50 * x * log_bound + 0x1p-46);
}

double_double log_factorial(std::int64_t k) {
  if (k < LOG_FACTORIAL_TABLE_SIZE) {
    return pair_of(log_factorial_table[k < 0 ? 0 : k]);
  }
  return stirling_log_factorial(k);
}

double_double log_probability_constant(const table_family& f) {
  log_sum sum;
  sum.add(log_factorial(f.r1));
  sum.add(log_factorial(f.n - f.r1));
  sum.add(log_factorial(f.c1));
  sum.add(log_factorial(f.n - f.c1));
  sum.subtract(log_factorial(f.n));
  return sum.value();
}

double_double log_probability(const table_family& f, std::int64_t i, double_double constant) {
  const table_cells t = cells_of(f, i);
  log_sum sum;
  sum.add(constant);
  sum.subtract(log_factorial(t.a));
  sum.subtract(log_factorial(t.b));
  sum.subtract(log_factorial(t.c));
  sum.subtract(log_factorial(t.d));
  return sum.value();
}

double_double log_probability(const table_family& f, std::int64_t i) {
  return log_probability(f, i, log_probability_constant(f));
}

}  // namespace quadrantial
