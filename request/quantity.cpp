/*
 * Holds the table that defines each quantity, and answers lookups by enumerator, by name and by
 * kind from it. traits_of indexes the table directly, while the name and counterpart searches scan
 * it, so one row settles how a quantity is spelled, computed and read. The rest maps alternatives
 * to and from their spellings and to the P-value each one selects.
 */
#include "quantity.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace quadrantial::request {

namespace {

using form = quantity_form;
using kind = p_value_kind;

// Rows stand in the order of the quantity enum. The statistic rows carry kind::point only to fill
// the field, so form must be checked before kind is used.
constexpr std::array<quantity_traits, 22> TRAITS{{
    {quantity::point, "point", form::probability, kind::point, statistic::none},
    {quantity::lower, "lower", form::probability, kind::lower, statistic::none},
    {quantity::upper, "upper", form::probability, kind::upper, statistic::none},
    {quantity::two_tail, "two_tail", form::probability, kind::two_tail, statistic::none},
    {quantity::mid_lower, "mid_lower", form::probability, kind::mid_lower, statistic::none},
    {quantity::mid_upper, "mid_upper", form::probability, kind::mid_upper, statistic::none},
    {quantity::mid_two_tail, "mid_two_tail", form::probability, kind::mid_two_tail,
     statistic::none},
    {quantity::log10_point, "log10_point", form::log10, kind::point, statistic::none},
    {quantity::log10_lower, "log10_lower", form::log10, kind::lower, statistic::none},
    {quantity::log10_upper, "log10_upper", form::log10, kind::upper, statistic::none},
    {quantity::log10_two_tail, "log10_two_tail", form::log10, kind::two_tail, statistic::none},
    {quantity::log10_mid_lower, "log10_mid_lower", form::log10, kind::mid_lower, statistic::none},
    {quantity::log10_mid_upper, "log10_mid_upper", form::log10, kind::mid_upper, statistic::none},
    {quantity::log10_mid_two_tail, "log10_mid_two_tail", form::log10, kind::mid_two_tail,
     statistic::none},
    {quantity::classic_point, "classic_point", form::classic, kind::point, statistic::none},
    {quantity::classic_lower, "classic_lower", form::classic, kind::lower, statistic::none},
    {quantity::classic_upper, "classic_upper", form::classic, kind::upper, statistic::none},
    {quantity::classic_two_tail, "classic_two_tail", form::classic, kind::two_tail,
     statistic::none},
    {quantity::odds_ratio, "odds_ratio", form::statistic, kind::point, statistic::odds_ratio},
    {quantity::conditional_odds_ratio, "conditional_odds_ratio", form::statistic, kind::point,
     statistic::conditional_odds_ratio},
    {quantity::ci_low, "ci_low", form::statistic, kind::point, statistic::ci_low},
    {quantity::ci_high, "ci_high", form::statistic, kind::point, statistic::ci_high},
}};

// Older spellings that stay accepted.
constexpr std::array<std::pair<std::string_view, quantity>, 1> ALIASES{{
    {"cond_odds_ratio", quantity::conditional_odds_ratio},
}};

// Compares each row's enumerator with its position at compile time, so a swapped row stops the
// build. So does a row missing at the end: the unfilled element would hold enumerator 0, which is
// point, at a later index. The loop walks the rows, not the enum, so a new quantity needs both its
// row and a larger array size.
constexpr bool listed_in_order() {
  for (std::size_t i = 0; i < TRAITS.size(); ++i) {
    if (static_cast<std::size_t>(TRAITS[i].what) != i) {
      return false;
    }
  }
  return true;
}
static_assert(listed_in_order(), "traits_of indexes TRAITS by the quantity");

}  // namespace

// The index is not checked, so q must be a listed enumerator. The reference points into static
// data and stays valid throughout the program.
const quantity_traits& traits_of(quantity q) { return TRAITS[static_cast<std::size_t>(q)]; }

std::string_view name_of(quantity q) { return traits_of(q).name; }

const std::vector<quantity>& all_quantities() {
  // Built from TRAITS on the first call and shared afterwards; the language makes this
  // initialisation happen once even when threads call together.
  static const std::vector<quantity> quantities = [] {
    std::vector<quantity> list;
    list.reserve(TRAITS.size());
    for (const quantity_traits& t : TRAITS) {
      list.push_back(t.what);
    }
    return list;
  }();
  return quantities;
}

std::optional<quantity> quantity_named(std::string_view name) {
  for (const quantity_traits& t : TRAITS) {
    if (t.name == name) {
      return t.what;
    }
  }
  // Aliases count only on input: cond_odds_ratio is found here, but name_of then gives
  // conditional_odds_ratio.
  for (const auto& [alias, q] : ALIASES) {
    if (alias == name) {
      return q;
    }
  }
  return std::nullopt;
}

std::optional<quantity> classic_counterpart(quantity q) {
  for (const quantity_traits& t : TRAITS) {
    // Only the plain probability form has a counterpart: upper gives classic_upper, but
    // log10_upper gives nullopt because of its form. mid_lower passes the form test and still
    // gives nullopt, as no classic row has its kind. Testing the row's form first also keeps the
    // statistic rows, filled with kind::point, from matching point.
    if (t.form == form::classic && traits_of(q).form == form::probability &&
        t.kind == traits_of(q).kind) {
      return t.what;
    }
  }
  return std::nullopt;
}

std::optional<alternative> alternative_named(std::string_view name) {
  if (name == "two-sided" || name == "two_sided" || name == "two.sided") {
    return alternative::two_sided;
  }
  if (name == "less") {
    return alternative::less;
  }
  if (name == "greater") {
    return alternative::greater;
  }
  return std::nullopt;
}

// Each spelling returned here is one that alternative_named accepts, so a printed alternative can
// be read back.
std::string_view alternative_name(alternative side) {
  switch (side) {
    case alternative::less:
      return "less";
    case alternative::greater:
      return "greater";
    case alternative::two_sided:
      break;
  }
  return "two-sided";
}

// less takes the lower tail and greater the upper. The switch has no default, so a compiler can
// warn when an alternative is added without a case.
quantity chosen_p_value(alternative side) {
  switch (side) {
    case alternative::less:
      return quantity::lower;
    case alternative::greater:
      return quantity::upper;
    case alternative::two_sided:
      break;
  }
  return quantity::two_tail;
}

}  // namespace quadrantial::request
