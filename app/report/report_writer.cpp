#include "report_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "number_format.hpp"

namespace quadrantial::report {

namespace {

struct labelled_p_value {
  p_value_kind kind;
  std::string_view key;    // the JSON key, also the batch program's column name
  std::string_view label;  // the text report's label
};

constexpr std::array<labelled_p_value, 7> P_VALUES{{
    {p_value_kind::point, "point", "point probability   P(t = a)"},
    {p_value_kind::lower, "lower", "lower tail          P(t <= a)"},
    {p_value_kind::upper, "upper", "upper tail          P(t >= a)"},
    {p_value_kind::two_tail, "two_tail", "two-tailed          P(no more probable)"},
    {p_value_kind::mid_lower, "mid_lower", "mid-P lower"},
    {p_value_kind::mid_upper, "mid_upper", "mid-P upper"},
    {p_value_kind::mid_two_tail, "mid_two_tail", "mid-P two-tailed"},
}};

constexpr std::size_t LABEL_WIDTH = 48;

p_value_kind kind_of_alternative(alternative chosen) {
  switch (chosen) {
    case alternative::less:
      return p_value_kind::lower;
    case alternative::greater:
      return p_value_kind::upper;
    case alternative::two_sided:
      break;
  }
  return p_value_kind::two_tail;
}

const char* hypothesis_of(alternative chosen) {
  switch (chosen) {
    case alternative::less:
      return "true odds ratio is less than 1";
    case alternative::greater:
      return "true odds ratio is greater than 1";
    case alternative::two_sided:
      break;
  }
  return "true odds ratio is not equal to 1";
}

std::string p_value_text(const fisher_result& result, p_value_kind kind, int digits) {
  std::array<char, FORMATTED_SIZE> buffer{};
  const std::size_t length = write_p_value(result, kind, digits, buffer.data());
  return {buffer.data(), length};
}

std::string double_text(double x, int digits) {
  std::array<char, FORMATTED_SIZE> buffer{};
  const std::size_t length = batch::write_double(x, digits, buffer.data());
  return {buffer.data(), length};
}

// The shortest form that reads back as x, for JSON; x is finite.
std::string round_trip_text(double x) {
  std::array<char, FORMATTED_SIZE> buffer{};
  const std::to_chars_result written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  return {buffer.data(), written.ptr};
}

std::string json_number_or_null(double x) {
  return std::isfinite(x) ? round_trip_text(x) : std::string("null");
}

std::string level_percent(double level) { return double_text(level * 100.0, 15); }

std::string padded(std::string_view text, std::size_t width) {
  std::string line(text);
  line.resize(std::max(width, line.size() + 1), ' ');
  return line;
}

std::string right_aligned(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

struct margins {
  std::int64_t live, dead, group_a, group_b, total;
};

margins margins_of(const std::array<std::int32_t, 4>& n) {
  return {std::int64_t{n[0]} + n[1], std::int64_t{n[2]} + n[3], std::int64_t{n[0]} + n[2],
          std::int64_t{n[1]} + n[3], std::int64_t{n[0]} + n[1] + n[2] + n[3]};
}

std::string table_text(const std::array<std::int32_t, 4>& n) {
  const margins m = margins_of(n);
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
std::string json_probability(const fisher_result& result, p_value_kind kind, int digits) {
  const wide_probability p = p_value_of(result, kind);
  const double nearest = to_double(p);
  const bool representable = nearest != 0.0 || p.mantissa == 0.0;
  const double log10 = decimal_log(p);
  return "{\"value\": " + (representable ? round_trip_text(nearest) : std::string("null")) +
         ", \"text\": \"" + p_value_text(result, kind, digits) +
         "\", \"log10\": " + json_number_or_null(log10) + "}";
}

std::string json_statistic(double x, int digits) {
  return "{\"value\": " + json_number_or_null(x) + ", \"text\": \"" + double_text(x, digits) +
         "\"}";
}

}  // namespace

std::optional<fisher_result> compute_report(const report_options& options) {
  fisher_request request;
  request.p_values = true;
  request.mid_p_values = true;
  request.odds_ratio = true;
  request.conditional_odds_ratio = true;
  request.confidence_interval = true;
  request.confidence_level = options.level;
  request.interval_alternative = options.chosen_alternative;
  fisher_result result;
  const auto& n = options.counts;
  if (!fisher_test(n[0], n[1], n[2], n[3], request, result)) {
    return std::nullopt;
  }
  return result;
}

std::string text_report(const report_options& options, const fisher_result& result) {
  const int digits = options.digits;
  const alternative chosen = options.chosen_alternative;
  std::string text = "Fisher's exact test on a 2x2 table\n\n" + table_text(options.counts) + "\n";
  text += labelled_line(std::string("p-value (") + alternative_name(chosen) + ")",
                        p_value_text(result, kind_of_alternative(chosen), digits));
  text += labelled_line("alternative hypothesis", hypothesis_of(chosen));
  text +=
      "\nP-values of the first cell t (observed a = " + std::to_string(options.counts[0]) + ")\n";
  for (const labelled_p_value& entry : P_VALUES) {
    text += labelled_line(entry.label, p_value_text(result, entry.kind, digits));
  }
  text += "\nodds ratio\n";
  text += labelled_line("sample estimate (ad/bc)", double_text(result.odds_ratio, digits));
  text += labelled_line("conditional maximum-likelihood estimate",
                        double_text(result.conditional_odds_ratio, digits));
  text += labelled_line(
      level_percent(options.level) + " percent confidence interval (" + alternative_name(chosen) +
          ")",
      double_text(result.ci_low, digits) + "  " + double_text(result.ci_high, digits));
  return text;
}

std::string json_report(const report_options& options, const fisher_result& result) {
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
  json += std::string(", \"alternative\": \"") + alternative_name(options.chosen_alternative) +
          "\", \"confidence_level\": " + round_trip_text(options.level) +
          ", \"digits\": " + std::to_string(digits);
  json += ", \"p_value\": " +
          json_probability(result, kind_of_alternative(options.chosen_alternative), digits);
  for (const labelled_p_value& entry : P_VALUES) {
    json += ", \"" + std::string(entry.key) + "\": " + json_probability(result, entry.kind, digits);
  }
  json += ", \"odds_ratio\": " + json_statistic(result.odds_ratio, digits);
  json += ", \"conditional_odds_ratio\": " + json_statistic(result.conditional_odds_ratio, digits);
  json += ", \"confidence_interval\": {\"low\": " + json_statistic(result.ci_low, digits) +
          ", \"high\": " + json_statistic(result.ci_high, digits) + "}}\n";
  return json;
}

}  // namespace quadrantial::report
