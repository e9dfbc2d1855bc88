// What the record-processing core must do with any bytes at all: shared by
// the fuzzer and by the test that replays its corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_options.hpp"
#include "record_processor.hpp"

namespace batch_contract {

using quadrantial::batch::chunk_origin;
using quadrantial::batch::chunk_result;
using quadrantial::batch::record_settings;
using quadrantial::batch::result_column;

// The first byte chooses where to cut the text into two chunks, the second
// how many bytes after it spell the command line (fuzz_options); the rest
// is the text.
struct fuzz_case {
  record_settings settings;
  bool header = false;
  std::size_t cut = 0;
  std::string text;
};

// Just after the first line end at or after pos (a carriage return and a
// line feed are one), or the end of text.
inline std::size_t after_line_end_from(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '\n') {
      return i + 1;
    }
    if (text[i] == '\r') {
      return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
    }
  }
  return text.size();
}

// Whether a quoted field may hold line ends: with a delimiter other than the
// quote.
inline bool records_span_lines(const record_settings& settings) {
  return settings.delimiter && *settings.delimiter != '"';
}

// Where each record of text begins, and its end: the records as RFC 4180
// reads them, found byte by byte. A comment line ends at its line end; a
// record inside an unclosed quote runs to the end of the text.
inline std::vector<std::size_t> record_starts(std::string_view text, char delimiter) {
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    const bool comment = text[pos] == '#';
    bool quoted = false;
    bool field_start = true;
    for (; pos < text.size(); ++pos) {
      const char ch = text[pos];
      if (quoted) {
        if (ch == '"') {
          const bool doubled = pos + 1 < text.size() && text[pos + 1] == '"';
          pos += doubled ? 1 : 0;
          quoted = doubled;
        }
        continue;
      }
      if (ch == '\n' || ch == '\r') {
        break;
      }
      quoted = !comment && ch == '"' && field_start;
      field_start = ch == delimiter;
    }
    pos = after_line_end_from(text, pos);
  }
  starts.push_back(text.size());
  return starts;
}

inline fuzz_case decode(const std::uint8_t* data, std::size_t size) {
  fuzz_case c;
  if (size < 2) {
    return c;
  }
  const std::size_t option_bytes = std::min<std::size_t>(data[1], size - 2);
  const quadrantial::batch::batch_options options =
      fuzz_options::options_of(data + 2, option_bytes);
  c.settings = options.records;
  c.header = options.header;
  c.text.assign(reinterpret_cast<const char*>(data + 2 + option_bytes), size - 2 - option_bytes);
  // Cut after a line end, so that both chunks hold whole lines.
  const std::size_t wanted = c.text.empty() ? 0 : data[0] % (c.text.size() + 1);
  c.cut = wanted == 0 ? 0 : after_line_end_from(c.text, wanted - 1);
  if (records_span_lines(c.settings)) {
    const std::vector<std::size_t> starts = record_starts(c.text, *c.settings.delimiter);
    c.cut = *std::lower_bound(starts.begin(), starts.end(), c.cut);
  }
  return c;
}

inline chunk_result run(const fuzz_case& c, std::string_view text, std::uint64_t first_line,
                        bool header_pending) {
  const quadrantial::fisher_request request = quadrantial::batch::request_for(c.settings);
  chunk_result result;
  quadrantial::batch::process_chunk(c.settings, request, text,
                                    chunk_origin{"input", first_line, header_pending}, result);
  return result;
}

// A line as written to the output: without its line end, and whether that
// began with a carriage return.
struct line {
  std::string_view content;
  bool cr = false;
};

// The lines of text, ended by a line feed, a carriage return and a line
// feed, or a carriage return alone.
inline std::vector<line> lines_of(std::string_view text) {
  std::vector<line> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = after_line_end_from(text, pos);
    std::size_t end = next;
    if (end > pos && text[end - 1] == '\n') {
      --end;
    }
    const bool cr = end > pos && text[end - 1] == '\r';
    lines.push_back({text.substr(pos, end - pos - (cr ? 1 : 0)), cr});
    pos = next;
  }
  return lines;
}

