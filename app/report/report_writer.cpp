/*
 * Computes all quantities of a report in one evaluation and lays them out as labelled text or as
 * one JSON object. compute_report comes first; its values then go, with the same options, to
 * text_report or json_report, which only build strings and leave the writing to the caller. The
 * table P_VALUES drives the request, the text lines and the JSON members alike, so a row added
 * there appears in all three.
 */
#include "report_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace quadrantial::report {

namespace {

using request::quantity;
using request::table_values;

// A P-value of the report; its JSON key is the quantity's name.
struct labelled_p_value {
  quantity value;
  // Lets the JSON report tell a true zero from a value too small for a double.
  quantity log10;
  std::string_view label;  // the text report's label
};

// The order of the rows is the order in both reports. The array size has to match the rows: with
// fewer rows than the size, the rest would be filled with empty entries without an error.
constexpr std::array<labelled_p_value, 7> P_VALUES{{
    {quantity::point, quantity::log10_point, "point probability   P(t = a)"},
    {quantity::lower, quantity::log10_lower, "lower tail          P(t <= a)"},
    {quantity::upper, quantity::log10_upper, "upper tail          P(t >= a)"},
    {quantity::two_tail, quantity::log10_two_tail, "two-tailed          P(no more probable)"},
    {quantity::mid_lower, quantity::log10_mid_lower, "mid-P lower"},
    {quantity::mid_upper, quantity::log10_mid_upper, "mid-P upper"},
    {quantity::mid_two_tail, quantity::log10_mid_two_tail, "mid-P two-tailed"},
}};

// Every quantity that the report shows.
std::vector<quantity> reported_quantities() {
  std::vector<quantity> quantities;
  for (const labelled_p_value& entry : P_VALUES) {
    quantities.push_back(entry.value);
    quantities.push_back(entry.log10);
  }
  // Both reports read these four by name, outside P_VALUES, so they are requested separately.
  for (const quantity q : {quantity::odds_ratio, quantity::conditional_odds_ratio, quantity::ci_low,
                           quantity::ci_high}) {
    quantities.push_back(q);
  }
  return quantities;
}

// With the indent of two, values start after 50 characters. A longer label pushes its value to the
// right instead of being cut.
constexpr std::size_t LABEL_WIDTH = 48;

// The search result is used without a test for the end, so every quantity that chosen_p_value can
// return must stand as a value in P_VALUES. Check this before removing a row.
const labelled_p_value& p_value_of_alternative(alternative chosen) {
  const quantity value = request::chosen_p_value(chosen);
  return *std::find_if(P_VALUES.begin(), P_VALUES.end(),
                       [value](const labelled_p_value& entry) { return entry.value == value; });
}

// two_sided leaves the switch for the last return, which also gives the function a result on every
// path.
const char* relation_of(alternative chosen) {
  switch (chosen) {
    case alternative::less:
      return "less than";
    case alternative::greater:
      return "greater than";
    case alternative::two_sided:
      break;
  }
  return "not equal to";
}

std::string value_text(const table_values& values, quantity q, int digits) {
  std::array<char, FORMATTED_SIZE> buffer{};
  // The text is taken by the returned length, so no terminating zero is relied on.
  const std::size_t length = request::write_value(q, values, digits, buffer.data());
  return {buffer.data(), length};
}

// The shortest form that reads back as x, for JSON; x is finite.
std::string round_trip_text(double x) {
  std::array<char, FORMATTED_SIZE> buffer{};
  const std::to_chars_result written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  return {buffer.data(), written.ptr};
}

// The alternative hypothesis against the null odds ratio, in its shortest
// form: "true odds ratio is greater than 2".
std::string hypothesis_of(const report_options& options) {
  return std::string("true odds ratio is ") + relation_of(options.chosen_alternative) + " " +
         round_trip_text(options.null_odds_ratio);
}

// JSON has no infinity or NaN, so such a value becomes null; the caller's text member still shows
// it.
std::string json_number_or_null(double x) {
  return std::isfinite(x) ? round_trip_text(x) : std::string("null");
}

// Fifteen significant digits hide the rounding of the product: 0.29 * 100 gives 28.999999999999996
// as a double, which is shown as 29. The shortest round-trip form would show the long number.
std::string level_percent(double level) {
  std::array<char, FORMATTED_SIZE> buffer{};
  const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                     level * 100.0, std::chars_format::general, 15);
  return {buffer.data(), written.ptr};
}

