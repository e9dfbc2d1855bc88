// Fields separated by one delimiter character, quoted as RFC 4180 writes
// them: a field that starts with a double quote runs to the matching quote,
// and holds delimiters, line breaks and doubled quotes ("") as text.
#pragma once

#include <cstddef>
#include <string_view>

namespace quadrantial::batch {

inline constexpr char QUOTE = '"';

struct delimited_field {
  // The field's text: inside the quotes for a quoted field (a doubled quote
  // still doubled), the field as it stands otherwise.
  std::string_view text;
  // A quoted field whose text must be read with "" as ": no count can be.
  bool has_doubled_quote = false;
};

// Reads the field that starts at pos in record; returns the position of the
// delimiter after it, or record.size() when it is the last field. A quoted
// field with text after its closing quote (`"12"3`) is taken whole, quotes
// included; an unclosed quote runs to the end of the record.
std::size_t read_delimited_field(std::string_view record, std::size_t pos, char delimiter,
                                 delimited_field& field);

}  // namespace quadrantial::batch
