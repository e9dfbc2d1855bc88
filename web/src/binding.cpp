// The calculator's WebAssembly interface. Records are processed by the same
// record processor as quadrantial-batch, so the page shows exactly the text
// that program writes; the distribution for the plot and the set of tables
// that a P-value counts come from the engine's family of tables.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "distribution.hpp"
#include "evaluation.hpp"
#include "quadrantial/fisher.hpp"
#include "quantity.hpp"
#include "record_processor.hpp"
#include "result_columns.hpp"

namespace quadrantial::web {

namespace {

using emscripten::val;

val problem(const std::string& text) {
  val result = val::object();
  result.set("problem", text);
  return result;
}

// A problem with one of the settings, named by its input: "level" or
// "oddsRatio".
val setting_problem(const std::string& text, const std::string& setting) {
  val result = problem(text);
  result.set("setting", setting);
  return result;
}

constexpr const char* BAD_ODDS_RATIO =
    "the hypothesised odds ratio must be a positive finite number, such as 2 or 0.25";

// The hypothesised odds ratio as quadrantial-batch reads --odds-ratio: the
// whole text one decimal number, positive and finite.
std::optional<double> null_odds_ratio_of(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() ||
      !request::accepts_null_odds_ratio(value)) {
    return std::nullopt;
  }
  return value;
}

// Processes text, whole lines of tab-separated fields of which the 0-based
// fields in count_fields hold a, b, c and d, as quadrantial-batch -d TAB
// --odds-ratio null_odds_ratio would: every line comes back with the columns
// of the comma-separated list columns appended, a bad record with NA and a
// message in diagnostics. first_line numbers the first line in those
// messages. A bad setting gives a problem and no output.
val process_records(const std::string& text, const std::string& columns, int digits, double level,
                    const std::string& interval_alternative, const std::string& null_odds_ratio,
                    double first_line, const val& count_fields) {
  batch::record_settings settings;
  const auto chosen_alternative = request::alternative_named(interval_alternative);
  if (!chosen_alternative) {
    return problem("unknown alternative '" + interval_alternative + "'");
  }
  std::string column_problem;
  const auto column_list = batch::parse_column_list(columns, *chosen_alternative, column_problem);
  if (!column_list) {
    return problem(column_problem);
  }
  if (digits < 1 || digits > MAX_DIGITS) {
    return problem("digits must lie in 1 ... 17");
  }
  if (!(level > 0.0 && level < 1.0)) {
    return setting_problem("the confidence level must lie strictly between 0 and 1", "level");
  }
  const std::optional<double> psi0 = null_odds_ratio_of(null_odds_ratio);
  if (!psi0) {
    return setting_problem(BAD_ODDS_RATIO, "oddsRatio");
  }
  settings.delimiter = '\t';
  settings.columns = column_list->columns;
  settings.column_names = column_list->names;
  settings.digits = digits;
  settings.level = level;
  settings.interval_alternative = *chosen_alternative;
  settings.null_odds_ratio = *psi0;
  for (std::size_t k = 0; k < 4; ++k) {
    settings.count_fields[k] = count_fields[k].as<std::uint32_t>();
  }
  const fisher_request request = batch::request_for(settings);
  batch::chunk_origin origin;
  origin.source_name = "records";
  origin.first_line = static_cast<std::uint64_t>(first_line);
  batch::chunk_result chunk;
  batch::process_chunk(settings, request, text, origin, chunk);
  val result = val::object();
  result.set("output", chunk.output);
  result.set("diagnostics", chunk.diagnostics);
  result.set("records", static_cast<double>(chunk.records));
  result.set("badRecords", static_cast<double>(chunk.bad_records));
  return result;
}

// The result column that p_value shows for an alternative (two_tail, lower
// or upper), as the request layer reads its name; "" for an unknown name.
std::string chosen_p_value(const std::string& alternative_name) {
  const auto chosen = request::alternative_named(alternative_name);
  return chosen ? std::string(batch::column_name(request::chosen_p_value(*chosen))) : std::string();
}

// The result column names, in the order that -r lists them, and the two
// that follow the alternative.
val column_names() {
  val names = val::array();
  for (const batch::result_column column : batch::all_columns()) {
    names.call<void>("push", std::string(batch::column_name(column)));
  }
  names.call<void>("push", std::string(batch::P_VALUE_NAME));
  names.call<void>("push", std::string(batch::LOG10_P_VALUE_NAME));
  return names;
}

val interval_value(cell_interval interval) {
  val pair = val::array();
  pair.call<void>("push", static_cast<double>(interval.first));
  pair.call<void>("push", static_cast<double>(interval.last));
  return pair;
}

// The distribution of the first cell of (a, b; c, d) given its margins,
// under the hypothesised odds ratio: log10 P(i) at up to points evenly spaced
// first cells of view_first ... view_last (clamped to the support), the
// landmarks a plot needs, and the intervals of first cells that the P-value
// of the alternative counts. Counts arrive as JavaScript numbers, already
// checked as non-negative 32-bit integers by process_records' rule, and the
// odds ratio as the text it read; anything else is refused here too.
val distribution(double a, double b, double c, double d, const std::string& chosen_alternative,
                 const std::string& null_odds_ratio, double view_first, double view_last,
                 int points) {
  const auto chosen = request::alternative_named(chosen_alternative);
  const std::optional<double> psi0 = null_odds_ratio_of(null_odds_ratio);
  if (!psi0) {
    return setting_problem(BAD_ODDS_RATIO, "oddsRatio");
  }
  for (const double count : {a, b, c, d}) {
    if (!(count >= 0.0 && count <= 2147483647.0 && std::floor(count) == count)) {
      return problem("a count is not a non-negative 32-bit integer");
    }
  }
  if (!chosen || points < 2 || points > 100000) {
    return problem("bad plot request");
  }
  const distribution_view view = describe_distribution(
      {static_cast<std::int64_t>(a), static_cast<std::int64_t>(b), static_cast<std::int64_t>(c),
       static_cast<std::int64_t>(d)},
      *psi0, *chosen, {static_cast<std::int64_t>(view_first), static_cast<std::int64_t>(view_last)},
      points);
  val result = val::object();
  result.set("support", interval_value(view.support));
  result.set("peak", static_cast<double>(view.peak));
  result.set("log10Peak", view.log10_peak);
  result.set("log10Observed", view.log10_observed);
  result.set("linearRange", interval_value(view.linear_range));
  result.set("logRange", interval_value(view.log_range));
  val counted = val::array();
  for (const cell_interval interval : view.counted) {
    counted.call<void>("push", interval_value(interval));
  }
  result.set("counted", counted);
  val cells = val::array();
  val logs = val::array();
  for (const distribution_point& point : view.points) {
    cells.call<void>("push", static_cast<double>(point.cell));
    logs.call<void>("push", point.log10_probability);
  }
  result.set("cells", cells);
  result.set("log10", logs);
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(quadrantial_web) {
  emscripten::function("processRecords", &process_records);
  emscripten::function("columnNames", &column_names);
  emscripten::function("chosenPValue", &chosen_p_value);
  emscripten::function("distribution", &distribution);
}

}  // namespace quadrantial::web