// The records of text as lines: each without its line end (the last of an
// unclosed quote without the line end it ends in).
inline std::vector<line> records_of(std::string_view text, const record_settings& settings) {
  if (!records_span_lines(settings)) {
    return lines_of(text);
  }
  const std::vector<std::size_t> starts = record_starts(text, *settings.delimiter);
  std::vector<line> records;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    std::string_view record = text.substr(starts[k], starts[k + 1] - starts[k]);
    record.remove_suffix(record.ends_with('\n') ? 1 : 0);
    const bool cr = record.ends_with('\r');
    record.remove_suffix(cr ? 1 : 0);
    records.push_back({record, cr});
  }
  return records;
}

inline bool is_passed_through(std::string_view content) {
  return content.empty() || content.front() == '#';
}

// Empty when the appended part of a record line is the right number of
// non-empty columns, all "NA" or none; bad is set for an NA row.
inline std::string columns_problem(const fuzz_case& c, std::string_view appended, bool& bad) {
  const char delimiter = quadrantial::batch::output_delimiter(c.settings);
  std::vector<std::string_view> columns;
  for (std::size_t pos = 0; pos < appended.size();) {
    if (appended[pos] != delimiter) {
      return "a result column does not follow the delimiter";
    }
    const std::size_t next = std::min(appended.find(delimiter, pos + 1), appended.size());
    columns.push_back(appended.substr(pos + 1, next - pos - 1));
    pos = next;
  }
  if (columns.size() != c.settings.columns.size()) {
    return "wrong number of result columns";
  }
  std::size_t na = 0;
  for (const std::string_view column : columns) {
    if (column.empty()) {
      return "an empty result column";
    }
    na += column == "NA" ? 1U : 0U;
  }
  if (na != 0 && na != columns.size()) {
    return "NA in some columns only";
  }
  bad = na != 0;
  return {};
}

// Empty when the output of the whole text keeps the contract: one line out
// for every line in, each starting with the line as it was, results or NA
// after records, one message for each NA row; and when cutting the text into
// two chunks changes nothing.
inline std::string contract_problem(const fuzz_case& c) {
  const chunk_result whole = run(c, c.text, 1, c.header);
  const std::vector<line> in = records_of(c.text, c.settings);
  const std::vector<line> out = records_of(whole.output, c.settings);
  if (!whole.output.empty() && whole.output.back() != '\n') {
    return "the output does not end in a line feed";
  }
  if (whole.stopped ? out.size() >= in.size() : out.size() != in.size()) {
    return "the output has " + std::to_string(out.size()) + " lines for " +
           std::to_string(in.size());
  }
  bool header_pending = c.header;
  std::uint64_t na_rows = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string_view content = in[i].content;
    if (out[i].cr != in[i].cr) {
      return "line " + std::to_string(i + 1) + " lost or gained its carriage return";
    }
    if (is_passed_through(content)) {
      if (out[i].content != content) {
        return "line " + std::to_string(i + 1) + " was not passed through";
      }
      continue;
    }
    const std::string_view written = out[i].content;
    if (written.substr(0, content.size()) != content) {
      return "line " + std::to_string(i + 1) + " does not start with its input";
    }
    if (header_pending) {
      header_pending = false;
      continue;
    }
    bool bad = false;
    const std::string problem = columns_problem(c, written.substr(content.size()), bad);
    if (!problem.empty()) {
      return "line " + std::to_string(i + 1) + ": " + problem;
    }
    na_rows += bad ? 1 : 0;
  }
  const std::size_t messages = lines_of(whole.diagnostics).size();
  const std::size_t expected_messages = c.settings.quiet ? 0 : whole.bad_records;
  if (messages != expected_messages || na_rows + (whole.stopped ? 1 : 0) != whole.bad_records) {
    return "messages and NA rows do not match";
  }
  if (c.header || whole.stopped) {
    return {};
  }
  const std::string_view first(c.text.data(), c.cut);
  const chunk_result head = run(c, first, 1, false);
  const chunk_result tail =
      run(c, std::string_view(c.text).substr(c.cut), 1 + lines_of(first).size(), false);
  if (head.output + tail.output != whole.output ||
      head.diagnostics + tail.diagnostics != whole.diagnostics) {
    return "two chunks give other output than one";
  }
  return {};
}

}  // namespace batch_contract
