// The family of 2x2 tables that share the margins of an observed table: the
// base on which every method of the engine stands.
//
// With the margins of (a, b; c, d) fixed, table i is (i, r1 - i, c1 - i,
// i + shift) for i in the support lo ... hi, where r1 = a + b, c1 = a + c and
// shift = d - a. Its probability is P(i) = C(r1, i) C(n - r1, c1 - i) / C(n, c1).
// Counts are 64-bit so that the same family serves tables of four 32-bit
// counts, whose grand total can exceed 2^32.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "double_double.hpp"

namespace quadrantial {

// A closed interval of first cells; empty when first > last.
struct cell_interval {
  std::int64_t first;
  std::int64_t last;
  [[nodiscard]] bool empty() const { return first > last; }
  [[nodiscard]] bool contains(std::int64_t i) const { return first <= i && i <= last; }
};

inline cell_interval intersect(cell_interval x, cell_interval y) {
  return {std::max(x.first, y.first), std::min(x.last, y.last)};
}

struct table_family {
  std::int64_t r1;     // a + b
  std::int64_t c1;     // a + c
  std::int64_t n;      // a + b + c + d
  std::int64_t shift;  // d - a
  cell_interval support;
  std::int64_t observed;  // a
};

// Requires non-negative counts.
inline table_family family_of(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return {a + b, a + c, a + b + c + d, d - a, {a - std::min(a, d), a + std::min(b, c)}, a};
}

// The four cells of table i of the family.
struct table_cells {
  std::int64_t a, b, c, d;
};
inline table_cells cells_of(const table_family& f, std::int64_t i) {
  return {i, f.r1 - i, f.c1 - i, i + f.shift};
}

// P(i + 1) <= P(i). The ratio P(i + 1) / P(i) = (r1 - i)(c1 - i) /
// ((i + 1)(i + 1 + shift)) falls as i grows, so once this holds it holds for
// every later table: the probabilities never rise again. The products reach
// 2^66 for 32-bit counts, hence the 128-bit arithmetic.
inline bool falls_after(const table_family& f, std::int64_t i) {
  __extension__ using wide = __int128;
  return wide{f.r1 - i} * (f.c1 - i) <= wide{i + 1} * (i + 1 + f.shift);
}

// The neighbour ratios in doubles, P(i + 1) / P(i) = (r1 - i)(c1 - i) /
// ((i + 1)(i + 1 + shift)) and P(i - 1) / P(i), the reciprocal of the one
// before: each product and the quotient rounded once (a product of 32-bit
// counts is exact below 2^53).
inline double ratio_to_next(const table_family& f, std::int64_t i) {
  return (static_cast<double>(f.r1 - i) * static_cast<double>(f.c1 - i)) /
         (static_cast<double>(i + 1) * static_cast<double>(i + 1 + f.shift));
}
inline double ratio_to_previous(const table_family& f, std::int64_t i) {
  return (static_cast<double>(i) * static_cast<double>(i + f.shift)) /
         (static_cast<double>(f.r1 - i + 1) * static_cast<double>(f.c1 - i + 1));
}

// The factors of the neighbour ratios as exact double-doubles: P(i + 1) /
// P(i) = next_numerator(i) / next_denominator(i) with next_numerator(i) =
// (r1 - i)(c1 - i) and next_denominator(i) = (i + 1)(i + 1 + shift). Each
// factor is below 2^35, so the products are exact (the same pairs however
// Fused forms them).
template <bool Fused = false>
double_double next_numerator(const table_family& f, std::int64_t i) {
  return exact_product<Fused>(static_cast<double>(f.r1 - i), static_cast<double>(f.c1 - i));
}
template <bool Fused = false>
double_double next_denominator(const table_family& f, std::int64_t i) {
  return exact_product<Fused>(static_cast<double>(i + 1), static_cast<double>(i + 1 + f.shift));
}

// Below this grand total each factor, a product of two counts up to n, is an
// exact double: its pair's low part is 0.
inline constexpr std::int64_t EXACT_DOUBLE_FACTORS = std::int64_t{1} << 26;

// The four cells of table i in ascending order: the arguments of the
// factorials in the denominator of P(i), as a multiset. Two tables with the
// same sorted arguments have the same probability.
inline std::array<std::int64_t, 4> sorted_factorial_arguments(const table_family& f,
                                                              std::int64_t i) {
  std::array<std::int64_t, 4> x{i, f.r1 - i, f.c1 - i, i + f.shift};
  std::sort(x.begin(), x.end());
  return x;
}

// The smallest i in low ... high - 1 for which holds(i), or high if there is
// none; holds must be false up to some index and true from there on. high
// itself is never tested, so it may lie outside the support.
template <typename Predicate>
std::int64_t first_index_where(std::int64_t low, std::int64_t high, Predicate holds) {
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (holds(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// The first table from which the probabilities never rise; they rise (weakly)
// up to it, so its probability is the largest. The search starts from the
// mode's closed form, floor((r1 + 1)(c1 + 1) / (n + 2)), within a step or two
// of it, and falls_after alone decides.
inline std::int64_t peak_of(const table_family& f) {
  __extension__ using wide = __int128;
  const auto mode = static_cast<std::int64_t>(wide{f.r1 + 1} * (f.c1 + 1) / (f.n + 2));
  std::int64_t i = std::clamp(mode, f.support.first, f.support.last);
  while (i > f.support.first && falls_after(f, i - 1)) {
    --i;
  }
  while (i < f.support.last && !falls_after(f, i)) {
    ++i;
  }
  return i;
}

}  // namespace quadrantial
