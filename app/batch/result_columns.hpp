// The result columns that quadrantial-batch can append to a record: the
// request layer's accurate quantities, under the names -r takes and the
// header shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quadrantial/fisher.hpp"
#include "quantity.hpp"

namespace quadrantial::batch {

using result_column = request::quantity;

// The name of a column as the header shows it (the conditional odds ratio
// keeps its short spelling, cond_odds_ratio).
std::string_view column_name(result_column column);

// Every column, in the order of the request layer's list.
const std::vector<result_column>& all_columns();

// The name of the column that shows the P-value of the chosen alternative.
inline constexpr std::string_view P_VALUE_NAME = "p_value";
inline constexpr std::string_view LOG10_P_VALUE_NAME = "log10_p_value";

// Columns with the names the header shows for them.
struct column_list {
  std::vector<result_column> columns;
  std::vector<std::string_view> names;
};

// The columns of a comma-separated list of names (each column under its own
// name or an alias; p_value and log10_p_value follow the alternative), or
// nullopt with problem set when a name is unknown or the list has an empty
// item.
std::optional<column_list> parse_column_list(std::string_view list, alternative chosen,
                                             std::string& problem);

// The P-value that a P-value column or its log10 form shows; nullopt for the
// odds-ratio columns.
std::optional<p_value_kind> shown_p_value(result_column column);

// True for the columns that show a probability as itself (not its log10).
bool is_probability_column(result_column column);

// Only what the columns need, so that no quantity is computed for nothing.
fisher_request request_for(const std::vector<result_column>& columns, double level,
                           alternative interval_alternative, double null_odds_ratio = 1.0);

}  // namespace quadrantial::batch
