// The calculator's WebAssembly interface. Records are processed by the same
// record processor as quadrantial-batch, so the page shows exactly the text
// that program writes; the distribution for the plot and the set of tables
// that a P-value counts come from the engine's family of tables.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "accurate/log_factorial.hpp"
#include "distribution.hpp"
#include "evaluation.hpp"
#include "quadrantial/fisher.hpp"
#include "quantity.hpp"
#include "record_processor.hpp"
#include "result_columns.hpp"

namespace quadrantial::web {

namespace {

using emscripten::val;

// Two limits of a build where a long has 32 bits, as in WebAssembly: the
// engine passes counts, their sums and the factors of the tables' ratios, up
// to the grand total plus one, to GMP and MPFR as unsigned longs; and MPFR's
// exponents then reach only about -2^30, so no probability below 2^-(2^30)
// can be written. Tables beyond either are refused rather than cut. (With a
// 64-bit long both limits lie beyond every table.)
constexpr std::uint64_t LARGEST_GRAND_TOTAL = std::numeric_limits<unsigned long>::max() - 1;
constexpr double LOWEST_LOG2_PROBABILITY =
    sizeof(long) >= 8 ? -std::numeric_limits<double>::infinity() : -1056964608.0;  // -(2^30 - 2^24)
constexpr double LN_2 = 0.693147180559945309417;

using counts = std::array<std::uint64_t, 4>;

// Why the calculator in a browser does not compute the table, or nullopt.
// The smallest of its P-values is at least half the observed table's
// probability.
std::optional<std::string> beyond_this_build(const counts& t) {
  const std::uint64_t total = t[0] + t[1] + t[2] + t[3];
  if (total > LARGEST_GRAND_TOTAL) {
    return "the grand total " + std::to_string(total) + " exceeds " +
           std::to_string(LARGEST_GRAND_TOTAL) +
           ", the largest that the calculator in a browser computes";
  }
  const auto cell = [&](std::size_t k) { return static_cast<std::int64_t>(t[k]); };
  const table_family f = family_of(cell(0), cell(1), cell(2), cell(3));
  const double log2_point = to_double(log_probability(f, f.observed)) / LN_2;
  if (log2_point - 1.0 < LOWEST_LOG2_PROBABILITY) {
    return "the table's probability lies below 2^-1056964608, the smallest that the calculator "
           "in a browser writes";
  }
  return std::nullopt;
}

// Under an odds ratio psi0 other than 1 the observed table's probability,
// P_psi0(a) = P(a) psi0^a / sum_i P(i) psi0^i, can lie far below P(a), though
// not below P(a) psi0^(a - e), e the end of the support that psi0 favours;
// only where that bound passes the limit is P_psi0(a) itself computed.
std::optional<std::string> beyond_this_build_under(const counts& t, double psi0) {
  if (psi0 == 1.0 || LOWEST_LOG2_PROBABILITY == -std::numeric_limits<double>::infinity()) {
    return std::nullopt;
  }
  const auto cell = [&](std::size_t k) { return static_cast<std::int32_t>(t[k]); };
  const table_family f = family_of(cell(0), cell(1), cell(2), cell(3));
  const std::int64_t favoured = psi0 > 1.0 ? f.support.last : f.support.first;
  const double log2_bound = (to_double(log_probability(f, f.observed)) +
                             std::log(psi0) * static_cast<double>(f.observed - favoured)) /
                            LN_2;
  if (log2_bound - 2.0 >= LOWEST_LOG2_PROBABILITY) {
    return std::nullopt;
  }
  fisher_request point_only;
  point_only.p_values = false;
  point_only.p_value_kinds = p_value_bit(p_value_kind::point);
  point_only.null_odds_ratio = psi0;
  fisher_result result;
  fisher_test(cell(0), cell(1), cell(2), cell(3), point_only, result);
  if (natural_log(result.point) / LN_2 - 1.0 < LOWEST_LOG2_PROBABILITY) {
    return "the table's probability under the hypothesised odds ratio lies below "
           "2^-1056964608, the smallest that the calculator in a browser writes";
  }
  return std::nullopt;
}

// Why the calculator in a browser does not compute the table under the odds
// ratio psi0, or nullopt.
std::optional<std::string> refusal_of(const counts& t, double psi0) {
  std::optional<std::string> refusal = beyond_this_build(t);
  return refusal ? refusal : beyond_this_build_under(t, psi0);
}

// The counts of a line when all four are strings of digits within 2^31 - 1
// (any other line is left to the record processor, which names the problem).
std::optional<counts> counts_of(std::string_view line,
                                const std::array<std::uint32_t, 4>& count_fields) {
  counts t{};
  for (std::size_t k = 0; k < 4; ++k) {
    std::size_t start = 0;
    for (std::uint32_t field = 0; field < count_fields[k]; ++field) {
      start = line.find('\t', start);
      if (start == std::string_view::npos) {
        return std::nullopt;
      }
      ++start;
    }
    const std::string_view rest = line.substr(start);
    const std::string_view text = rest.substr(0, rest.find_first_of("\t\n"));
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), t[k]);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
        t[k] > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return std::nullopt;
    }
  }
  return t;
}

// Processes the lines of text in runs: each run of lines within the largest
// grand total goes to the record processor; a line beyond it gets NA in every
// column and a message.
void process_within_total(const batch::record_settings& settings, const fisher_request& request,
                          std::string_view text, batch::chunk_origin origin,
                          batch::chunk_result& out) {
  batch::chunk_result run;
  std::size_t run_start = 0;
  std::uint64_t run_first_line = origin.first_line;
  std::uint64_t line_number = origin.first_line;
  const auto flush = [&](std::size_t end) {
    if (end > run_start) {
      origin.first_line = run_first_line;
      batch::process_chunk(settings, request, text.substr(run_start, end - run_start), origin, run);
      out.output += run.output;
      out.diagnostics += run.diagnostics;
      out.records += run.records;
      out.bad_records += run.bad_records;
    }
  };
  for (std::size_t pos = 0; pos < text.size(); ++line_number) {
    const std::size_t line_feed = text.find('\n', pos);
    const std::size_t end = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
    const std::string_view line = text.substr(pos, end - pos);
    const std::optional<counts> table = counts_of(line, settings.count_fields);
    const std::optional<std::string> refusal =
        table ? refusal_of(*table, settings.null_odds_ratio) : std::nullopt;
    if (refusal) {
      flush(pos);
      out.output += line.substr(0, line.find('\n'));
      for (std::size_t k = 0; k < settings.columns.size(); ++k) {
        out.output += "\tNA";
      }
      out.output += '\n';
      out.diagnostics += "web: " + std::string(origin.source_name) + ":" +
                         std::to_string(line_number) + ": " + *refusal + "\n";
      ++out.records;
      ++out.bad_records;
      run_start = end;
      run_first_line = line_number + 1;
    }
    pos = end;
  }
  flush(text.size());
}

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
  process_within_total(settings, request, text, origin, chunk);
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
  return chosen ? std::string(batch::column_name(batch::p_value_of(*chosen))) : std::string();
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
  const std::optional<std::string> refusal =
      refusal_of({static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b),
                  static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(d)},
                 *psi0);
  if (refusal) {
    return problem(*refusal);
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
