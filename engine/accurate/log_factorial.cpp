#include "accurate/log_factorial.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "accurate/tabulated_log_factorials.hpp"
#include "prime_tables.hpp"
#include "processor_features.hpp"

#ifdef QUADRANTIAL_TARGETS_FMA
#include <immintrin.h>
#endif

namespace quadrantial {

namespace {

double_double pair_of(const double_pair& p) { return {p.hi, p.lo}; }

// ln(2 pi) / 2 to about 107 bits, read where it is used: a namespace-scope
// copy would be formed before main, and not yet for a caller's own static
// initialisation.
double_double half_log_two_pi() { return pair_of(log_constant_table[1]); }
constexpr std::int32_t CENTER_STEPS = LOG_CENTER_COUNT - 1;

// e ln 2 for the binary exponents 0 <= e < 53 of an integer's double, each
// as exact a product as two_product makes it; formed by the compiler, with
// the doubles' own rounding, so that no run forms it and every caller, in
// static initialisation too, finds it.
constexpr std::array<double_double, 53> MULTIPLES_OF_LOG_TWO = [] {
  std::array<double_double, 53> multiples{};
  for (std::size_t e = 0; e < multiples.size(); ++e) {
    const auto x = static_cast<double>(e);
    multiples[e] = two_product(x, LN_TWO.hi) + x * LN_TWO.lo;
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
  sum.add(half_log_two_pi());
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
  return (((x + 0.5) * std::log(x) - x) + half_log_two_pi().hi) + 1.0 / (12.0 * x);
}

// The Stirling tail 1/(12 x) - 1/(360 x^3) + 1/(1260 x^5) for x = k >= 8192,
// in doubles: below 2^-16.5, within 4u of it (2^-68.5); the first omitted
// term, 1/(1680 x^7), is below 2^-102.
double stirling_tail(double x) {
  const double inverse = 1.0 / x;
  const double inverse_square = inverse * inverse;
  return inverse * (1.0 / 12 - inverse_square * (1.0 / 360 - inverse_square * (1.0 / 1260)));
}

// x - q y, exactly rounded, for q = x / y rounded to within a few u (so
// that q y lies within a factor 2 of x): one fused multiply-add, or the
// exact product by two_product, from which x - p.hi is exact (Sterbenz) and
// only the subtraction of p.lo rounds. The same bits either way.
template <bool Fused>
double remainder_of(double x, double y, double q) {
  if constexpr (Fused) {
    return __builtin_fma(-q, y, x);
  } else {
    const double_double p = two_product(q, y);
    return (x - p.hi) - p.lo;
  }
}

constexpr double_double TWO_THIRDS{0x1.5555555555555p-1, 0x1.5555555555555p-55};

// The leading part L = (k + 1/2) ln k of Stirling's series for one argument
// k >= LOG_FACTORIAL_TABLE_SIZE and its tail; or, for an argument below
// TABULATED_LOG_FACTORIALS, the lookup's ln k! and a zero tail.
struct series_term {
  double_double leading;
  double tail;
};

// L with h = k + 1/2, k = m 2^e, c the center nearest to m (as in
// log_of_integer) and u = (m - c) / (m + c), |u| <= 2^-9:
//   L = h (e ln 2 + ln c) + 2uh + h (2u^3/3 + 2u^5/5 + 2u^7/7 + 2u^9/9),
// the next term below 2^-101.5 h. The three parts are products by h with
// exact leading parts, none waiting on another: h (e ln 2 + ln c) from the
// tables, 2qh from u's leading part q, and the odd powers from q^3 and q^5
// as exact products. For 8192 <= k < 2^35 (h < 2^35), absolute errors:
// - e ln 2 + ln c is within 2^-99.4 (the multiple's product by ln 2's
//   trailing part and its sum, two roundings of the trailing parts' sum):
//   2^-64.4 times h;
// - u = q + u_lo is within 2^-112 (q = d r with r = 1 / s rounded, u_lo
//   the remainder d - q s, exactly rounded, times r): 2^-76 times 2h;
// - the odd powers drop parts below 2^-104 of u^3 and u^5; the quintic's
//   factor 2/5 + ... (within 1.6 u), its product and one sum round within
//   3.6 u of a value below 2^-46.3: 2^-97.45, 2^-62.45 times h; the
//   omitted term, 2^-66.5;
// - the trailing parts (below 2^-11.8 together, all but 2^-25 of it from
//   the first part's trailing parts and the first two sums) add up within
//   2^-63.
// In all within 2^-61.4 of L, normalised as a double-double.
template <bool Fused>
series_term series_term_of(std::int64_t k) {
  const auto x = static_cast<double>(k);
  const double h = x + 0.5;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto e = static_cast<std::size_t>((bits >> 52U) - 1023U);
  const std::uint64_t fraction = bits & 0x000fffffffffffffU;
  const double m = std::bit_cast<double>(fraction | 0x3ff0000000000000U);
  static_assert(CENTER_STEPS == 128);
  const std::uint64_t j = (fraction + (1ULL << 44U)) >> 45U;
  // 1 + j / 128: the fraction j 2^45 (and 2 for j = 128, by the carry).
  const double center = std::bit_cast<double>(0x3ff0000000000000U + (j << 45U));
  const double_double multiple = MULTIPLES_OF_LOG_TWO[e];
  const double_double log_center = pair_of(log_center_table[static_cast<std::size_t>(j)]);
  const double_double base = two_sum(multiple.hi, log_center.hi);
  const double base_rest = base.lo + (multiple.lo + log_center.lo);
  const double_double base_h = exact_product<Fused>(base.hi, h);
  // u, from one division.
  const double d = m - center;
  const double s = m + center;
  const double r = 1.0 / s;
  const double q = d * r;
  const double u_lo = remainder_of<Fused>(d, s, q) * r;
  // q^2, q^3 and q^5 as exact products and their rests.
  const double_double q2 = exact_product<Fused>(q, q);
  const double_double q3 = exact_product<Fused>(q2.hi, q);
  const double q3_rest = q3.lo + q2.lo * q;
  const double_double q5 = exact_product<Fused>(q3.hi, q2.hi);
  const double q5_rest = q5.lo + (q3_rest * q2.hi + q3.hi * q2.lo);
  const double_double cubic = exact_product<Fused>(TWO_THIRDS.hi, q3.hi);
  const double cubic_rest =
      cubic.lo + (TWO_THIRDS.hi * (q3_rest + 3.0 * q2.hi * u_lo) + TWO_THIRDS.lo * q3.hi);
  const double later = 2.0 / 5 + q2.hi * (2.0 / 7 + q2.hi * (2.0 / 9));
  const double higher =
      q5.hi * later + (cubic_rest + (q5_rest * later + 2.0 * (q2.hi * q2.hi) * u_lo));
  // |higher| < 2^-17 |cubic.hi|: fast_two_sum is exact.
  const double_double odd = fast_two_sum(cubic.hi, higher);
  const double_double linear_h = exact_product<Fused>(2.0 * q, h);
  const double_double odd_h = exact_product<Fused>(odd.hi, h);
  // |base_h| >= 2^3 h > |linear_h| > |odd_h|: fast_two_sum is exact.
  const double_double first = fast_two_sum(base_h.hi, linear_h.hi);
  const double_double second = fast_two_sum(first.hi, odd_h.hi);
  const double trailing = ((base_rest * h + base_h.lo) + (first.lo + second.lo)) +
                          ((linear_h.lo + odd_h.lo) + (2.0 * u_lo + odd.lo) * h);
  return {fast_two_sum(second.hi, trailing), stirling_tail(x)};
}

// How the terms of ln P are formed: one by one with the portable splitting
// or with fused multiply-adds, or four at a time in the lanes of AVX2
// registers with fused multiply-adds. The same bits each way.
enum class term_arithmetic { portable, fused, lanes };

using four_arguments = std::array<std::int64_t, 4>;

// The terms of four arguments (series_term's parts, lane by lane).
struct four_terms {
  alignas(32) std::array<double, 4> hi;
  alignas(32) std::array<double, 4> lo;
  alignas(32) std::array<double, 4> tail;
};

#ifdef QUADRANTIAL_TARGETS_FMA
// The operations of series_term_of<true>, each in the same order on four
// lanes at once (remainder_of as its fused multiply-add): a lane rounds as
// the scalar code does, so it gives the same bits. Only code compiled for
// AVX2 and FMA calls these.
namespace lanes {

struct pair {
  __m256d hi;
  __m256d lo;
};

[[gnu::target("avx2,fma")]] inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
[[gnu::target("avx2,fma")]] inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
[[gnu::target("avx2,fma")]] inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
[[gnu::target("avx2,fma")]] inline __m256d all(double x) { return _mm256_set1_pd(x); }

[[gnu::target("avx2,fma")]] inline pair two_sum(__m256d a, __m256d b) {
  const __m256d s = add(a, b);
  const __m256d bb = sub(s, a);
  return {s, add(sub(a, sub(s, bb)), sub(b, bb))};
}

[[gnu::target("avx2,fma")]] inline pair fast_two_sum(__m256d a, __m256d b) {
  const __m256d s = add(a, b);
  return {s, sub(b, sub(s, a))};
}

[[gnu::target("avx2,fma")]] inline pair exact_product(__m256d a, __m256d b) {
  const __m256d p = mul(a, b);
  return {p, _mm256_fmsub_pd(a, b, p)};
}

// Entries index[lane] of a table of pairs: four loads of a pair each,
// transposed, which take less time than two gathers.
[[gnu::target("avx2,fma")]] inline pair pairs_at(const double* pairs, __m256i index) {
  alignas(32) std::array<std::int64_t, 4> at{};
  _mm256_store_si256(reinterpret_cast<__m256i*>(at.data()), _mm256_slli_epi64(index, 1));
  const __m128d p0 = _mm_loadu_pd(pairs + at[0]);
  const __m128d p1 = _mm_loadu_pd(pairs + at[1]);
  const __m128d p2 = _mm_loadu_pd(pairs + at[2]);
  const __m128d p3 = _mm_loadu_pd(pairs + at[3]);
  const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(p0), p2, 1);
  const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(p1), p3, 1);
  return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}

[[gnu::target("avx2,fma")]] inline __m256d stirling_tails(__m256d x) {
  const __m256d inverse = _mm256_div_pd(all(1.0), x);
  const __m256d inverse_square = mul(inverse, inverse);
  return mul(inverse,
             sub(all(1.0 / 12),
                 mul(inverse_square, sub(all(1.0 / 360), mul(inverse_square, all(1.0 / 1260))))));
}

// series_term_of<true> of four arguments k < 2^35, each taken as at least
// TABULATED_LOG_FACTORIALS (the lanes below it are the lookups' to fill).
[[gnu::target("avx2,fma")]] inline four_terms series_terms_of(const four_arguments& ks) {
  const __m256i arguments = _mm256_set_epi64x(ks[3], ks[2], ks[1], ks[0]);
  const __m256i least = _mm256_set1_epi64x(TABULATED_LOG_FACTORIALS);
  const __m256i series_arguments =
      _mm256_blendv_epi8(arguments, least, _mm256_cmpgt_epi64(least, arguments));
  // The exact double of each argument (below 2^52) from its bits beside 2^52's.
  const __m256d two_52 = all(0x1p52);
  const __m256d x = sub(
      _mm256_castsi256_pd(_mm256_or_si256(series_arguments, _mm256_castpd_si256(two_52))), two_52);
  const __m256d h = add(x, all(0.5));
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i e = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(1023));
  const __m256i fraction = _mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffLL));
  const __m256i one = _mm256_set1_epi64x(0x3ff0000000000000LL);
  const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(fraction, one));
  const __m256i j =
      _mm256_srli_epi64(_mm256_add_epi64(fraction, _mm256_set1_epi64x(1LL << 44)), 45);
  const __m256d center = _mm256_castsi256_pd(_mm256_add_epi64(one, _mm256_slli_epi64(j, 45)));
  const pair multiple = pairs_at(&MULTIPLES_OF_LOG_TWO[0].hi, e);
  const pair log_center = pairs_at(&log_center_table[0].hi, j);
  const pair base = two_sum(multiple.hi, log_center.hi);
  const __m256d base_rest = add(base.lo, add(multiple.lo, log_center.lo));
  const pair base_h = exact_product(base.hi, h);
  const __m256d d = sub(m, center);
  const __m256d s = add(m, center);
  const __m256d r = _mm256_div_pd(all(1.0), s);
  const __m256d q = mul(d, r);
  const __m256d u_lo = mul(_mm256_fnmadd_pd(q, s, d), r);
  const pair q2 = exact_product(q, q);
  const pair q3 = exact_product(q2.hi, q);
  const __m256d q3_rest = add(q3.lo, mul(q2.lo, q));
  const pair q5 = exact_product(q3.hi, q2.hi);
  const __m256d q5_rest = add(q5.lo, add(mul(q3_rest, q2.hi), mul(q3.hi, q2.lo)));
  const pair cubic = exact_product(all(TWO_THIRDS.hi), q3.hi);
  const __m256d cubic_rest =
      add(cubic.lo, add(mul(all(TWO_THIRDS.hi), add(q3_rest, mul(mul(all(3.0), q2.hi), u_lo))),
                        mul(all(TWO_THIRDS.lo), q3.hi)));
  const __m256d later = add(all(2.0 / 5), mul(q2.hi, add(all(2.0 / 7), mul(q2.hi, all(2.0 / 9)))));
  const __m256d higher =
      add(mul(q5.hi, later),
          add(cubic_rest, add(mul(q5_rest, later), mul(mul(all(2.0), mul(q2.hi, q2.hi)), u_lo))));
  const pair odd = fast_two_sum(cubic.hi, higher);
  const pair linear_h = exact_product(mul(all(2.0), q), h);
  const pair odd_h = exact_product(odd.hi, h);
  const pair first = fast_two_sum(base_h.hi, linear_h.hi);
  const pair second = fast_two_sum(first.hi, odd_h.hi);
  const __m256d trailing =
      add(add(add(mul(base_rest, h), base_h.lo), add(first.lo, second.lo)),
          add(add(linear_h.lo, odd_h.lo), mul(add(mul(all(2.0), u_lo), odd.lo), h)));
  const pair leading = fast_two_sum(second.hi, trailing);
  four_terms terms{};
  _mm256_store_pd(terms.hi.data(), leading.hi);
  _mm256_store_pd(terms.lo.data(), leading.lo);
  _mm256_store_pd(terms.tail.data(), stirling_tails(x));
  return terms;
}

}  // namespace lanes
#endif

