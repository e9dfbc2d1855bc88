// quadrantial's accurate interface: Fisher's exact test in the accurate
// arithmetic, and the statistics that are reported beside it, for every 2x2
// table of four non-negative 32-bit counts. (The classic interface is
// quadrantial/exact_test.hpp.)
//
//            group A   group B
//     live      a         b
//     dead      c         d
//
// With the margins fixed, a table is determined by its first cell t; the
// observed value of t is a. Every probability here is that of the
// hypergeometric distribution of t.
//
// This interface is separate from exact_test (quadrantial/exact_test.hpp),
// whose doubles follow the classic arithmetic bit for bit. Nothing here is
// limited to a grand total of 99999, and no probability underflows.
//
// The header needs C++17 or later and nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "quadrantial/version.hpp"

namespace quadrantial {

// A probability held as mantissa * 2^exponent, where mantissa is 0 or lies in
// [0.5, 1). The exponent reaches any probability that a table of four 32-bit
// counts can have (the smallest lie near 2^-(2^35)), far below the smallest
// double.
struct wide_probability {
  double mantissa = 0.0;
  std::int64_t exponent = 0;
};

// The double nearest to p; 0 where p lies below the double range.
double to_double(wide_probability p) noexcept;
// Natural and decimal logarithms of p; -infinity for 0.
double natural_log(wide_probability p) noexcept;
double decimal_log(wide_probability p) noexcept;

// Every probability that fisher_test returns lies within this relative
// distance of its exact value.
inline constexpr double ACCURATE_RELATIVE_ERROR = 1e-14;

// The alternative hypothesis of a one-sided or two-sided statement.
enum class alternative : std::int32_t {
  two_sided = 0,
  less = 1,     // the odds ratio is below 1: small values of t
  greater = 2,  // the odds ratio is above 1: large values of t
};

// Which P-value of a fisher_result p_value_of reads and write_p_value writes.
// Its numbering is its own: the classic interface's integer modes
// (quadrantial/exact_test.hpp) are not p_value_kinds.
enum class p_value_kind : std::int32_t {
  point,
  lower,
  upper,
  two_tail,
  mid_lower,
  mid_upper,
  mid_two_tail,
};

// True for the three mid-P kinds.
constexpr bool is_mid_p(p_value_kind kind) noexcept {
  return kind == p_value_kind::mid_lower || kind == p_value_kind::mid_upper ||
         kind == p_value_kind::mid_two_tail;
}

// A set of P-value kinds, one bit each.
using p_value_set = std::uint32_t;
constexpr p_value_set p_value_bit(p_value_kind kind) noexcept {
  return p_value_set{1} << static_cast<std::uint32_t>(kind);
}
inline constexpr p_value_set P_VALUES =
    p_value_bit(p_value_kind::point) | p_value_bit(p_value_kind::lower) |
    p_value_bit(p_value_kind::upper) | p_value_bit(p_value_kind::two_tail);
inline constexpr p_value_set MID_P_VALUES = p_value_bit(p_value_kind::mid_lower) |
                                            p_value_bit(p_value_kind::mid_upper) |
                                            p_value_bit(p_value_kind::mid_two_tail);

// What one call of fisher_test computes; the quantities not asked for are
// left as they are in a default fisher_result (NaN; a wide probability 0).
//
// The P-values computed are the union of the two groups that p_values and
// mid_p_values name and of the single kinds in p_value_kinds. A request for
// some kinds only costs less: the point probability alone is one evaluation
// of its logarithm; a one-sided P-value (or mid-P value) sums the tables of
// its own tail outward from the observed one, or takes 1 minus the other
// tail where that is at most 1/2; only the two-tailed values look across the
// peak for the tables no more probable than the observed one (and decide
// their ties). Each value is the same, to the bit, whatever else is asked.
// For the one-sided P-value alone:
//   request.p_values = false;
//   request.p_value_kinds = p_value_bit(p_value_kind::lower);
struct fisher_request {
  bool p_values = true;                 // point, lower, upper, two_tail (P_VALUES)
  bool mid_p_values = false;            // mid_lower, mid_upper, mid_two_tail (MID_P_VALUES)
  p_value_set p_value_kinds = 0;        // any further single kinds
  bool odds_ratio = false;              // the sample odds ratio ad / bc
  bool conditional_odds_ratio = false;  // the conditional maximum-likelihood estimate
  bool confidence_interval = false;     // the exact conditional interval for the odds ratio
  double confidence_level = 0.95;       // in (0, 1)
  alternative interval_alternative = alternative::two_sided;
  // The odds ratio psi0 that the P-values and mid-P values test against:
  // they are taken under P_psi0(t) ∝ C(a + b, t) C(c + d, a + c - t) psi0^t,
  // the two-tailed one over the tables no more probable than the observed
  // one under it (ties decided exactly). 1 is the usual null hypothesis of
  // independence (and gives exactly the values of the central
  // distribution); any other finite psi0 > 0 is accepted, with the same
  // relative error bound. The estimate and the interval do not depend on it.
  double null_odds_ratio = 1.0;
};

inline constexpr double NOT_COMPUTED = std::numeric_limits<double>::quiet_NaN();

struct fisher_result {
  // The table, as given; write_p_value refines from it when needed.
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  // The hypothesised odds ratio the P-values were computed against.
  double null_odds_ratio = 1.0;

