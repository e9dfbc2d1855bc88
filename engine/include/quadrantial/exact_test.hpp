// Fisher's exact test on a 2x2 contingency table, computed exactly from
// prime factorisations.
//
//            group A   group B
//     live      a         b
//     dead      c         d
//
// This header is the engine's whole public interface; it needs nothing else.
#pragma once

#include <cstdint>

namespace quadrantial {

// What exact_test returns. Any mode other than 0, 1 and 2 selects two_tail.
enum result_mode : std::int32_t {
  point_probability = 0,  // probability of the observed table (t = a)
  lower_tail = 1,         // P-value for t <= a
  upper_tail = 2,         // P-value for t >= a
  two_tail = 3,           // total probability of the tables no more probable than the observed one
};

// Largest grand total a + b + c + d that the engine's tables cover.
inline constexpr std::int64_t MAX_GRAND_TOTAL = 99999;

// A table counts towards the two-tailed P-value when its probability is at
// most P_obs * (1 + TWO_TAIL_TOLERANCE), which absorbs the rounding of
// tables whose exact probability equals the observed one.
inline constexpr double TWO_TAIL_TOLERANCE = 1e-12;

// True when every count is at least 0 and the grand total is at most
// MAX_GRAND_TOTAL (computed without overflow).
bool is_valid_table(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept;

// The probability selected by mode for the table (a, b; c, d), with the
// test statistic t being the first cell over all tables with the same row and
// column totals.
//
// For an invalid table (see is_valid_table) the result is a quiet NaN; no
// other input yields NaN. The function has no side effects and is safe to
// call from several threads at once.
double exact_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t mode) noexcept;

}  // namespace quadrantial
