// What the record-processing core must do with any bytes at all: shared by
// the fuzzer and by the test that replays its corpus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record_processor.hpp"

namespace batch_contract {

using quadrantial::batch::chunk_origin;
using quadrantial::batch::chunk_result;
using quadrantial::batch::record_settings;
using quadrantial::batch::result_column;

// The first byte chooses the settings, the second where to cut the text into
// two chunks; the rest is the text.
struct fuzz_case {
  record_settings settings;
  bool header = false;
  std::size_t cut = 0;
  std::string text;
};

inline fuzz_case decode(const std::uint8_t* data, std::size_t size) {
  fuzz_case c;
  if (size < 2) {
    return c;
  }
  const unsigned choice = data[0];
  record_settings& s = c.settings;
  if ((choice & 3U) == 1) {
    s.delimiter = ',';
  } else if ((choice & 3U) == 2) {
    s.delimiter = '\t';
  }
  c.header = (choice & 4U) != 0;
  s.strict = (choice & 8U) != 0;
  s.classic = (choice & 16U) != 0;
  if ((choice & 32U) != 0) {
    s.count_fields = {1, 2, 3, 4};
  }
  if ((choice & 64U) != 0 && !s.classic) {
    s.columns = {result_column::mid_two_tail, result_column::log10_point,
                 result_column::odds_ratio,   result_column::conditional_odds_ratio,
                 result_column::ci_low,       result_column::ci_high};
  }
  s.digits = (choice & 128U) != 0 ? 17 : 6;
  c.text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  // Cut after a line feed, so that both chunks hold whole lines.
  const std::size_t wanted = c.text.empty() ? 0 : data[1] % (c.text.size() + 1);
  const std::size_t line_feed = c.text.find('\n', wanted);
  c.cut = line_feed == std::string::npos ? c.text.size() : line_feed + 1;
  return c;
}

inline chunk_result run(const fuzz_case& c, std::string_view text, std::uint64_t first_line,
                        bool header_pending) {
  const quadrantial::fisher_request request = quadrantial::batch::request_for(
      c.settings.columns, c.settings.level, c.settings.interval_alternative);
  chunk_result result;
  quadrantial::batch::process_chunk(c.settings, request, text,
                                    chunk_origin{"input", first_line, header_pending}, result);
  return result;
}

inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

inline std::string_view without_cr(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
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
  const std::vector<std::string_view> in = lines_of(c.text);
  const std::vector<std::string_view> out = lines_of(whole.output);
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
    const std::string_view content = without_cr(in[i]);
    const bool crlf = content.size() != in[i].size();
    if (is_passed_through(content)) {
      if (out[i] != in[i]) {
        return "line " + std::to_string(i + 1) + " was not passed through";
      }
      continue;
    }
    std::string_view written = out[i];
    if (written.substr(0, content.size()) != content) {
      return "line " + std::to_string(i + 1) + " does not start with its input";
    }
    if (crlf != (!written.empty() && written.back() == '\r')) {
      return "line " + std::to_string(i + 1) + " lost or gained its carriage return";
    }
    written = without_cr(written.substr(content.size()));
    if (header_pending) {
      header_pending = false;
      continue;
    }
    bool bad = false;
    const std::string problem = columns_problem(c, written, bad);
    if (!problem.empty()) {
      return "line " + std::to_string(i + 1) + ": " + problem;
    }
    na_rows += bad ? 1 : 0;
  }
  const std::size_t messages = lines_of(whole.diagnostics).size();
  if (messages != whole.bad_records || na_rows + (whole.stopped ? 1 : 0) != whole.bad_records) {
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