  // P(t = a), P(t <= a), P(t >= a), and the two-tailed P-value: the total
  // probability of the tables whose exact probability does not exceed the
  // observed one's (ties decided exactly).
  wide_probability point, lower, upper, two_tail;

  // Mid-P values: P(t < a) + P(t = a) / 2, P(t > a) + P(t = a) / 2, and the
  // probability of the tables less probable than the observed one plus half
  // that of the tables exactly as probable (the observed one included).
  wide_probability mid_lower, mid_upper, mid_two_tail;

  // ad / bc, within 2^-52 relative of the exact quotient (ad and bc are
  // formed exactly): infinity when only bc is 0, NaN when both are.
  double odds_ratio = NOT_COMPUTED;
  // The conditional maximum-likelihood estimate of the odds ratio: the psi
  // for which a is the mean of the noncentral hypergeometric distribution
  // P_psi(t) ∝ C(a + b, t) C(c + d, a + c - t) psi^t with these margins. 0
  // when a is the smallest possible first cell, infinity when it is the
  // largest, NaN when it is both (a row or column total of 0, where the data
  // say nothing about psi). Within a relative 1e-10 of the exact root.
  double conditional_odds_ratio = NOT_COMPUTED;
  // The exact conditional confidence interval for psi, as R's fisher.test
  // defines it. two_sided: the lower limit solves P_psi(t >= a) = (1 - level)
  // / 2, the upper P_psi(t <= a) = (1 - level) / 2; less: [0, the upper limit
  // at 1 - level]; greater: [the lower limit at 1 - level, infinity]. The
  // lower limit is 0 when a is the smallest possible first cell, the upper
  // infinity when a is the largest; degenerate margins (a row or column total
  // of 0) give [0, infinity]. Each limit is within a relative 1e-10 of the
  // exact root for every level in (0, 1) (1 - level is taken exactly).
  double ci_low = NOT_COMPUTED;
  double ci_high = NOT_COMPUTED;

  // True once fisher_test has filled the result.
  bool valid = false;
};

// The P-value kinds that request asks for.
constexpr p_value_set wanted_p_values(const fisher_request& request) noexcept {
  return (request.p_values ? P_VALUES : 0) | (request.mid_p_values ? MID_P_VALUES : 0) |
         request.p_value_kinds;
}

// Computes what request asks for about the table (a, b; c, d). Returns false,
// and leaves result.valid false, when a count is negative, the confidence
// level is not in (0, 1) or null_odds_ratio is not a finite positive number. Safe to call from
// several threads at once.
bool fisher_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                 const fisher_request& request, fisher_result& result);

// Releases the memory that the calling thread's rare exact refinements keep
// for reuse. A program that ends its own threads calls it as each one
// ends; a thread that never calls it keeps that memory until the process ends.
void release_thread_caches() noexcept;

// The P-value of result that kind names; NaN for a kind outside the list.
inline wide_probability p_value_of(const fisher_result& result, p_value_kind kind) noexcept {
  switch (kind) {
    case p_value_kind::point:
      return result.point;
    case p_value_kind::lower:
      return result.lower;
    case p_value_kind::upper:
      return result.upper;
    case p_value_kind::two_tail:
      return result.two_tail;
    case p_value_kind::mid_lower:
      return result.mid_lower;
    case p_value_kind::mid_upper:
      return result.mid_upper;
    case p_value_kind::mid_two_tail:
      return result.mid_two_tail;
  }
  return {std::numeric_limits<double>::quiet_NaN(), 0};
}

// A buffer of this size holds every form that the formatting functions write.
inline constexpr std::size_t FORMATTED_SIZE = 48;
inline constexpr int MAX_DIGITS = 17;

// Writes the P-value of result, correctly rounded from its exact value to
// digits (1 ... MAX_DIGITS) significant digits, in general notation as
// printf's %g writes it, except that an exponent has at least three digits:
// 0.0191171, 2.46251e-370. Where the computed value cannot settle the last
// digit it is refined from the table. Against a null_odds_ratio other than 1
// the refinement uses exact rationals where they take at most about 2^26
// bits (the support times the bits of a weight: every table of a few hundred
// counts, for example); beyond that the digits are rounded from the computed
// value, within ACCURATE_RELATIVE_ERROR of the exact one, so the last digit
// may then be one unit off where the exact value lies that close to a
// rounding boundary. Returns the length written to out,
// which needs FORMATTED_SIZE characters; no terminating zero is written.
std::size_t write_p_value(const fisher_result& result, p_value_kind kind, int digits, char* out);

// The same form for any wide probability, rounded from the value as it is.
std::size_t write_probability(wide_probability p, int digits, char* out) noexcept;

}  // namespace quadrantial
