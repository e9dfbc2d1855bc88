// The classic entry: the classic results of a table, any of the four from
// one sweep, and what stands in for them beyond the classic tables. Every
// interface that offers the classic doubles comes here; the rule "classic up
// to MAX_GRAND_TOTAL, accurate beyond" lives in classic_test alone.
#pragma once

#include <cstdint>
#include <limits>

#include "quadrantial/fisher.hpp"

namespace quadrantial {

// Which of the four classic results (point, lower, upper, two_tail) a call
// computes.
struct classic_kinds {
  bool point = false;
  bool lower = false;
  bool upper = false;
  bool two_tail = false;

  static constexpr classic_kinds all() { return {true, true, true, true}; }
  static classic_kinds only(p_value_kind kind) {
    classic_kinds kinds;
    kinds.add(kind);
    return kinds;
  }
  // The mid-P kinds have no classic value and add nothing.
  void add(p_value_kind kind) {
    point |= kind == p_value_kind::point;
    lower |= kind == p_value_kind::lower;
    upper |= kind == p_value_kind::upper;
    two_tail |= kind == p_value_kind::two_tail;
  }
  [[nodiscard]] bool any() const { return point || lower || upper || two_tail; }
};

// The classic results; those not computed are NaN.
struct classic_results {
  double point = std::numeric_limits<double>::quiet_NaN();
  double lower = std::numeric_limits<double>::quiet_NaN();
  double upper = std::numeric_limits<double>::quiet_NaN();
  double two_tail = std::numeric_limits<double>::quiet_NaN();
};

// The result of kind; NaN for a mid-P kind.
double result_of_kind(const classic_results& results, p_value_kind kind) noexcept;

struct classic_outcome {
  // The classic doubles; beyond the classic tables, the accurate values
  // rounded to doubles.
  classic_results values;
  // Set when the grand total exceeds MAX_GRAND_TOTAL: values then come from
  // accurate, from which they are also written (write_p_value: correctly
  // rounded, any exponent).
  bool beyond_classic = false;
  fisher_result accurate;
};

// What the classic interfaces answer for the table (a, b; c, d): the classic
// doubles of the kinds wanted up to MAX_GRAND_TOTAL, the accurate values
// beyond it. Requires non-negative counts.
classic_outcome classic_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                             classic_kinds wanted);

}  // namespace quadrantial
