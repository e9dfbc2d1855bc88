/*
 * Reads one field per call by searching for the next quote or delimiter, and hands back views into
 * the record, which must outlive them.
 */
#include "quoted_fields.hpp"

namespace quadrantial::batch {

std::size_t read_delimited_field(std::string_view record, std::size_t pos, char delimiter,
                                 delimited_field& field) {
  field = {};
  if (pos < record.size() && record[pos] == QUOTE && delimiter != QUOTE) {
    std::size_t at = pos + 1;
    while (true) {
      const std::size_t quote = record.find(QUOTE, at);
      if (quote == std::string_view::npos) {
        // The flag stays set if a doubled quote came before the missing close.
        field.text = record.substr(pos + 1);
        return record.size();
      }
      if (quote + 1 < record.size() && record[quote + 1] == QUOTE) {
        field.has_doubled_quote = true;
        at = quote + 2;
        continue;
      }
      if (quote + 1 == record.size() || record[quote + 1] == delimiter) {
        field.text = record.substr(pos + 1, quote - pos - 1);
        return quote + 1;
      }
      // Searching on from here keeps delimiters inside the quotes as text: `"a,b"c,d` gives
      // `"a,b"c` and returns 6.
      at = quote + 1;
      break;  // text after the closing quote: the field is taken as it stands
    }
    field.has_doubled_quote = false;
    const std::size_t end = record.find(delimiter, at);
    const std::size_t stop = end == std::string_view::npos ? record.size() : end;
    field.text = record.substr(pos, stop - pos);
    return stop;
  }
  // pos may equal record.size(), as after a trailing delimiter, and gives an empty field; beyond
  // that, substr throws.
  const std::size_t end = record.find(delimiter, pos);
  const std::size_t stop = end == std::string_view::npos ? record.size() : end;
  field.text = record.substr(pos, stop - pos);
  return stop;
}

}  // namespace quadrantial::batch
