#include "record_processor.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "count_text.hpp"
#include "evaluation.hpp"
#include "line_ends.hpp"
#include "quoted_fields.hpp"
#include "record_ends.hpp"

namespace quadrantial::batch {

namespace {

constexpr std::array<char, 4> COUNT_NAMES{'a', 'b', 'c', 'd'};
constexpr std::size_t QUOTED_FIELD_LIMIT = 40;

struct table {
  std::array<std::int32_t, 4> counts{};
};

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// The fields of a line that hold the counts, found in one pass that stops
// after the last of them.
struct count_texts {
  std::array<std::string_view, 4> text;
  std::array<bool, 4> found{};
  std::uint32_t fields_seen = 0;
};

void note_field(const record_settings& settings, std::uint32_t index, std::string_view field,
                count_texts& texts) {
  for (std::size_t k = 0; k < 4; ++k) {
    if (settings.count_fields[k] == index) {
      texts.text[k] = field;
      texts.found[k] = true;
    }
  }
}

// Calls visit(index, text) for each field of the line in order until it
// returns false. A quoted field's text is inside its quotes; one with a
// doubled quote keeps its quotes, so that a message shows them and no count
// or name can be it.
template <typename Visitor>
void for_each_field(const record_settings& settings, std::string_view line, Visitor visit) {
  std::size_t pos = 0;
  if (settings.delimiter) {
    const char delimiter = *settings.delimiter;
    for (std::uint32_t index = 0;; ++index) {
      delimited_field field;
      const std::size_t end = read_delimited_field(line, pos, delimiter, field);
      if (!visit(index, field.has_doubled_quote ? line.substr(pos, end - pos) : field.text) ||
          end == line.size()) {
        return;
      }
      pos = end + 1;
    }
  }
  for (std::uint32_t index = 0;; ++index) {
    while (pos < line.size() && is_blank(line[pos])) {
      ++pos;
    }
    if (pos == line.size()) {
      return;
    }
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) {
      ++pos;
    }
    if (!visit(index, line.substr(start, pos - start))) {
      return;
    }
  }
}

count_texts find_count_fields(const record_settings& settings, std::string_view line) {
  std::uint32_t last = 0;
  for (const std::uint32_t field : settings.count_fields) {
    last = field > last ? field : last;
  }
  count_texts texts;
  for_each_field(settings, line, [&](std::uint32_t index, std::string_view field) {
    note_field(settings, index, field, texts);
    texts.fields_seen = index + 1;
    return index < last;
  });
  return texts;
}

// The field as a message shows it: bytes that are not printable as \xHH, and
// cut short when long.
std::string quoted(std::string_view field) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text = "'";
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (i == QUOTED_FIELD_LIMIT) {
      text += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += HEX[byte >> 4U];
      text += HEX[byte & 0xfU];
    }
  }
  return text + "'";
}

// What is wrong with a record, found without building any text; the message
// is written only for the records that have a problem.
struct record_problem {
  enum class kind { none, missing, empty, not_an_integer, negative, too_large };
  kind what = kind::none;
  std::size_t count = 0;  // which of a, b, c, d
  std::uint32_t fields_seen = 0;
  std::string_view field;
};

record_problem::kind problem_of(request::count_reading reading) {
  using kind = record_problem::kind;
  switch (reading) {
    case request::count_reading::count:
      return kind::none;
    case request::count_reading::empty:
      return kind::empty;
    case request::count_reading::not_an_integer:
      return kind::not_an_integer;
    case request::count_reading::negative:
      return kind::negative;
    case request::count_reading::too_large:
      return kind::too_large;
  }
  return kind::not_an_integer;
}

record_problem read_table(const record_settings& settings, std::string_view line, table& t) {
  const count_texts texts = find_count_fields(settings, line);
  for (std::size_t k = 0; k < 4; ++k) {
    if (!texts.found[k]) {
      return {record_problem::kind::missing, k, texts.fields_seen, {}};
    }
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const record_problem::kind what = problem_of(request::read_count(texts.text[k], t.counts[k]));
    if (what != record_problem::kind::none) {
      return {what, k, texts.fields_seen, texts.text[k]};
    }
  }
  return {};
}

std::string message_of(const record_settings& settings, const record_problem& problem) {
  using kind = record_problem::kind;
  const std::string label = "field " + std::to_string(settings.count_fields[problem.count] + 1) +
                            " (" + COUNT_NAMES[problem.count] + ")";
  switch (problem.what) {
    case kind::missing:
      return label + " is missing: the line has " + std::to_string(problem.fields_seen) +
             (problem.fields_seen == 1 ? " field" : " fields");
    case kind::empty:
      return label + " is empty";
    case kind::negative:
      return label + " is negative: " + quoted(problem.field);
    case kind::too_large:
      return label + " exceeds 2147483647: " + quoted(problem.field);
    default:
      return label + " is not a non-negative integer: " + quoted(problem.field);
  }
}

