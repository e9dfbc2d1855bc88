#include "accurate/log_factorial.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "accurate/tabulated_log_factorials.hpp"
#include "prime_tables.hpp"
#include "processor_features.hpp"

namespace quadrantial {

namespace {

double_double pair_of(const double_pair& p) { return {p.hi, p.lo}; }

const double_double LOG_TWO = pair_of(log_constant_table[0]);
const double_double HALF_LOG_TWO_PI = pair_of(log_constant_table[1]);
constexpr std::int32_t CENTER_STEPS = LOG_CENTER_COUNT - 1;

// e ln 2 for the binary exponents 0 <= e < 53 of an integer's double, each
// as exact a product as two_product makes it.
const std::array<double_double, 53> MULTIPLES_OF_LOG_TWO = [] {
  std::array<double_double, 53> multiples{};
  for (std::size_t e = 0; e < multiples.size(); ++e) {
    const auto x = static_cast<double>(e);
    multiples[e] = two_product(x, LOG_TWO.hi) + x * LOG_TWO.lo;
  }
  return multiples;
}();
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

// x / y as a double-double, within 8 u^2 of the quotient, for doubles x and
// y with one division: r = 1 / y rounded, q = x r, then the remainder x - q y
// (exact from two_product up to one rounding of at most u^2 x) times r.
template <bool Fused>
double_double ratio_of(double x, double y) {
  const double r = 1.0 / y;
  const double q = x * r;
  const double_double p = exact_product<Fused>(q, y);
  return fast_two_sum(q, ((x - p.hi) - p.lo) * r);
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

// ln k for 1 <= k < 2^52. With k = m 2^e, m in [1, 2), and c the tabulated
// center 1 + j / 128 nearest to m, ln k = e ln 2 + ln c + 2 atanh(u) with
// u = (m - c) / (m + c), |u| < 2^-9. m - c is exact (Sterbenz), and so is
// m + c (both are multiples of 2^-51 below 4, as k < 2^52); the atanh
// series needs its first two terms in double-double, and the rest (below
// 2^-46 of u) in double, to keep the relative error near 2^-104.
template <bool Fused>
double_double log_of_integer(std::int64_t k) {
  // m and e from the bits of the (exact, normal) double k.
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(k));
  const auto e = static_cast<std::int64_t>(bits >> 52U) - 1023;
  const double m = std::bit_cast<double>((bits & 0x000fffffffffffffU) | 0x3ff0000000000000U);
  // The nearest center, from the leading seven bits of m - 1 rounded by the
  // eighth; at a tie, either is as near.
  static_assert(CENTER_STEPS == 128);
  const auto j = static_cast<std::int32_t>(((bits & 0x000fffffffffffffU) + (1ULL << 44U)) >> 45U);
  const double center = 1.0 + static_cast<double>(j) / CENTER_STEPS;
  const double_double u = ratio_of<Fused>(m - center, m + center);
  // u^3 / 3 as (u / 3) u^2, its two products side by side.
  const double_double u2 = multiply<Fused>(u, u);
  const double_double u3_third = multiply<Fused>(multiply<Fused>(u, ONE_THIRD), u2);
  const double v = u2.hi;
  const double rest = u.hi * v * v * (1.0 / 5 + v * (1.0 / 7 + v * (1.0 / 9)));
  const double_double atanh_u = (u + u3_third) + rest;
  log_sum sum;
  sum.add(MULTIPLES_OF_LOG_TWO[static_cast<std::size_t>(e)]);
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
  sum.add(log_of_integer<false>(k) * (x + 0.5));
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

// The Stirling tail 1/(12 x) - 1/(360 x^3) + 1/(1260 x^5) for x = k >= 8192,
// in doubles: below 2^-16.5, within 4u of it (2^-68.5); the first omitted
// term, 1/(1680 x^7), is below 2^-102.
double stirling_tail(double x) {
  const double inverse = 1.0 / x;
  const double inverse_square = inverse * inverse;
  return inverse * (1.0 / 12 - inverse_square * (1.0 / 360 - inverse_square * (1.0 / 1260)));
}

// A signed sum of ln k! for the nine terms of ln P, 0 <= k < 2^35, to an
// absolute error rather than log_factorial's relative one. Below
// TABULATED_LOG_FACTORIALS each term is looked up: the generated table, then
// log_factorial's own values, within 2^-96 relative and so within 2^-75
// absolute (ln k! < 2^21 there). Above it each term is Stirling's series,
// (k + 1/2) ln k - k + ln(2 pi) / 2 + tail,
// of which only the first part is a double-double product: the -k parts add
// up exactly as integers, the ln(2 pi) / 2 parts are counted and added once,
// and the tails (each within 2^-68.5, below 2^-16.5) add up in one double,
// within 2^-63 for nine terms. The products and the table's values go into
// a log_sum. Its partial sums stay below two ln n! < 2^41, so its gathered
// part stays below 2^-8 and each of its roundings within 2^-62. With the
// logarithm within 2^-103 relative (2^-98.5 absolute below 2^35), each
// product is within 2^-63. For ln P (five terms in the constant, four more
// in the table's sum, each sum with about ten roundings of the gathered
// part) that is below 2^-57 in all.
template <bool Fused>
class log_factorial_sum {
 public:
  void add(std::int64_t k) { add_term(k, 1); }
  void subtract(std::int64_t k) { add_term(k, -1); }
  void add(double_double x) { sum_.add(x); }

  [[nodiscard]] double_double value() const {
    // With every term from the table the series' parts are exact zeros,
    // which change no bit of the sum: a small table's logarithm skips them.
    if (tabulated_only_) {
      return sum_.value();
    }
    log_sum total = sum_;
    total.add(from_integer(linear_));
    total.add(multiply<Fused>(HALF_LOG_TWO_PI, static_cast<double>(series_count_)));
    total.add({tail_, 0.0});
    return total.value();
  }

 private:
  void add_term(std::int64_t k, int sign) {
    if (k < TABULATED_LOG_FACTORIALS) {
      const double_double value = tabulated_log_factorial(k);
      sum_.add(sign > 0 ? value : -value);
      return;
    }
    tabulated_only_ = false;
    const auto x = static_cast<double>(k);
    const double_double leading =
        multiply<Fused>(log_of_integer<Fused>(k), sign > 0 ? x + 0.5 : -(x + 0.5));
    sum_.add(leading);
    linear_ -= sign * k;
    series_count_ += sign;
    tail_ += sign > 0 ? stirling_tail(x) : -stirling_tail(x);
  }

  log_sum sum_;
  std::int64_t linear_ = 0;
  int series_count_ = 0;
  double tail_ = 0.0;
  bool tabulated_only_ = true;
};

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

namespace {

template <bool Fused>
double_double log_probability_constant_by(const table_family& f) {
  log_factorial_sum<Fused> sum;
  sum.add(f.r1);
  sum.add(f.n - f.r1);
  sum.add(f.c1);
  sum.add(f.n - f.c1);
  sum.subtract(f.n);
  return sum.value();
}

template <bool Fused>
double_double log_probability_by(const table_family& f, std::int64_t i, double_double constant) {
  const table_cells t = cells_of(f, i);
  log_factorial_sum<Fused> sum;
  sum.add(constant);
  sum.subtract(t.a);
  sum.subtract(t.b);
  sum.subtract(t.c);
  sum.subtract(t.d);
  return sum.value();
}

#ifdef QUADRANTIAL_TARGETS_FMA
// Compiled for processors with fused multiply-adds, every call inlined so
// that the fused products are single instructions; called only where the
// processor has them.
[[gnu::target("fma"), gnu::flatten]] double_double fused_log_probability_constant(
    const table_family& f) {
  return log_probability_constant_by<true>(f);
}
[[gnu::target("fma"), gnu::flatten]] double_double fused_log_probability(const table_family& f,
                                                                         std::int64_t i,
                                                                         double_double constant) {
  return log_probability_by<true>(f, i, constant);
}

// Fused products pay only where some count is beyond the lookups (and only
// there is the processor asked).
bool takes_fused_products(const table_family& f, product_arithmetic products) {
  return products == product_arithmetic::automatic && f.n >= TABULATED_LOG_FACTORIALS &&
         processor_has_fma();
}
#endif

}  // namespace

double_double log_probability_constant(const table_family& f, product_arithmetic products) {
#ifdef QUADRANTIAL_TARGETS_FMA
  if (takes_fused_products(f, products)) {
    return fused_log_probability_constant(f);
  }
#endif
  (void)products;
  return log_probability_constant_by<false>(f);
}

double_double log_probability(const table_family& f, std::int64_t i, double_double constant,
                              product_arithmetic products) {
#ifdef QUADRANTIAL_TARGETS_FMA
  if (takes_fused_products(f, products)) {
    return fused_log_probability(f, i, constant);
  }
#endif
  (void)products;
  return log_probability_by<false>(f, i, constant);
}

double_double log_probability(const table_family& f, std::int64_t i) {
  return log_probability(f, i, log_probability_constant(f));
}

}  // namespace quadrantial
