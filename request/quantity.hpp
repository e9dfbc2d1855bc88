// The quantities that a front end can ask about a table, each under one
// name, and what each is: a P-value (as itself, its log10 or its classic
// double) or a statistic. A new quantity is one entry here and in
// quantity.cpp, plus each front end's documentation.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace quadrantial::request {

enum class quantity {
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
  classic_point,
  classic_lower,
  classic_upper,
  classic_two_tail,
  odds_ratio,
  conditional_odds_ratio,
  ci_low,
  ci_high,
};

enum class quantity_form {
  probability,  // an accurate P-value
  log10,        // the decimal logarithm of an accurate P-value
  classic,      // a classic P-value (quadrantial/exact_test.hpp)
  statistic,    // an odds ratio or a confidence limit
};

enum class statistic { none, odds_ratio, conditional_odds_ratio, ci_low, ci_high };

struct quantity_traits {
  quantity what;
  std::string_view name;
  quantity_form form;
  p_value_kind kind;  // the P-value shown, for the three P-value forms
  statistic field;    // for statistic
};

const quantity_traits& traits_of(quantity q);
std::string_view name_of(quantity q);

// Every quantity, in the order of the list above.
const std::vector<quantity>& all_quantities();

// The quantity of a name, also under its older spellings
// (cond_odds_ratio); nullopt for an unknown name.
std::optional<quantity> quantity_named(std::string_view name);

// The alternative a name spells: two-sided (also two_sided, as the batch
// program once wrote it, and two.sided, as R writes it), less or greater;
// nullopt for any other name.
std::optional<alternative> alternative_named(std::string_view name);

// The spelling of an alternative in output and messages: two-sided, less or
// greater.
std::string_view alternative_name(alternative side);

// The P-value that an alternative chooses: two_tail, lower or upper (the
// mid-P, log10 and classic forms share its name after their prefix).
quantity chosen_p_value(alternative side);

// The classic quantity of the same P-value (point, lower, upper, two_tail
// only); nullopt for the others.
std::optional<quantity> classic_counterpart(quantity q);

}  // namespace quadrantial::request