// The terms of four arguments 0 <= k < 2^35: the lookup and a zero tail
// below TABULATED_LOG_FACTORIALS, series_term_of above, for the lanes all
// four series at once (wherever one is needed) and the lookups kept.
template <term_arithmetic Arithmetic>
four_terms terms_of(const four_arguments& ks) {
  four_terms terms{};
#ifdef QUADRANTIAL_TARGETS_FMA
  if constexpr (Arithmetic == term_arithmetic::lanes) {
    if (std::max(std::max(ks[0], ks[1]), std::max(ks[2], ks[3])) >= TABULATED_LOG_FACTORIALS) {
      terms = lanes::series_terms_of(ks);
      // Most often no lane is a lookup.
      if (std::min(std::min(ks[0], ks[1]), std::min(ks[2], ks[3])) >= TABULATED_LOG_FACTORIALS) {
        return terms;
      }
    }
  }
#endif
  for (std::size_t i = 0; i < ks.size(); ++i) {
    series_term term{};
    if (ks[i] < TABULATED_LOG_FACTORIALS) {
      term = {tabulated_log_factorial(ks[i]), 0.0};
    } else if constexpr (Arithmetic != term_arithmetic::lanes) {
      term = series_term_of<Arithmetic == term_arithmetic::fused>(ks[i]);
    } else {
      continue;
    }
    terms.hi[i] = term.leading.hi;
    terms.lo[i] = term.leading.lo;
    terms.tail[i] = term.tail;
  }
  return terms;
}

