// The engine's classic entry: the classic doubles up to MAX_GRAND_TOTAL, the
// accurate values beyond; and exact_test, which reads the mode.
#include "quadrantial/exact_test.hpp"

#include <limits>

#include "classic/classic_test.hpp"
#include "classic/enumeration.hpp"
#include "classic/sweep.hpp"
#include "prime_tables.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial {

// Every factorial of a table up to MAX_GRAND_TOTAL is in the prime tables.
static_assert(MAX_GRAND_TOTAL == MAX_FACTORIAL_ARGUMENT,
              "the classic arithmetic covers exactly the factorials in the prime tables");

namespace {

// point_probability, lower_tail and upper_tail select those results; any
// other mode selects the two-tailed P-value.
p_value_kind result_kind_of(std::int32_t mode) noexcept {
  switch (mode) {
    case point_probability:
      return p_value_kind::point;
    case lower_tail:
      return p_value_kind::lower;
    case upper_tail:
      return p_value_kind::upper;
    default:
      return p_value_kind::two_tail;
  }
}

// Beyond the classic tables: the accurate method's values, as doubles.
void take_accurate_values(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                          classic_kinds wanted, classic_outcome& outcome) {
  outcome.beyond_classic = true;
  if (!fisher_test(a, b, c, d, fisher_request{}, outcome.accurate)) {
    return;
  }
  classic_results& v = outcome.values;
  const fisher_result& r = outcome.accurate;
  v.point = wanted.point ? to_double(r.point) : v.point;
  v.lower = wanted.lower ? to_double(r.lower) : v.lower;
  v.upper = wanted.upper ? to_double(r.upper) : v.upper;
  v.two_tail = wanted.two_tail ? to_double(r.two_tail) : v.two_tail;
}

}  // namespace

double result_of_kind(const classic_results& results, p_value_kind kind) noexcept {
  switch (kind) {
    case p_value_kind::point:
      return results.point;
    case p_value_kind::lower:
      return results.lower;
    case p_value_kind::upper:
      return results.upper;
    case p_value_kind::two_tail:
      return results.two_tail;
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

classic_outcome classic_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                             classic_kinds wanted) {
  classic_outcome outcome;
  if (std::int64_t{a} + b + c + d > MAX_GRAND_TOTAL) {
    take_accurate_values(a, b, c, d, wanted, outcome);
  } else if (const std::optional<classic_results> swept = exact_test_by_sweep(a, b, c, d, wanted)) {
    outcome.values = *swept;
  } else {
    // Without memory for the sweep's state: the same doubles, more slowly.
    outcome.values = enumerate_all_results(a, b, c, d);
  }
  return outcome;
}

bool is_valid_table(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept {
  return a >= 0 && b >= 0 && c >= 0 && d >= 0;
}

double exact_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t mode) noexcept {
  if (!is_valid_table(a, b, c, d)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const p_value_kind kind = result_kind_of(mode);
  return result_of_kind(classic_test(a, b, c, d, classic_kinds::only(kind)).values, kind);
}

}  // namespace quadrantial