void append_na_columns(const record_settings& settings, std::string& out) {
  const char delimiter = output_delimiter(settings);
  for (std::size_t i = 0; i < settings.columns.size(); ++i) {
    out += delimiter;
    out += "NA";
  }
}

// What the engine computes for every record of a chunk, planned once: with
// --classic each P-value column shows its classic counterpart, as the
// four-argument program prints it (six digits).
struct chunk_plan {
  request::plan plan;
  int digits = 6;
};

// The columns, and after them the P-value that is adjusted.
std::vector<request::quantity> computed_columns(const record_settings& settings) {
  std::vector<request::quantity> quantities = settings.columns;
  if (!settings.adjustments.empty()) {
    quantities.push_back(adjusted_column(settings));
  }
  return quantities;
}

chunk_plan plan_columns(const record_settings& settings, const fisher_request& request) {
  std::vector<request::quantity> quantities = computed_columns(settings);
  if (settings.classic) {
    for (request::quantity& q : quantities) {
      q = request::classic_counterpart(q).value_or(q);
    }
  }
  chunk_plan planned{
      request::plan_for(quantities, request.confidence_level, request.interval_alternative),
      settings.classic ? 6 : settings.digits};
  if (!settings.classic) {
    planned.plan.accurate = request;
  }
  return planned;
}

// The results of one record, appended to out as they are written: the row
// grows with its columns, however many there are.
// The P-value to adjust: the double that its 17 significant digits read as,
// so that it is the double nearest its exact value (the engine's double may
// lie an ulp away), and what any other program reads from --digits 17. One
// below the double range is 0.
double adjusted_input(request::quantity q, const request::table_values& values) {
  std::array<char, FORMATTED_SIZE> text{};
  const std::size_t length = request::write_value(q, values, MAX_DIGITS, text.data());
  double p = 0.0;
  const std::from_chars_result parsed = std::from_chars(text.data(), text.data() + length, p);
  return parsed.ec == std::errc{} ? p : 0.0;
}

// Returns the P-value that is adjusted.
double append_result_columns(const record_settings& settings, const chunk_plan& planned,
                             const table& t, std::string& out) {
  const auto& [a, b, c, d] = t.counts;
  request::table_values values;
  if (!request::evaluate_table(planned.plan, a, b, c, d, values)) {
    append_na_columns(settings, out);
    return std::numeric_limits<double>::quiet_NaN();
  }
  const char delimiter = output_delimiter(settings);
  const auto written = static_cast<std::ptrdiff_t>(settings.columns.size());
  const std::vector<request::quantity>& quantities = planned.plan.quantities;
  for (auto q = quantities.begin(); q != quantities.begin() + written; ++q) {
    const std::size_t at = out.size();
    out.resize(at + 1 + FORMATTED_SIZE);
    out[at] = delimiter;
    const std::size_t length = request::write_value(*q, values, planned.digits, &out[at + 1]);
    out.resize(at + 1 + length);
  }
  return settings.adjustments.empty() ? 0.0 : adjusted_input(quantities.back(), values);
}

void append_header_names(const record_settings& settings, std::string& out) {
  const char delimiter = output_delimiter(settings);
  for (std::size_t k = 0; k < settings.columns.size(); ++k) {
    out += delimiter;
    out += k < settings.column_names.size() ? settings.column_names[k]
                                            : column_name(settings.columns[k]);
  }
  for (const adjustment method : settings.adjustments) {
    out += delimiter;
    out += adjusted_column_name(method);
  }
}

// A record that lacks fields but holds a character that commonly separates
// them was most likely read with the wrong delimiter.
std::string_view delimiter_hint(const record_settings& settings, const record_problem& problem,
                                std::string_view line) {
  struct separator {
    char character;
    std::string_view hint;
  };
  static constexpr std::array<separator, 4> SEPARATORS{{
      {',', "the lines hold commas; for CSV give -d ,"},
      {'\t', "the lines hold tabs; for TSV give -d '\\t'"},
      {';', "the lines hold semicolons; give -d ';'"},
      {'|', "the lines hold vertical bars; give -d '|'"},
  }};
  if (problem.what != record_problem::kind::missing) {
    return {};
  }
  for (const separator& s : SEPARATORS) {
    const bool separates_already =
        settings.delimiter ? *settings.delimiter == s.character : is_blank(s.character);
    if (!separates_already && line.find(s.character) != std::string_view::npos) {
      return s.hint;
    }
  }
  return {};
}

void note_bad_record(const record_settings& settings, const chunk_origin& origin,
                     std::uint64_t line_number, const record_problem& problem,
                     std::string_view line, chunk_result& result) {
  if (result.bad_records++ == 0) {
    result.first_bad_line = line_number;
    result.hint = delimiter_hint(settings, problem, line);
  }
  if (settings.quiet) {
    return;
  }
  result.diagnostics += "quadrantial-batch: ";
  result.diagnostics += origin.source_name;
  result.diagnostics += ':';
  result.diagnostics += std::to_string(line_number);
  result.diagnostics += ": ";
  result.diagnostics += message_of(settings, problem);
  result.diagnostics += '\n';
}

