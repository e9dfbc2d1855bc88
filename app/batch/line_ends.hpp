// Where the lines of an input end: at a line feed, at a carriage return and
// a line feed, or at a carriage return alone, as old spreadsheet exports end
// them (Python's universal newlines read the same three).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace quadrantial::batch {

// Finds the line ends of one text in order. The next carriage return is
// remembered between calls, so that text without any is searched for one
// once, not once a line.
class line_end_finder {
 public:
  // The first line feed or carriage return of text[pos, limit), or limit.
  // Calls on one text come with pos and limit that never decrease.
  std::size_t find(std::string_view text, std::size_t pos, std::size_t limit) {
    return std::min(search(text, '\n', pos, limit), next_carriage_return(text, pos, limit));
  }

 private:
  static std::size_t search(std::string_view text, char wanted, std::size_t from,
                            std::size_t limit) {
    if (from >= limit) {
      return limit;
    }
    const void* found = std::memchr(text.data() + from, wanted, limit - from);
    return found == nullptr
               ? limit
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }

  std::size_t next_carriage_return(std::string_view text, std::size_t pos, std::size_t limit) {
    const bool none_before_searched = carriage_return_ == searched_;
    if (carriage_return_ < pos || (none_before_searched && searched_ < limit)) {
      carriage_return_ =
          search(text, '\r', std::max(pos, none_before_searched ? searched_ : pos), limit);
      searched_ = limit;
    }
    return std::min(carriage_return_, limit);
  }

  std::size_t carriage_return_ = 0;  // found, or equal to searched_ when there is none before it
  std::size_t searched_ = 0;
};

// Where the line after the line end at end begins: a carriage return and a
// line feed are one line end.
inline std::size_t after_line_end(std::string_view text, std::size_t end) {
  if (end >= text.size()) {
    return text.size();
  }
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return end + (crlf ? 2 : 1);
}

}  // namespace quadrantial::batch
