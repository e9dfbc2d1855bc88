// quadrantial's classic interface: Fisher's exact test on a 2x2 contingency
// table in the classic arithmetic, doubles computed from exact prime
// factorisations, the same bits in every build. (The accurate interface,
// which every other front end uses, is quadrantial/fisher.hpp.)
//
//            group A   group B
//     live      a         b
//     dead      c         d
//
// The header needs only the standard library and quadrantial/version.hpp;
// quadrantial/fisher.hpp is the accurate interface beside it.
#pragma once

#include <cstdint>

#include "quadrantial/version.hpp"

namespace quadrantial {

// The integer mode that selects what exact_test returns; any mode other than
// 0, 1 and 2 selects the two-tailed P-value. These are plain integers of the
// classic interface: the accurate interface names its P-values with the enum
// class p_value_kind (quadrantial/fisher.hpp), so quadrantial::two_tailed
// (this mode, 3) and p_value_kind::two_tail are different things.
enum result_mode : std::int32_t {
  point_probability = 0,  // probability of the observed table (t = a)
  lower_tail = 1,         // P-value for t <= a
  upper_tail = 2,         // P-value for t >= a
  two_tailed = 3,         // total probability of the tables no more probable than the observed one
  two_tail = two_tailed,  // the mode's first name, kept for the programs that use it
};

// Largest grand total a + b + c + d of the classic arithmetic: the doubles
// that exact_test returns up to it are those of the prime factorisations,
// bit for bit. Above it, where the classic arithmetic has no tables,
// exact_test returns the accurate method's value (quadrantial/fisher.hpp)
// rounded to a double.
inline constexpr std::int64_t MAX_GRAND_TOTAL = 99999;

// The relative tolerance that the two-tailed selection once allowed. The
// selection is exact now (a table counts when its exact probability does not
// exceed the observed one's); the constant is kept for programs that name it.
[[deprecated(
    "the two-tailed selection is exact; nothing uses a tolerance")]] inline constexpr double
    TWO_TAIL_TOLERANCE = 1e-12;

// True when every count is at least 0: exact_test answers every such table.
bool is_valid_table(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept;

// The probability selected by mode for the table (a, b; c, d), with the
// test statistic t being the first cell over all tables with the same row and
// column totals. The two-tailed P-value sums the tables whose exact
// probability does not exceed the observed one's, ties decided exactly.
//
// For an invalid table (a negative count) the result is a quiet NaN; no
// other input yields NaN. The function has no side effects and is safe to
// call from several threads at once.
double exact_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t mode) noexcept;

}  // namespace quadrantial