std::string padded(std::string_view text, std::size_t width) {
  std::string line(text);
  // At least one blank follows the text even when it fills the width, so a label never runs into
  // its value.
  line.resize(std::max(width, line.size() + 1), ' ');
  return line;
}

std::string right_aligned(const std::string& text, std::size_t width) {
  // The comparison comes first because the sizes are unsigned: for a text longer than the width
  // the difference would wrap to a huge count. Such a text is returned unpadded.
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// Sums of counts need 64 bits: two counts of 2147483647 make 4294967294, and four make 8589934588.
struct margins {
  std::int64_t live, dead, group_a, group_b, total;
};

margins margins_of(const std::array<std::int32_t, 4>& n) {
  // Widening the first term is enough, as the additions run from left to right and each later term
  // is converted to the wider type. Without it the sum would be formed in 32 bits and could
  // overflow.
  return {std::int64_t{n[0]} + n[1], std::int64_t{n[2]} + n[3], std::int64_t{n[0]} + n[2],
          std::int64_t{n[1]} + n[3], std::int64_t{n[0]} + n[1] + n[2] + n[3]};
}

std::string table_text(const std::array<std::int32_t, 4>& n) {
  const margins m = margins_of(n);
  // No number in the table exceeds the total, so its digits plus two blanks fit every column. The
  // minimum of 9 leaves the same gap before "group A" in small tables; a total of 8589934588 makes
  // the columns 12 wide.
  const std::size_t width = std::max<std::size_t>(std::to_string(m.total).size() + 2, 9);
  const auto row = [width](std::string_view label, std::int64_t x, std::int64_t y, std::int64_t z) {
    return padded(label, 6) + right_aligned(std::to_string(x), width) +
           right_aligned(std::to_string(y), width) + right_aligned(std::to_string(z), width) + "\n";
  };
  return padded("", 6) + right_aligned("group A", width) + right_aligned("group B", width) +
         right_aligned("total", width) + "\n" + row("live", n[0], n[1], m.live) +
         row("dead", n[2], n[3], m.dead) + row("total", m.group_a, m.group_b, m.total);
}

std::string labelled_line(std::string_view label, const std::string& value) {
  return "  " + padded(label, LABEL_WIDTH) + value + "\n";
}

// A probability in JSON: the nearest double (null where the value lies below
// the double range), the correctly rounded digits, and the decimal logarithm.
std::string json_probability(const table_values& values, const labelled_p_value& entry,
                             int digits) {
  const double nearest = request::value_of(entry.value, values);
  const double log10 = request::value_of(entry.log10, values);
  // A zero with a finite logarithm is an underflow. For a P-value of 1e-400 the double is 0 and
  // the logarithm -400, so value is null while text and log10 keep the size. A zero whose
  // logarithm is infinite is a real zero: value is 0 and log10 becomes null.
  const bool representable = nearest != 0.0 || std::isinf(log10);
  return "{\"value\": " + (representable ? round_trip_text(nearest) : std::string("null")) +
         ", \"text\": \"" + value_text(values, entry.value, digits) +
         "\", \"log10\": " + json_number_or_null(log10) + "}";
}

// Unlike json_probability it needs no logarithm: zero is shown as it is, and only a value that is
// not finite turns into null.
std::string json_statistic(const table_values& values, quantity q, int digits) {
  return "{\"value\": " + json_number_or_null(request::value_of(q, values)) + ", \"text\": \"" +
         value_text(values, q, digits) + "\"}";
}

}  // namespace

// Returns nullopt when the engine refuses the counts. The level, the alternative and the null odds
// ratio go into the plan, so the values fit only the options they were computed from; a report
// made with other options would carry wrong labels.
std::optional<table_values> compute_report(const report_options& options) {
  const request::plan plan = request::plan_for(reported_quantities(), options.level,
                                               options.chosen_alternative, options.null_odds_ratio);
  table_values values;
  const auto& n = options.counts;
  if (!request::evaluate_table(plan, n[0], n[1], n[2], n[3], values)) {
    return std::nullopt;
  }
  return values;
}