void note_p_value(const record_settings& settings, double p_value, chunk_result& result) {
  if (!settings.adjustments.empty()) {
    result.p_values.push_back({result.output.size(), p_value});
  }
}

// A line without its line end, and whether that began with a carriage
// return.
struct split_line {
  std::string_view content;
  bool crlf = false;
};

// The record of text from pos to its end at end. One that runs to the end
// of the text inside an unclosed quote ends at its last line end.
split_line record_at(std::string_view text, std::size_t pos, std::size_t end) {
  if (end < text.size()) {
    return {text.substr(pos, end - pos), text[end] == '\r'};
  }
  std::string_view content = text.substr(pos);
  const bool feed = content.ends_with('\n');
  content.remove_suffix(feed ? 1 : 0);
  const bool carriage_return = content.ends_with('\r');
  content.remove_suffix(carriage_return ? 1 : 0);
  return {content, carriage_return};
}

}  // namespace

std::optional<std::array<std::uint32_t, 4>> fields_named(const record_settings& settings,
                                                         std::string_view header,
                                                         const std::array<std::string, 4>& names,
                                                         std::string& problem) {
  std::array<std::optional<std::uint32_t>, 4> found;
  for_each_field(settings, header, [&](std::uint32_t index, std::string_view field) {
    for (std::size_t k = 0; k < 4 && problem.empty(); ++k) {
      if (field != names[k]) {
        continue;
      }
      if (found[k] && *found[k] != index) {
        problem = "the header has more than one field named '" + names[k] + "'";
      }
      found[k] = index;
    }
    return problem.empty();
  });
  std::array<std::uint32_t, 4> fields{};
  for (std::size_t k = 0; k < 4 && problem.empty(); ++k) {
    if (!found[k]) {
      problem = "the header has no field named '" + names[k] + "'";
    }
    fields[k] = found[k].value_or(0);
  }
  if (!problem.empty()) {
    return std::nullopt;
  }
  return fields;
}

void append_unread_record(const record_settings& settings, bool crlf, chunk_result& result) {
  append_na_columns(settings, result.output);
  if (!settings.adjustments.empty()) {
    result.p_values.push_back({result.output.size(), std::numeric_limits<double>::quiet_NaN()});
  }
  result.output += crlf ? "\r\n" : "\n";
}

result_column adjusted_column(const record_settings& settings) {
  return request::chosen_p_value(settings.interval_alternative);
}

fisher_request request_for(const record_settings& settings) {
  return request_for(computed_columns(settings), settings.level, settings.interval_alternative,
                     settings.null_odds_ratio);
}

std::string adjusted_column_name(adjustment method) {
  return std::string(P_VALUE_NAME) + "_" + std::string(adjustment_name(method));
}

char output_delimiter(const record_settings& settings) { return settings.delimiter.value_or('\t'); }

void process_chunk(const record_settings& settings, const fisher_request& request,
                   std::string_view text, const chunk_origin& origin, chunk_result& result) {
  result.output.clear();
  result.diagnostics.clear();
  result.records = 0;
  result.bad_records = 0;
  result.first_bad_line = 0;
  result.hint = {};
  result.p_values.clear();
  result.stopped = false;
  result.output.reserve(text.size() + text.size() / 2 + 64);
  const chunk_plan planned = plan_columns(settings, request);
  bool header_pending = origin.header_pending;
  std::uint64_t line_number = origin.first_line;
  record_end_finder record_ends(settings.delimiter);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = record_ends.find(text, pos, text.size());
    // A line that ends in a carriage return, with a line feed or without,
    // is written with both.
    const split_line line = record_at(text, pos, end);
    pos = after_line_end(text, end);
    const std::uint64_t record_line = line_number;
    line_number += 1 + (settings.delimiter ? line_ends_in(line.content) : 0);
    std::string& out = result.output;
    const std::size_t row_start = out.size();
    out += line.content;
    if (line.content.empty() || line.content.front() == '#') {
      // Passed through as it was.
    } else if (header_pending) {
      header_pending = false;
      append_header_names(settings, out);
    } else {
      ++result.records;
      table t;
      const record_problem problem = read_table(settings, line.content, t);
      if (problem.what != record_problem::kind::none) {
        note_bad_record(settings, origin, record_line, problem, line.content, result);
        if (settings.strict) {
          out.resize(row_start);
          result.stopped = true;
          return;
        }
        append_na_columns(settings, out);
        note_p_value(settings, std::numeric_limits<double>::quiet_NaN(), result);
      } else {
        note_p_value(settings, append_result_columns(settings, planned, t, out), result);
      }
    }
    out += line.crlf ? "\r\n" : "\n";
  }
}

}  // namespace quadrantial::batch
