// What the engine must compute for a list of quantities, one table's
// evaluation, and how each quantity is read from it or written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quadrantial/fisher.hpp"
#include "quantity.hpp"

namespace quadrantial::request {

// Only what the quantities need, so that nothing is computed for nothing.
struct plan {
  std::vector<quantity> quantities;
  fisher_request accurate;              // for the accurate quantities
  bool needs_accurate = false;          // some quantity reads the accurate result
  std::array<bool, 4> classic_kinds{};  // the classic P-values, by p_value_kind
};

// Requires a confidence level in (0, 1) where an interval is asked for, and
// a null odds ratio for which accepts_null_odds_ratio holds (the engine
// refuses every table otherwise). The P-values and mid-P values test against
// that odds ratio; the classic quantities know only the central distribution,
// so a front end refuses them with any other (see classic_accepts).
plan plan_for(const std::vector<quantity>& quantities, double confidence_level,
              alternative interval_alternative, double null_odds_ratio = 1.0);

// The odds ratios that the P-values can be tested against: finite and
// positive.
bool accepts_null_odds_ratio(double null_odds_ratio);

// Whether the classic arithmetic can test against null_odds_ratio: only 1,
// the central distribution, has a classic form.
bool classic_accepts(double null_odds_ratio);

// One table's results, as a plan asks for them.
struct table_values {
  fisher_result accurate;
  std::array<double, 4> classic{};  // by p_value_kind
  // Set when the table lies beyond the classic arithmetic: the classic
  // quantities are then the accurate values, written from classic_source.
  bool beyond_classic = false;
  fisher_result classic_source;
};

// Evaluates the table; false when the engine refuses it (a negative count),
// and for the classic quantities under a null odds ratio other than 1.
// values is overwritten.
bool evaluate_table(const plan& p, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                    table_values& values);

// The value of q, as a double (a P-value below the double range is 0).
double value_of(quantity q, const table_values& values);

// Writes q to digits (1 ... MAX_DIGITS) significant digits in the one number
// layout (%g with an exponent of at least three digits): a P-value correctly
// rounded from its exact value, anything else from its double. out needs
// FORMATTED_SIZE characters; returns the length.
std::size_t write_value(quantity q, const table_values& values, int digits, char* out);

}  // namespace quadrantial::request