std::string text_report(const report_options& options, const table_values& values) {
  const int digits = options.digits;
  const alternative chosen = options.chosen_alternative;
  std::string text = "Fisher's exact test on a 2x2 table\n\n" + table_text(options.counts) + "\n";
  // The P-value of the chosen alternative leads the report and appears again among the seven
  // below, under its own label.
  text += labelled_line("p-value (" + std::string(request::alternative_name(chosen)) + ")",
                        value_text(values, p_value_of_alternative(chosen).value, digits));
  text += labelled_line("alternative hypothesis", hypothesis_of(options));
  // The usual null hypothesis goes without saying.
  if (options.null_odds_ratio != 1.0) {
    text += labelled_line("null odds ratio", round_trip_text(options.null_odds_ratio));
  }
  text +=
      "\nP-values of the first cell t (observed a = " + std::to_string(options.counts[0]) + ")\n";
  for (const labelled_p_value& entry : P_VALUES) {
    text += labelled_line(entry.label, value_text(values, entry.value, digits));
  }
  text += "\nodds ratio\n";
  text +=
      labelled_line("sample estimate (ad/bc)", value_text(values, quantity::odds_ratio, digits));
  text += labelled_line("conditional maximum-likelihood estimate",
                        value_text(values, quantity::conditional_odds_ratio, digits));
  // The interval was computed for the chosen alternative as well, so the label names it beside the
  // level.
  text += labelled_line(level_percent(options.level) + " percent confidence interval (" +
                            std::string(request::alternative_name(chosen)) + ")",
                        value_text(values, quantity::ci_low, digits) + "  " +
                            value_text(values, quantity::ci_high, digits));
  return text;
}

// Builds the object on one line by joining strings, without escaping: what is inserted are numbers
// and fixed names. Each member after the first brings its own leading comma, so members can be
// added or moved without touching their neighbours.
std::string json_report(const report_options& options, const table_values& values) {
  const int digits = options.digits;
  const auto& n = options.counts;
  const margins m = margins_of(n);
  std::string json = "{\"table\": {\"a\": " + std::to_string(n[0]) +
                     ", \"b\": " + std::to_string(n[1]) + ", \"c\": " + std::to_string(n[2]) +
                     ", \"d\": " + std::to_string(n[3]) + "}";
  json += ", \"margins\": {\"live\": " + std::to_string(m.live) +
          ", \"dead\": " + std::to_string(m.dead) + ", \"group_a\": " + std::to_string(m.group_a) +
          ", \"group_b\": " + std::to_string(m.group_b) +
          ", \"total\": " + std::to_string(m.total) + "}";
  // round_trip_text needs finite numbers; the command line accepts only a level inside (0, 1) and
  // a null odds ratio that passed the request layer's test.
  json += ", \"alternative\": \"" +
          std::string(request::alternative_name(options.chosen_alternative)) +
          "\", \"confidence_level\": " + round_trip_text(options.level) +
          ", \"null_odds_ratio\": " + round_trip_text(options.null_odds_ratio) +
          ", \"digits\": " + std::to_string(digits);
  json += ", \"p_value\": " +
          json_probability(values, p_value_of_alternative(options.chosen_alternative), digits);
  for (const labelled_p_value& entry : P_VALUES) {
    // The keys come from the request layer's names, so renaming a quantity there changes this
    // output for its readers.
    json += ", \"" + std::string(request::name_of(entry.value)) +
            "\": " + json_probability(values, entry, digits);
  }
  for (const quantity q : {quantity::odds_ratio, quantity::conditional_odds_ratio}) {
    json += ", \"" + std::string(request::name_of(q)) + "\": " + json_statistic(values, q, digits);
  }
  // Of the two closing braces at the end, the first ends the interval and the second the whole
  // object, so a new member has to go in before this statement.
  json +=
      ", \"confidence_interval\": {\"low\": " + json_statistic(values, quantity::ci_low, digits) +
      ", \"high\": " + json_statistic(values, quantity::ci_high, digits) + "}}\n";
  return json;
}

}  // namespace quadrantial::report
