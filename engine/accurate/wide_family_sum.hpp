// Sums over the long runs of a wide family without walking every table.
//
// Where every count is in the hundreds of millions, the tables that carry
// the mass number in the hundreds of thousands; their probabilities are the
// values at the integers of a smooth, log-concave function (ln P from
// log-gamma of real arguments). The Euler-Maclaurin formula turns the sum
// into an integral, which Gauss-Legendre panels give to any accuracy, plus
// end corrections; every part carries a rigorous bound (the argument is in
// doc/wide-family-sums.md).
#pragma once

#include <cstdint>
#include <optional>

#include "double_double.hpp"
#include "table_family.hpp"

namespace quadrantial {

// The largest relative error bound a run sum may carry to be used.
inline constexpr double WIDE_RUN_RELATIVE_ERROR = 0x1p-49;

// sum = P(from + step) + P(from + 2 step) + ... to the end of the run,
// divided by P(from), within error of the exact value.
struct wide_run_sum {
  double_double sum;
  double error;
  std::int64_t evaluations;  // of ln P and its derivatives
};

// The sum of the tables beyond `from` in direction step (1 or -1), for a
// run on which the probabilities fall from `from` on (from at or past the
// peak in that direction). None where the family is too narrow for the
// method or its error bound exceeds WIDE_RUN_RELATIVE_ERROR of the sum; the
// caller then walks the run.
std::optional<wide_run_sum> sum_wide_run(const table_family& f, std::int64_t from, int step);

// The same without the final test of the bound: the bound as computed, for
// the tests and the measurements of the bound itself. None where the method
// does not apply at all.
std::optional<wide_run_sum> sum_wide_run_with_bound(const table_family& f, std::int64_t from,
                                                    int step);

}  // namespace quadrantial
