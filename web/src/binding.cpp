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

#include "distribution.hpp"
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

// Processes text, whole lines of tab-separated fields of which the 0-based
// fields in count_fields hold a, b, c and d, as quadrantial-batch -d TAB
// would: every line comes back with the columns of the comma-separated list
// columns appended, a bad record with NA and a message in diagnostics.
// first_line numbers the first line in those messages.
val process_records(const std::string& text, const std::string& columns, int digits, double level,
                    const std::string& interval_alternative, double first_line,
                    const val& count_fields) {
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
    return problem("the confidence level must lie strictly between 0 and 1");
  }
  settings.delimiter = '\t';
  settings.columns = column_list->columns;
  settings.column_names = column_list->names;
  settings.digits = digits;
  settings.level = level;
  settings.interval_alternative = *chosen_alternative;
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

// The result column names, in the order that -r lists them.
val column_names() {
  val names = val::array();
  for (const batch::result_column column : batch::all_columns()) {
    names.call<void>("push", std::string(batch::column_name(column)));
  }
  return names;
}

val interval_value(cell_interval interval) {
  val pair = val::array();
  pair.call<void>("push", static_cast<double>(interval.first));
  pair.call<void>("push", static_cast<double>(interval.last));
  return pair;
}

// The distribution of the first cell of (a, b; c, d) given its margins:
// log10 P(i) at up to points evenly spaced first cells of view_first ...
// view_last (clamped to the support), the landmarks a plot needs, and the
// intervals of first cells that the P-value of the alternative counts.
// Counts arrive as JavaScript numbers, already checked as non-negative 32-bit
// integers by process_records' rule; anything else is refused here too.
val distribution(double a, double b, double c, double d, const std::string& chosen_alternative,
                 double view_first, double view_last, int points) {
  const auto chosen = request::alternative_named(chosen_alternative);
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
      *chosen, {static_cast<std::int64_t>(view_first), static_cast<std::int64_t>(view_last)},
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
  emscripten::function("distribution", &distribution);
}

}  // namespace quadrantial::web
