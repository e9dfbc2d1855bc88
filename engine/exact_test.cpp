// The engine's classic entry: reads the mode and chooses the method.
#include "quadrantial/exact_test.hpp"

#include <cmath>
#include <limits>

#include "classic_mode.hpp"
#include "enumeration.hpp"
#include "prime_tables.hpp"
#include "quadrantial/fisher.hpp"
#include "sweep.hpp"

namespace quadrantial {

// Every factorial of a table up to MAX_GRAND_TOTAL is in the prime tables.
static_assert(MAX_GRAND_TOTAL == MAX_FACTORIAL_ARGUMENT,
              "the classic arithmetic covers exactly the factorials in the prime tables");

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

namespace {

// Beyond the classic tables: the accurate method's value, as a double.
double accurate_result(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                       p_value_kind kind) {
  fisher_result result;
  if (!fisher_test(a, b, c, d, fisher_request{}, result)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return to_double(p_value_of(result, kind));
}

}  // namespace

bool is_valid_table(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept {
  return a >= 0 && b >= 0 && c >= 0 && d >= 0;
}

double exact_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t mode) noexcept {
  if (!is_valid_table(a, b, c, d)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const p_value_kind kind = result_kind_of(mode);
  if (std::int64_t{a} + b + c + d > MAX_GRAND_TOTAL) {
    return accurate_result(a, b, c, d, kind);
  }
  const double swept = exact_test_by_sweep(a, b, c, d, kind);
  if (!std::isnan(swept)) {
    return swept;
  }
  // Without memory for the sweep's state: the same doubles, more slowly.
  return result_of_kind(enumerate_all_results(a, b, c, d), kind);
}

}  // namespace quadrantial