// The series' parts that add up as integers: the -k parts and the count of
// ln(2 pi) / 2 parts, known from the arguments before any term is formed.
class integer_parts {
 public:
  void add(std::int64_t k, int sign) {
    const std::int64_t series = k >= TABULATED_LOG_FACTORIALS ? sign : 0;
    linear_ -= series * k;
    count_ += series;
  }
  void add(const four_arguments& ks, int sign) {
    for (const std::int64_t k : ks) {
      add(k, sign);
    }
  }
  template <bool Fused>
  void add_to(log_sum& sum) const {
    sum.add(from_integer(linear_));
    sum.add(multiply<Fused>(half_log_two_pi(), static_cast<double>(count_)));
  }

 private:
  std::int64_t linear_ = 0;
  std::int64_t count_ = 0;
};

double tail_of(const four_terms& terms) {
  return (terms.tail[0] + terms.tail[1]) + (terms.tail[2] + terms.tail[3]);
}

void add_leading_parts(log_sum& sum, const four_terms& terms, int sign) {
  for (std::size_t i = 0; i < terms.hi.size(); ++i) {
    const double_double leading{terms.hi[i], terms.lo[i]};
    sum.add(sign > 0 ? leading : -leading);
  }
}

// ln P as a signed sum of ln k!, the constant's five terms and the table's
// four, to an absolute error rather than log_factorial's relative one.
// Below TABULATED_LOG_FACTORIALS each term is looked up: the generated
// table, then log_factorial's own values, within 2^-96 relative and so
// within 2^-75 absolute (ln k! < 2^21 there). Above it each term is
// Stirling's series, (k + 1/2) ln k - k + ln(2 pi) / 2 + tail: the leading
// part from series_term_of, within 2^-61.4; the -k parts add up exactly as
// integers; the ln(2 pi) / 2 parts are counted and added once; and the
// tails (each below 2^-16.5 and within 2^-68.5 of its value, the series'
// omitted part below 2^-102) add up in one double, within 2^-62.8 for nine
// terms. These parts, ready first, go first into a log_sum, the leading
// parts and the lookups last. The log_sum's partial sums stay below two
// ln n! < 2^41: each two_sum leaves an error below 2^-13 and each term's
// trailing part is below 2^-13, so after i additions the gathered part is
// below i 2^-12 and the i-th addition rounds within u (1 + i) 2^-12. For a
// sum of eight additions (the constant's five terms or the table's four and
// the constant, and three parts that add up the series' own) that is
// 44 u 2^-12 < 2^-59.5. ln P, the constant's sum and the table's:
// 9 2^-61.4 + 2 2^-59.5 + 2^-62.8 < 2^-57.2. A grand total below
// TABULATED_LOG_FACTORIALS takes the lookups alone. The terms go in in the
// same order however they are formed.
template <term_arithmetic Arithmetic>
double_double log_probability_constant_by(const table_family& f) {
  constexpr bool fused = Arithmetic != term_arithmetic::portable;
  const four_arguments margins{f.r1, f.n - f.r1, f.c1, f.n - f.c1};
  if (f.n < TABULATED_LOG_FACTORIALS) {
    return tabulated_log_probability_constant(f);
  }
  log_sum sum;
  const four_terms terms = terms_of<Arithmetic>(margins);
  const series_term total = series_term_of<fused>(f.n);
  integer_parts parts;
  parts.add(margins, 1);
  parts.add(f.n, -1);
  parts.add_to<fused>(sum);
  sum.add({tail_of(terms) - total.tail, 0.0});
  add_leading_parts(sum, terms, 1);
  sum.subtract(total.leading);
  return sum.value();
}

