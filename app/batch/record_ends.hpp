// Where the records of an input end: at a line end (see line_ends.hpp) that
// is not inside a quoted field, so that with a delimiter a record may span
// lines as RFC 4180 writes them. Comment lines end at their line end.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "line_ends.hpp"
#include "quoted_fields.hpp"

namespace quadrantial::batch {

// Finds the record ends of one text in order, resuming where the last call
// stopped when the text has grown since: calls come with pos and limit that
// never decrease, pos just after the last end found or equal to the last
// limit.
class record_end_finder {
 public:
  // Quotes count only with a delimiter other than the quote itself.
  explicit record_end_finder(std::optional<char> delimiter)
      : quoting_(delimiter && *delimiter != QUOTE), delimiter_(delimiter.value_or('\0')) {}

  // The first line end of text[pos, limit) outside quotes, or limit.
  std::size_t find(std::string_view text, std::size_t pos, std::size_t limit) {
    if (!quoting_) {
      return lines_.find(text, pos, limit);
    }
    if (!continuing_ || pos != last_limit_) {
      at_ = pos;
      place_ = place::record_start;
    }
    const std::size_t end = scan(text, limit);
    continuing_ = end == limit;
    last_limit_ = limit;
    return end;
  }

 private:
  // The next quote at or after pos, remembered as line_end_finder remembers
  // carriage returns.
  std::size_t next_quote(std::string_view text, std::size_t pos, std::size_t limit) {
    if (quote_ < pos || (quote_ == quotes_searched_ && quotes_searched_ < limit)) {
      const std::size_t from = quote_ < pos ? pos : std::max(pos, quotes_searched_);
      const void* found =
          from < limit ? std::memchr(text.data() + from, QUOTE, limit - from) : nullptr;
      quote_ = found == nullptr
                   ? limit
                   : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      quotes_searched_ = limit;
    }
    return std::min(quote_, limit);
  }

  // Where at_ is within its record.
  enum class place { record_start, comment, field_start, unquoted, quoted };

  // From at_ on: the record's end, or limit with at_ and place_ where the
  // scan goes on.
  std::size_t scan(std::string_view text, std::size_t limit) {
    if (place_ == place::record_start && at_ < limit) {
      place_ = text[at_] == '#' ? place::comment : place::field_start;
    }
    if (place_ == place::comment) {
      const std::size_t end = lines_.find(text, at_, limit);
      at_ = end;
      return end;
    }
    while (at_ < limit) {
      const std::size_t quote = next_quote(text, at_, limit);
      if (place_ == place::quoted) {
        if (quote + 1 >= limit) {
          // A quote at the limit may be the first of a doubled one.
          at_ = quote;
          return limit;
        }
        const bool doubled = text[quote + 1] == QUOTE;
        at_ = quote + (doubled ? 2 : 1);
        place_ = doubled ? place::quoted : place::unquoted;
        continue;
      }
      const std::size_t end = lines_.find(text, at_, limit);
      if (end < quote) {
        return end;
      }
      if (quote == limit) {
        place_ = text[limit - 1] == delimiter_ ? place::field_start : place::unquoted;
        at_ = limit;
        return limit;
      }
      const bool opens = quote == at_
                             ? place_ == place::field_start || place_ == place::record_start
                             : text[quote - 1] == delimiter_;
      place_ = opens ? place::quoted : place::unquoted;
      at_ = quote + 1;
    }
    return limit;
  }

  bool quoting_;
  char delimiter_;
  line_end_finder lines_;
  std::size_t at_ = 0;
  place place_ = place::record_start;
  bool continuing_ = false;
  std::size_t last_limit_ = 0;
  std::size_t quote_ = 0;  // found, or equal to quotes_searched_ when there is none before it
  std::size_t quotes_searched_ = 0;
};

}  // namespace quadrantial::batch

namespace quadrantial::batch {

// The line ends in text, a carriage return and a line feed counted once.
inline std::size_t line_ends_in(std::string_view text) {
  std::size_t count = 0;
  line_end_finder ends;
  for (std::size_t pos = 0;;) {
    const std::size_t end = ends.find(text, pos, text.size());
    if (end == text.size()) {
      return count;
    }
    ++count;
    pos = after_line_end(text, end);
  }
}

}  // namespace quadrantial::batch
