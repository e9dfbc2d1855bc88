/*
 * Translates between the column names a user gives or reads and the engine's quantities, and
 * builds the engine's request from the chosen columns. A parsed list yields columns and header
 * names side by side, and the P-value names are resolved by the chosen alternative on the way.
 * Classic quantities are kept out of both the full list and the lookup by name.
 */
#include "result_columns.hpp"

#include "evaluation.hpp"

namespace quadrantial::batch {

namespace {

// The classic values are a separate switch, --classic, not columns.
bool is_column(request::quantity q) {
  return request::traits_of(q).form != request::quantity_form::classic;
}

}  // namespace

std::string_view column_name(result_column column) {
  return column == result_column::conditional_odds_ratio ? "cond_odds_ratio"
                                                         : request::name_of(column);
}

const std::vector<result_column>& all_columns() {
  // Built on the first call, which C++ makes thread-safe for a local static, so the returned
  // reference stays valid for later callers.
  static const std::vector<result_column> columns = [] {
    std::vector<result_column> list;
    for (const request::quantity q : request::all_quantities()) {
      if (is_column(q)) {
        list.push_back(q);
      }
    }
    return list;
  }();
  return columns;
}

namespace {

std::optional<result_column> column_named(std::string_view name, alternative chosen) {
  const result_column p_value = request::chosen_p_value(chosen);
  if (name == P_VALUE_NAME) {
    return p_value;
  }
  if (name == LOG10_P_VALUE_NAME) {
    // The logarithm is found by name, so it follows the same alternative as p_value; if no
    // quantity has the composed name, the column counts as unknown.
    return request::quantity_named("log10_" + std::string(request::name_of(p_value)));
  }
  const std::optional<request::quantity> column = request::quantity_named(name);
  return column && is_column(*column) ? column : std::nullopt;
}

}  // namespace

std::optional<column_list> parse_column_list(std::string_view list, alternative chosen,
                                             std::string& problem) {
  column_list parsed;
  // Only a return ends the loop. An empty list, or a comma at the end, still yields one empty
  // name, which is refused.
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view name = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::optional<result_column> column = column_named(name, chosen);
    if (!column) {
      problem = name.empty() ? "an empty column name in '" + std::string(list) + "'"
                             : "unknown result column '" + std::string(name) + "'";
      return std::nullopt;
    }
    parsed.columns.push_back(*column);
    // These two keep the name that was asked for, since column_name would give that of the
    // specific P-value they resolved to. Each pass pushes to both vectors, so their indices match.
    const bool follows = name == P_VALUE_NAME || name == LOG10_P_VALUE_NAME;
    parsed.names.push_back(!follows               ? column_name(*column)
                           : name == P_VALUE_NAME ? P_VALUE_NAME
                                                  : LOG10_P_VALUE_NAME);
    if (comma == std::string_view::npos) {
      return parsed;
    }
    start = comma + 1;
  }
}

std::optional<p_value_kind> shown_p_value(result_column column) {
  const request::quantity_traits& t = request::traits_of(column);
  if (t.form == request::quantity_form::statistic) {
    return std::nullopt;
  }
  return t.kind;
}

bool is_probability_column(result_column column) {
  return request::traits_of(column).form == request::quantity_form::probability;
}

fisher_request request_for(const std::vector<result_column>& columns, double level,
                           alternative interval_alternative, double null_odds_ratio) {
  return request::plan_for(columns, level, interval_alternative, null_odds_ratio).accurate;
}

}  // namespace quadrantial::batch
