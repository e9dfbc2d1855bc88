// The heart of quadrantial-batch: a chunk of whole input lines in, the lines
// that the program writes for them and its messages about bad records out.
// It has no state between calls, so chunks can be processed on any thread in
// any order and written in input order afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "multiple_testing.hpp"
#include "quadrantial/fisher.hpp"
#include "result_columns.hpp"

namespace quadrantial::batch {

// How records are read and what is written after them.
struct record_settings {
  // nullopt: fields are separated by runs of tabs and spaces, and a tab goes
  // before the results; otherwise exactly this character separates fields.
  std::optional<char> delimiter;
  // The 0-based fields that hold a, b, c and d.
  std::array<std::uint32_t, 4> count_fields{0, 1, 2, 3};
  std::vector<result_column> columns{result_column::point, result_column::lower,
                                     result_column::upper, result_column::two_tail};
  // The header's name of each column; where there is none, the column's
  // own name.
  std::vector<std::string_view> column_names;
  int digits = 6;
  double level = 0.95;
  alternative interval_alternative = alternative::two_sided;
  // The odds ratio that the P-values test against (1: independence).
  double null_odds_ratio = 1.0;
  // The classic doubles, as the four-argument program prints them.
  bool classic = false;
  // Stop at the first bad record instead of writing NA for it.
  bool strict = false;
  // No message for each bad record (the run's summary still counts them).
  bool quiet = false;
  // Adjusted P-value columns, each after the others: their values need every
  // record, so a chunk leaves room for them (see chunk_result::p_values).
  std::vector<adjustment> adjustments;
};

// Where a chunk comes from, for messages and for the header.
struct chunk_origin {
  std::string_view source_name;
  // The number of the chunk's first line within its source (from 1).
  std::uint64_t first_line = 1;
  // The first line of the chunk that is neither empty nor a comment is the
  // source's header.
  bool header_pending = false;
};

struct chunk_result {
  std::string output;       // every line of the chunk, each ending in a line feed
  std::string diagnostics;  // one line per bad record
  std::uint64_t records = 0;
  std::uint64_t bad_records = 0;
  // The line of the first bad record, and a hint when its line suggests
  // that the fields are separated by another character.
  std::uint64_t first_bad_line = 0;
  std::string_view hint;
  // With adjustments: each record's P-value (NaN for a bad one) and where
  // in output its adjusted columns go.
  struct adjusted_record {
    std::size_t offset;
    double p_value;
  };
  std::vector<adjusted_record> p_values;
  // Set when settings.strict stopped the chunk at a bad record; output then
  // ends before that record.
  bool stopped = false;
};

// Processes text, which holds whole lines: each ends in a line feed, a
// carriage return and a line feed, or a carriage return alone, except perhaps
// the last line of a source. result is overwritten (its buffers are
// reused).
void process_chunk(const record_settings& settings, const fisher_request& request,
                   std::string_view text, const chunk_origin& origin, chunk_result& result);

// The fields of the header line that bear the names (a quoted field read
// without its quotes), or nullopt with problem set naming the first name
// that no field, or more than one, bears.
std::optional<std::array<std::uint32_t, 4>> fields_named(const record_settings& settings,
                                                         std::string_view header,
                                                         const std::array<std::string, 4>& names,
                                                         std::string& problem);

// Appends the row of a record whose line was too long to be read: the result
// columns, all NA, after nothing, and the line end.
void append_unread_record(const record_settings& settings, bool crlf, chunk_result& result);

// The P-value that the adjusted columns adjust: p_value's.
result_column adjusted_column(const record_settings& settings);

// What the engine computes for each record of these settings.
fisher_request request_for(const record_settings& settings);

// The adjusted P-value columns' names: p_value_bh and so on.
std::string adjusted_column_name(adjustment method);

// The separator written before the results.
char output_delimiter(const record_settings& settings);

}  // namespace quadrantial::batch
