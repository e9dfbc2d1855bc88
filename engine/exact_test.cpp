#include "quadrantial/exact_test.hpp"

#include <limits>

#include "sweep.hpp"

namespace quadrantial {

bool is_valid_table(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept {
  if (a < 0 || b < 0 || c < 0 || d < 0) {
    return false;
  }
  const std::int64_t total = std::int64_t{a} + b + c + d;
  return total <= MAX_GRAND_TOTAL;
}

double exact_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  std::int32_t mode) noexcept {
  if (!is_valid_table(a, b, c, d)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return exact_test_by_sweep(a, b, c, d, mode);
}

}  // namespace quadrantial
