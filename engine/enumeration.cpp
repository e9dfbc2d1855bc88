#include "enumeration.hpp"

#include <algorithm>

#include "exponent_vector.hpp"
#include "quadrantial/exact_test.hpp"

namespace quadrantial {

first_cell_range first_cell_range_of(std::int32_t a, std::int32_t b, std::int32_t c,
                                     std::int32_t d) {
  return {a - std::min(a, d), a + std::min(b, c)};
}

double two_tail_threshold(double observed_probability) {
  constexpr double factor = 1.0 + TWO_TAIL_TOLERANCE;
  return observed_probability * factor;
}

all_results enumerate_all_results(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  const double observed = table_probability(a, b, c, d);
  const first_cell_range range = first_cell_range_of(a, b, c, d);
  const double threshold = two_tail_threshold(observed);
  double lower = 0.0;
  double upper = 0.0;
  double two = 0.0;
  for (std::int32_t i = range.lo; i <= range.hi; ++i) {
    const double p = table_probability(i, (a + b) - i, (a + c) - i, i + d - a);
    if (i <= a) {
      lower = lower + p;
    }
    if (i >= a) {
      upper = upper + p;
    }
    if (p <= threshold) {
      two = two + p;
    }
  }
  return {observed, lower, upper, two};
}

double exact_test_by_enumeration(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                 std::int32_t mode) {
  const all_results results = enumerate_all_results(a, b, c, d);
  switch (mode) {
    case point_probability:
      return results.point;
    case lower_tail:
      return results.lower;
    case upper_tail:
      return results.upper;
    default:
      return results.two;
  }
}

}  // namespace quadrantial
