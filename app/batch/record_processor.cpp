#include "record_processor.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "line_ends.hpp"
#include "number_format.hpp"
#include "quadrantial/exact_test.hpp"
#include "result_format.hpp"

namespace quadrantial::batch {

namespace {

constexpr std::array<char, 4> COUNT_NAMES{'a', 'b', 'c', 'd'};
constexpr std::size_t QUOTED_FIELD_LIMIT = 40;

struct table {
  std::array<std::int32_t, 4> counts{};
};

// A line without its line end, and whether that began with a carriage
// return.
struct split_line {
  std::string_view content;
  bool crlf = false;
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

count_texts find_count_fields(const record_settings& settings, std::string_view line) {
  std::uint32_t last = 0;
  for (const std::uint32_t field : settings.count_fields) {
    last = field > last ? field : last;
  }
  count_texts texts;
  std::size_t pos = 0;
  if (settings.delimiter) {
    const char delimiter = *settings.delimiter;
    for (std::uint32_t index = 0; index <= last; ++index) {
      const std::size_t next = line.find(delimiter, pos);
      const std::size_t end = next == std::string_view::npos ? line.size() : next;
      note_field(settings, index, line.substr(pos, end - pos), texts);
      texts.fields_seen = index + 1;
      if (next == std::string_view::npos) {
        break;
      }
      pos = next + 1;
    }
    return texts;
  }
  for (std::uint32_t index = 0; index <= last; ++index) {
    while (pos < line.size() && is_blank(line[pos])) {
      ++pos;
    }
    if (pos == line.size()) {
      break;
    }
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) {
      ++pos;
    }
    note_field(settings, index, line.substr(start, pos - start), texts);
    texts.fields_seen = index + 1;
  }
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

// Reads a count strictly: decimal digits only, at most 2^31 - 1.
record_problem::kind read_count(std::string_view field, std::int32_t& count) {
  using kind = record_problem::kind;
  if (field.empty()) {
    return kind::empty;
  }
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < field.size() && i < 11; ++i) {
    const auto digit = static_cast<unsigned>(field[i]) - unsigned{'0'};
    if (digit > 9) {
      break;
    }
    value = value * 10 + digit;
  }
  if (i == field.size() && value <= std::numeric_limits<std::int32_t>::max()) {
    count = static_cast<std::int32_t>(value);
    return kind::none;
  }
  // The slow path: only records that are bad, or have leading zeros.
  const std::size_t first = field.front() == '-' ? 1 : 0;
  const std::size_t end = field.find_first_not_of("0123456789", first);
  if (end != std::string_view::npos || field.size() == first) {
    return kind::not_an_integer;
  }
  const std::size_t significant = field.find_first_not_of('0', first);
  if (first == 1) {
    return significant == std::string_view::npos ? kind::not_an_integer : kind::negative;
  }
  if (significant == std::string_view::npos) {
    count = 0;
    return kind::none;
  }
  const std::string_view digits = field.substr(significant);
  const std::from_chars_result parsed =
      std::from_chars(digits.data(), digits.data() + digits.size(), count);
  return parsed.ec == std::errc{} ? kind::none : kind::too_large;
}

record_problem read_table(const record_settings& settings, std::string_view line, table& t) {
  const count_texts texts = find_count_fields(settings, line);
  for (std::size_t k = 0; k < 4; ++k) {
    if (!texts.found[k]) {
      return {record_problem::kind::missing, k, texts.fields_seen, {}};
    }
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const record_problem::kind what = read_count(texts.text[k], t.counts[k]);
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

std::int32_t classic_mode(p_value_kind kind) {
  switch (kind) {
    case p_value_kind::point:
      return point_probability;
    case p_value_kind::lower:
      return lower_tail;
    case p_value_kind::upper:
      return upper_tail;
    default:
      return two_tail;
  }
}

double statistic_of(const fisher_result& result, result_column column) {
  switch (column) {
    case result_column::odds_ratio:
      return result.odds_ratio;
    case result_column::cond_odds_ratio:
      return result.conditional_odds_ratio;
    case result_column::ci_low:
      return result.ci_low;
    default:
      return result.ci_high;
  }
}

void append_na_columns(const record_settings& settings, std::string& out) {
  const char delimiter = output_delimiter(settings);
  for (std::size_t i = 0; i < settings.columns.size(); ++i) {
    out += delimiter;
    out += "NA";
  }
}

// The table as the four-argument program prints it: the classic doubles for
// grand totals it covers, the accurate value to six digits beyond them.
void append_classic_columns(const record_settings& settings, const table& t, std::string& out) {
  const auto& [a, b, c, d] = t.counts;
  const bool covered = std::int64_t{a} + b + c + d <= MAX_GRAND_TOTAL;
  fisher_result result;
  if (!covered) {
    fisher_request request;
    fisher_test(a, b, c, d, request, result);
  }
  const char delimiter = output_delimiter(settings);
  char buffer[FORMATTED_SIZE];
  for (const result_column column : settings.columns) {
    out += delimiter;
    const p_value_kind kind = shown_p_value(column).value_or(p_value_kind::two_tail);
    if (covered) {
      out += format_probability(exact_test(a, b, c, d, classic_mode(kind)));
    } else {
      out.append(buffer, write_p_value(result, kind, 6, buffer));
    }
  }
}

// How one column is written, decided once per chunk rather than per value.
struct column_plan {
  enum class form { probability, logarithm, statistic };
  form how = form::probability;
  p_value_kind kind = p_value_kind::point;
  result_column column = result_column::point;
};

std::vector<column_plan> plan_columns(const record_settings& settings) {
  std::vector<column_plan> plans;
  plans.reserve(settings.columns.size());
  for (const result_column column : settings.columns) {
    const std::optional<p_value_kind> kind = shown_p_value(column);
    const column_plan::form how = !kind                           ? column_plan::form::statistic
                                  : is_probability_column(column) ? column_plan::form::probability
                                                                  : column_plan::form::logarithm;
    plans.push_back({how, kind.value_or(p_value_kind::point), column});
  }
  return plans;
}

// The longest text that one record's results can take.
constexpr std::size_t MAX_RESULTS_SIZE = 18 * (FORMATTED_SIZE + 1);

void append_accurate_columns(const record_settings& settings, const fisher_request& request,
                             const std::vector<column_plan>& plans, const table& t,
                             std::string& out) {
  const auto& [a, b, c, d] = t.counts;
  fisher_result result;
  if (!fisher_test(a, b, c, d, request, result)) {
    append_na_columns(settings, out);
    return;
  }
  // The results are gathered here and appended at once.
  std::array<char, MAX_RESULTS_SIZE> row;
  std::size_t length = 0;
  const char delimiter = output_delimiter(settings);
  for (const column_plan& plan : plans) {
    char* const at = row.data() + length + 1;
    row[length] = delimiter;
    switch (plan.how) {
      case column_plan::form::probability:
        length += 1 + write_p_value(result, plan.kind, settings.digits, at);
        break;
      case column_plan::form::logarithm:
        length += 1 + write_double(decimal_log(p_value_of(result, plan.kind)), settings.digits, at);
        break;
      case column_plan::form::statistic:
        length += 1 + write_double(statistic_of(result, plan.column), settings.digits, at);
        break;
    }
  }
  out.append(row.data(), length);
}

void append_header_names(const record_settings& settings, std::string& out) {
  const char delimiter = output_delimiter(settings);
  for (const result_column column : settings.columns) {
    out += delimiter;
    out += column_name(column);
  }
}

void note_bad_record(const chunk_origin& origin, std::uint64_t line_number,
                     const std::string& problem, chunk_result& result) {
  ++result.bad_records;
  result.diagnostics += "quadrantial-batch: ";
  result.diagnostics += origin.source_name;
  result.diagnostics += ':';
  result.diagnostics += std::to_string(line_number);
  result.diagnostics += ": ";
  result.diagnostics += problem;
  result.diagnostics += '\n';
}

}  // namespace

void append_unread_record(const record_settings& settings, bool crlf, std::string& out) {
  append_na_columns(settings, out);
  out += crlf ? "\r\n" : "\n";
}

char output_delimiter(const record_settings& settings) { return settings.delimiter.value_or('\t'); }

void process_chunk(const record_settings& settings, const fisher_request& request,
                   std::string_view text, const chunk_origin& origin, chunk_result& result) {
  result.output.clear();
  result.diagnostics.clear();
  result.records = 0;
  result.bad_records = 0;
  result.stopped = false;
  result.output.reserve(text.size() + text.size() / 2 + 64);
  const std::vector<column_plan> plans = plan_columns(settings);
  bool header_pending = origin.header_pending;
  std::uint64_t line_number = origin.first_line;
  line_end_finder line_ends;
  for (std::size_t pos = 0; pos < text.size(); ++line_number) {
    const std::size_t end = line_ends.find(text, pos, text.size());
    // A line that ends in a carriage return, with a line feed or without,
    // is written with both.
    const split_line line{text.substr(pos, end - pos), end < text.size() && text[end] == '\r'};
    pos = after_line_end(text, end);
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
        note_bad_record(origin, line_number, message_of(settings, problem), result);
        if (settings.strict) {
          out.resize(row_start);
          result.stopped = true;
          return;
        }
        append_na_columns(settings, out);
      } else if (settings.classic) {
        append_classic_columns(settings, t, out);
      } else {
        append_accurate_columns(settings, request, plans, t, out);
      }
    }
    out += line.crlf ? "\r\n" : "\n";
  }
}

}  // namespace quadrantial::batch
