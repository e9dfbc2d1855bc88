/*
 * Turns a list of quantities into one request to the engine, runs it table by table, and reads
 * single results back as doubles or text. plan_for folds the traits of each quantity into a plan,
 * evaluate_table fills a table_values under that plan, and value_of and write_value pick a result
 * out of it. They must follow a successful evaluate_table whose plan included the quantity asked
 * for, since nothing else is computed.
 */
#include "evaluation.hpp"

#include <cmath>

#include "classic/classic_test.hpp"
#include "decimal_format.hpp"

namespace quadrantial::request {

namespace {

// Serves as the index into the four-slot classic arrays, which evaluate_table fills as point,
// lower, upper, two_tail. Only those kinds may be passed, and they must number 0 to 3 in that
// order.
std::size_t index_of(p_value_kind kind) { return static_cast<std::size_t>(kind); }

double statistic_of(const fisher_result& r, statistic field) {
  switch (field) {
    case statistic::odds_ratio:
      return r.odds_ratio;
    case statistic::conditional_odds_ratio:
      return r.conditional_odds_ratio;
    case statistic::ci_low:
      return r.ci_low;
    case statistic::ci_high:
      return r.ci_high;
    case statistic::none:
      break;
  }
  return NOT_COMPUTED;
}

// Merges one quantity into the plan. Flags and bits are only ever set, so duplicates and the order
// of quantities make no difference. The classic case returns early and leaves needs_accurate
// alone, so a purely classic plan never runs fisher_test.
void ask_for(const quantity_traits& t, plan& p) {
  fisher_request& r = p.accurate;
  switch (t.form) {
    case quantity_form::classic:
      p.classic_kinds[index_of(t.kind)] = true;
      return;
    case quantity_form::probability:
    case quantity_form::log10:
      r.p_value_kinds |= p_value_bit(t.kind);  // only the kinds shown: a tail alone walks one side
      break;
    case quantity_form::statistic:
      r.odds_ratio |= t.field == statistic::odds_ratio;
      r.conditional_odds_ratio |= t.field == statistic::conditional_odds_ratio;
      // Either limit asks for the whole interval.
      r.confidence_interval |= t.field == statistic::ci_low || t.field == statistic::ci_high;
      break;
  }
  p.needs_accurate = true;
}

classic_kinds kinds_of(const plan& p) {
  return {p.classic_kinds[0], p.classic_kinds[1], p.classic_kinds[2], p.classic_kinds[3]};
}

}  // namespace

plan plan_for(const std::vector<quantity>& quantities, double confidence_level,
              alternative interval_alternative, double null_odds_ratio) {
  plan p;
  p.quantities = quantities;
  // The P-values wanted are named one by one in p_value_kinds by ask_for.
  p.accurate.p_values = false;
  p.accurate.confidence_level = confidence_level;
  p.accurate.interval_alternative = interval_alternative;
  p.accurate.null_odds_ratio = null_odds_ratio;
  for (const quantity q : quantities) {
    ask_for(traits_of(q), p);
  }
  return p;
}

bool accepts_null_odds_ratio(double null_odds_ratio) {
  return std::isfinite(null_odds_ratio) && null_odds_ratio > 0.0;
}

bool classic_accepts(double null_odds_ratio) { return null_odds_ratio == 1.0; }

bool evaluate_table(const plan& p, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                    table_values& values) {
  if (p.needs_accurate && !fisher_test(a, b, c, d, p.accurate, values.accurate)) {
    return false;
  }
  const classic_kinds kinds = kinds_of(p);
  if (!kinds.any()) {
    return true;
  }
  // A classic value under another odds ratio would be a wrong one.
  if (a < 0 || b < 0 || c < 0 || d < 0 || !classic_accepts(p.accurate.null_odds_ratio)) {
    // A purely classic plan arrives here without fisher_test having seen the counts, so negative
    // ones are refused here as well.
    return false;
  }
  classic_outcome outcome = classic_test(a, b, c, d, kinds);
  values.classic = {outcome.values.point, outcome.values.lower, outcome.values.upper,
                    outcome.values.two_tail};
  values.beyond_classic = outcome.beyond_classic;
  if (outcome.beyond_classic) {
    values.classic_source = outcome.accurate;
  }
  return true;
}

double value_of(quantity q, const table_values& values) {
  const quantity_traits& t = traits_of(q);
  switch (t.form) {
    case quantity_form::probability:
      return to_double(p_value_of(values.accurate, t.kind));
    case quantity_form::log10:
      // The logarithm is taken from the P-value itself, not from its double, which may already
      // have become 0.
      return decimal_log(p_value_of(values.accurate, t.kind));
    case quantity_form::classic:
      return values.classic[index_of(t.kind)];
    case quantity_form::statistic:
      break;
  }
  return statistic_of(values.accurate, t.field);
}

std::size_t write_value(quantity q, const table_values& values, int digits, char* out) {
  const quantity_traits& t = traits_of(q);
  switch (t.form) {
    case quantity_form::probability:
      return write_p_value(values.accurate, t.kind, digits, out);
    case quantity_form::classic:
      // Written from the full result rather than from values.classic, whose double may have lost
      // digits or range.
      if (values.beyond_classic) {
        return write_p_value(values.classic_source, t.kind, digits, out);
      }
      break;
    case quantity_form::log10:
    case quantity_form::statistic:
      break;
  }
  return write_double(value_of(q, values), digits, out);
}

}  // namespace quadrantial::request
