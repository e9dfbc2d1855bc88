// The result columns that quadrantial-batch can append to a record, and what
// the engine must compute for a chosen set of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace quadrantial::batch {

enum class result_column {
  point,
  lower,
  upper,
  two_tail,
  mid_lower,
  mid_upper,
  mid_two_tail,
  log10_point,
  log10_lower,
  log10_upper,
  log10_two_tail,
  log10_mid_lower,
  log10_mid_upper,
  log10_mid_two_tail,
  odds_ratio,
  cond_odds_ratio,
  ci_low,
  ci_high,
};

// The name of a column, as -r takes it and as the header shows it.
std::string_view column_name(result_column column);

// Every column, in the order of the list above.
const std::vector<result_column>& all_columns();

// The columns of a comma-separated list of names, or nullopt with problem set
// when a name is unknown or the list has an empty item.
std::optional<std::vector<result_column>> parse_column_list(std::string_view list,
                                                            std::string& problem);

// The P-value that a P-value column or its log10 form shows; nullopt for the
// odds-ratio columns.
std::optional<p_value_kind> shown_p_value(result_column column);

// True for the columns that show a probability as itself (not its log10).
bool is_probability_column(result_column column);

// Only what the columns need, so that no quantity is computed for nothing.
fisher_request request_for(const std::vector<result_column>& columns, double level,
                           alternative interval_alternative);

}  // namespace quadrantial::batch
