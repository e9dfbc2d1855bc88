// A count written as text, read strictly: decimal digits only (leading zeros
// allowed), from 0 to 2^31 - 1. The one reading of a count for the programs
// that take counts from their users; each words its own messages.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace quadrantial::request {

enum class count_reading { count, empty, not_an_integer, negative, too_large };

// Sets count when the text is one.
inline count_reading read_count(std::string_view text, std::int32_t& count) {
  if (text.empty()) {
    return count_reading::empty;
  }
  // Up to ten digits without a leading zero: nearly every count, at once.
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && i < 11; ++i) {
    const auto digit = static_cast<unsigned>(text[i]) - unsigned{'0'};
    if (digit > 9) {
      break;
    }
    value = value * 10 + digit;
  }
  if (i == text.size() && value <= std::numeric_limits<std::int32_t>::max()) {
    count = static_cast<std::int32_t>(value);
    return count_reading::count;
  }
  // The slow path: only texts that are no count, or have leading zeros.
  const std::size_t first = text.front() == '-' ? 1 : 0;
  const std::size_t end = text.find_first_not_of("0123456789", first);
  if (end != std::string_view::npos || text.size() == first) {
    return count_reading::not_an_integer;
  }
  const std::size_t significant = text.find_first_not_of('0', first);
  if (first == 1) {
    return significant == std::string_view::npos ? count_reading::not_an_integer
                                                 : count_reading::negative;
  }
  if (significant == std::string_view::npos) {
    count = 0;
    return count_reading::count;
  }
  const std::string_view digits = text.substr(significant);
  const std::from_chars_result parsed =
      std::from_chars(digits.data(), digits.data() + digits.size(), count);
  return parsed.ec == std::errc{} ? count_reading::count : count_reading::too_large;
}

}  // namespace quadrantial::request