template <term_arithmetic Arithmetic>
double_double log_probability_by(const table_family& f, std::int64_t i, double_double constant) {
  if (f.n < TABULATED_LOG_FACTORIALS) {
    return tabulated_log_probability(f, i, constant);
  }
  const table_cells t = cells_of(f, i);
  const four_arguments cells{t.a, t.b, t.c, t.d};
  log_sum sum;
  sum.add(constant);
  const four_terms terms = terms_of<Arithmetic>(cells);
  integer_parts parts;
  parts.add(cells, -1);
  parts.add_to<Arithmetic != term_arithmetic::portable>(sum);
  sum.add({-tail_of(terms), 0.0});
  add_leading_parts(sum, terms, -1);
  return sum.value();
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

namespace {

#ifdef QUADRANTIAL_TARGETS_FMA
// Compiled for processors with fused multiply-adds (and with AVX2 for the
// lanes), every call inlined so that the fused products are single
// instructions; called only where the processor has them.
[[gnu::target("fma"), gnu::flatten]] double_double fused_log_probability_constant(
    const table_family& f) {
  return log_probability_constant_by<term_arithmetic::fused>(f);
}
[[gnu::target("fma"), gnu::flatten]] double_double fused_log_probability(const table_family& f,
                                                                         std::int64_t i,
                                                                         double_double constant) {
  return log_probability_by<term_arithmetic::fused>(f, i, constant);
}
[[gnu::target("avx2,fma"), gnu::flatten]] double_double lanes_log_probability_constant(
    const table_family& f) {
  return log_probability_constant_by<term_arithmetic::lanes>(f);
}
[[gnu::target("avx2,fma"), gnu::flatten]] double_double lanes_log_probability(
    const table_family& f, std::int64_t i, double_double constant) {
  return log_probability_by<term_arithmetic::lanes>(f, i, constant);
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
    return processor_has_avx2_fma() ? lanes_log_probability_constant(f)
                                    : fused_log_probability_constant(f);
  }
#endif
  (void)products;
  return log_probability_constant_by<term_arithmetic::portable>(f);
}

double_double log_probability(const table_family& f, std::int64_t i, double_double constant,
                              product_arithmetic products) {
#ifdef QUADRANTIAL_TARGETS_FMA
  if (takes_fused_products(f, products)) {
    return processor_has_avx2_fma() ? lanes_log_probability(f, i, constant)
                                    : fused_log_probability(f, i, constant);
  }
#endif
  (void)products;
  return log_probability_by<term_arithmetic::portable>(f, i, constant);
}

double_double log_probability(const table_family& f, std::int64_t i) {
  return log_probability(f, i, log_probability_constant(f));
}

}  // namespace quadrantial
