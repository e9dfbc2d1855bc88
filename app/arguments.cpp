#include "arguments.hpp"

#include <limits>

namespace quadrantial {

namespace {

// White space as the "C" locale defines it; the reading must not depend on
// the user's locale.
bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

std::int32_t read_integer(const char* text) {
  constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t smallest = std::numeric_limits<std::int32_t>::min();
  while (is_space(*text)) {
    ++text;
  }
  const bool negative = (*text == '-');
  if (*text == '-' || *text == '+') {
    ++text;
  }
  // Accumulate the magnitude, stopping once it is beyond every int32; further
  // digits cannot bring it back.
  std::int64_t magnitude = 0;
  for (; is_digit(*text); ++text) {
    if (magnitude <= largest + 1) {
      magnitude = magnitude * 10 + (*text - '0');
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > largest) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < smallest) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace quadrantial
