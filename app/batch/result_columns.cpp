#include "result_columns.hpp"

#include <array>
#include <utility>

namespace quadrantial::batch {

namespace {

constexpr std::array<std::pair<result_column, std::string_view>, 18> NAMES{{
    {result_column::point, "point"},
    {result_column::lower, "lower"},
    {result_column::upper, "upper"},
    {result_column::two_tail, "two_tail"},
    {result_column::mid_lower, "mid_lower"},
    {result_column::mid_upper, "mid_upper"},
    {result_column::mid_two_tail, "mid_two_tail"},
    {result_column::log10_point, "log10_point"},
    {result_column::log10_lower, "log10_lower"},
    {result_column::log10_upper, "log10_upper"},
    {result_column::log10_two_tail, "log10_two_tail"},
    {result_column::log10_mid_lower, "log10_mid_lower"},
    {result_column::log10_mid_upper, "log10_mid_upper"},
    {result_column::log10_mid_two_tail, "log10_mid_two_tail"},
    {result_column::odds_ratio, "odds_ratio"},
    {result_column::cond_odds_ratio, "cond_odds_ratio"},
    {result_column::ci_low, "ci_low"},
    {result_column::ci_high, "ci_high"},
}};

std::optional<result_column> column_named(std::string_view name) {
  for (const auto& [column, column_text] : NAMES) {
    if (column_text == name) {
      return column;
    }
  }
  return std::nullopt;
}

bool is_mid_p(p_value_kind kind) {
  return kind == p_value_kind::mid_lower || kind == p_value_kind::mid_upper ||
         kind == p_value_kind::mid_two_tail;
}

}  // namespace

std::string_view column_name(result_column column) {
  return NAMES[static_cast<std::size_t>(column)].second;
}

const std::vector<result_column>& all_columns() {
  static const std::vector<result_column> columns = [] {
    std::vector<result_column> list;
    list.reserve(NAMES.size());
    for (const auto& entry : NAMES) {
      list.push_back(entry.first);
    }
    return list;
  }();
  return columns;
}

std::optional<std::vector<result_column>> parse_column_list(std::string_view list,
                                                            std::string& problem) {
  std::vector<result_column> columns;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view name = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::optional<result_column> column = column_named(name);
    if (!column) {
      problem = name.empty() ? "an empty column name in '" + std::string(list) + "'"
                             : "unknown result column '" + std::string(name) + "'";
      return std::nullopt;
    }
    columns.push_back(*column);
    if (comma == std::string_view::npos) {
      return columns;
    }
    start = comma + 1;
  }
}

std::optional<p_value_kind> shown_p_value(result_column column) {
  switch (column) {
    case result_column::point:
    case result_column::log10_point:
      return p_value_kind::point;
    case result_column::lower:
    case result_column::log10_lower:
      return p_value_kind::lower;
    case result_column::upper:
    case result_column::log10_upper:
      return p_value_kind::upper;
    case result_column::two_tail:
    case result_column::log10_two_tail:
      return p_value_kind::two_tail;
    case result_column::mid_lower:
    case result_column::log10_mid_lower:
      return p_value_kind::mid_lower;
    case result_column::mid_upper:
    case result_column::log10_mid_upper:
      return p_value_kind::mid_upper;
    case result_column::mid_two_tail:
    case result_column::log10_mid_two_tail:
      return p_value_kind::mid_two_tail;
    default:
      return std::nullopt;
  }
}

bool is_probability_column(result_column column) {
  return static_cast<int>(column) <= static_cast<int>(result_column::mid_two_tail);
}

fisher_request request_for(const std::vector<result_column>& columns, double level,
                           alternative interval_alternative) {
  fisher_request request;
  request.p_values = false;
  request.confidence_level = level;
  request.interval_alternative = interval_alternative;
  for (const result_column column : columns) {
    if (const std::optional<p_value_kind> kind = shown_p_value(column)) {
      (is_mid_p(*kind) ? request.mid_p_values : request.p_values) = true;
    } else if (column == result_column::odds_ratio) {
      request.odds_ratio = true;
    } else if (column == result_column::cond_odds_ratio) {
      request.conditional_odds_ratio = true;
    } else {
      request.confidence_interval = true;
    }
  }
  return request;
}

}  // namespace quadrantial::batch
