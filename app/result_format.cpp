#include "result_format.hpp"

#include <cstdio>

namespace quadrantial {

std::string format_probability(double p) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.6g", p);
  std::string text(buffer, static_cast<std::size_t>(length));
  const std::size_t e = text.find('e');
  if (e == std::string::npos) {
    return text;
  }
  // The C library writes at least two exponent digits; widen to three.
  const std::size_t first_digit = e + 2;  // after "e+" or "e-"
  const std::size_t digits = text.size() - first_digit;
  if (digits < 3) {
    text.insert(first_digit, 3 - digits, '0');
  }
  return text;
}

}  // namespace quadrantial
