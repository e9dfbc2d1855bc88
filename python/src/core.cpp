// quadrantial._core: the request layer over flat arrays of tables. The
// Python layer checks and broadcasts the counts; here every table is handed
// to the engine as it is, on several threads, with the GIL released, while
// the calling thread watches for Ctrl-C.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "evaluation.hpp"
#include "multiple_testing.hpp"
#include "parallel.hpp"
#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
#include "quadrantial/version.hpp"
#include "quantity.hpp"

namespace py = pybind11;

namespace {

namespace request = quadrantial::request;
using counts = py::array_t<std::int32_t, py::array::c_style>;

// Binds the engine to Python: evaluate turns quantity names into a plan, checks the count arrays,
// allocates a matrix of quantities by tables and has blocks of it filled in parallel. Python
// objects are created, checked and raised with the GIL held, while the block code works on raw
// pointers and a plan it only reads. Blocks report a refused table through one shared atomic
// index, which the calling thread turns into a ValueError once the work is over. The adjustment of
// P-values is a separate path with the same split between checking, computing without the GIL and
// building the result.
quadrantial::alternative alternative_named(const std::string& name) {
  if (const std::optional<quadrantial::alternative> side = request::alternative_named(name)) {
    return *side;
  }
  throw py::value_error("alternative must be 'two-sided', 'less' or 'greater', not '" + name + "'");
}

// The module's spelling of the alternative that name spells as the request
// layer reads it, or None.
std::optional<std::string> alternative_spelling(const std::string& name) {
  if (const std::optional<quadrantial::alternative> side = request::alternative_named(name)) {
    return std::string(request::alternative_name(*side));
  }
  return std::nullopt;
}

// The name of the P-value that the alternative name chooses: two_tail, lower
// or upper.
std::string chosen_p_value(const std::string& name) {
  // An unknown name raises ValueError through alternative_named, where alternative_spelling would
  // give None.
  return std::string(request::name_of(request::chosen_p_value(alternative_named(name))));
}

// The module's spelling of the adjustment method that name spells, or None.
std::optional<std::string> adjustment_spelling(const std::string& name) {
  if (const std::optional<quadrantial::adjustment> method = quadrantial::adjustment_named(name)) {
    return std::string(quadrantial::adjustment_name(*method));
  }
  return std::nullopt;
}

using p_values = py::array_t<double, py::array::c_style | py::array::forcecast>;

// p adjusted over tests tests (at least the values present; NaN is missing).
py::array_t<double> adjust_p_values(const p_values& p, const std::string& method,
                                    std::uint64_t tests) {
  const std::optional<quadrantial::adjustment> named = quadrantial::adjustment_named(method);
  if (!named) {
    throw py::value_error("unknown adjustment method '" + method + "'");
  }
  if (p.ndim() != 1) {
    throw py::value_error("the P-values must be one-dimensional here");
  }
  // The span borrows the array's buffer without a copy. That works because p_values demands
  // contiguous doubles and p outlives the call, even while the GIL is released.
  const std::span<const double> values(p.data(), static_cast<std::size_t>(p.shape(0)));
  std::vector<double> adjusted;
  {
    // The result goes into a std::vector because a NumPy array may not be created without the GIL;
    // out is made only after this scope has taken it back.
    const py::gil_scoped_release release;
    adjusted = quadrantial::adjust_p_values(values, *named, tests);
  }
  py::array_t<double> out(static_cast<py::ssize_t>(adjusted.size()));
  std::copy(adjusted.begin(), adjusted.end(), out.mutable_data());
  return out;
}

bool asks_for_classic(const request::plan& plan) {
  return std::any_of(plan.classic_kinds.begin(), plan.classic_kinds.end(),
                     [](bool asked) { return asked; });
}

// Refuses bad settings in a fixed order: alternative, quantity names, confidence level, null odds
// ratio, classic limits. The confidence and classic checks need the finished plan, since they
// apply only if it asks for an interval or a classic value.
request::plan plan_for(const std::vector<std::string>& names, double confidence_level,
                       const std::string& interval_alternative, double null_odds_ratio) {
  const quadrantial::alternative side = alternative_named(interval_alternative);
  std::vector<request::quantity> quantities;
  quantities.reserve(names.size());
  for (const std::string& name : names) {
    const std::optional<request::quantity> q = request::quantity_named(name);
    if (!q) {
      throw py::value_error("unknown quantity '" + name + "'");
    }
    quantities.push_back(*q);
  }
  request::plan plan = request::plan_for(quantities, confidence_level, side, null_odds_ratio);
  // Negating the whole range test also catches NaN, which fails both comparisons. A level of 2.0
  // passes when no interval is wanted.
  if (plan.accurate.confidence_interval && !(confidence_level > 0.0 && confidence_level < 1.0)) {
    throw py::value_error("confidence_level must lie strictly between 0 and 1");
  }
  if (!request::accepts_null_odds_ratio(null_odds_ratio)) {
    throw py::value_error("null_odds_ratio must be a positive finite number");
  }
  if (asks_for_classic(plan) && !request::classic_accepts(null_odds_ratio)) {
    throw py::value_error("the classic P-values test against an odds ratio of 1 only");
  }
  return plan;
}

// Fills out[q * count + i] for every quantity q of the plan and every table i
// in [begin, end). Returns the first table that the engine refused, or end.
std::size_t evaluate_range(const request::plan& plan, const std::int32_t* a, const std::int32_t* b,
                           const std::int32_t* c, const std::int32_t* d, std::size_t count,
                           std::size_t begin, std::size_t end, double* out) {
  // Reused from table to table, and local, so concurrent calls do not share it.
  request::table_values values;
  for (std::size_t i = begin; i < end; ++i) {
    if (!request::evaluate_table(plan, a[i], b[i], c[i], d[i], values)) {
      // The rest of the range stays unwritten, so the caller must not hand out the matrix after a
      // refusal; evaluate throws instead.
      return i;
    }
    for (std::size_t q = 0; q < plan.quantities.size(); ++q) {
      // With count 1000, quantity 2 of table 5 lands at 2 * 1000 + 5 = 2005. Calls on disjoint
      // ranges never write the same element, so they need no lock.
      out[q * count + i] = request::value_of(plan.quantities[q], values);
    }
  }
  return end;
}

// Asked between blocks of tables, with the GIL taken for the moment: true
// once a signal handler has raised (Ctrl-C: KeyboardInterrupt), whose error
// is then set.
bool python_signal_raised() {
  const py::gil_scoped_acquire acquire;
  // A handler that returns normally gives 0 and the work goes on.
  return PyErr_CheckSignals() != 0;
}

// The shared length bounds the indexing of all four raw pointers, so a shorter array let through
// here would be read past its end. Dimensions are checked first because shape(0) needs at least
// one. Empty arrays give 0.
std::size_t common_length(const counts& a, const counts& b, const counts& c, const counts& d) {
  for (const counts* x : {&a, &b, &c, &d}) {
    if (x->ndim() != 1) {
      throw py::value_error("the counts must be one-dimensional here");
    }
  }
  const auto n = static_cast<std::size_t>(a.shape(0));
  for (const counts* x : {&b, &c, &d}) {
    if (static_cast<std::size_t>(x->shape(0)) != n) {
      throw py::value_error("the four count arrays must have the same length");
    }
  }
  return n;
}

py::array_t<double> evaluate(const counts& a, const counts& b, const counts& c, const counts& d,
                             const std::vector<std::string>& quantities, double confidence_level,
                             const std::string& interval_alternative, std::size_t threads,
                             double null_odds_ratio) {
  const request::plan plan =
      plan_for(quantities, confidence_level, interval_alternative, null_odds_ratio);
  const std::size_t n = common_length(a, b, c, d);
  // The default layout is row by row, so row q starts at q * n, as evaluate_range expects. The
  // elements hold no defined values until the blocks write them.
  py::array_t<double> out({plan.quantities.size(), n});
  double* out_data = out.mutable_data();
  const std::int32_t* pa = a.data();
  const std::int32_t* pb = b.data();
  const std::int32_t* pc = c.data();
  const std::int32_t* pd = d.data();
  // The largest size_t means that no table was refused.
  std::atomic<std::size_t> first_refused{std::numeric_limits<std::size_t>::max()};
  bool finished = true;
  {
    const py::gil_scoped_release release;
    // A thread count of 0 is raised to 1. The block function captures locals by reference, so
    // run_in_parallel must not return while a block is still running.
    finished = request::run_in_parallel(
        n, std::max<std::size_t>(threads, 1),
        [&](std::size_t begin, std::size_t end) {
          const std::size_t refused = evaluate_range(plan, pa, pb, pc, pd, n, begin, end, out_data);
          // A refused index is always below end, so the two outcomes cannot be confused.
          if (refused != end) {
            std::size_t seen = first_refused.load();
            // Keeps the smallest index without a lock. A failed exchange reloads seen: if 300 is
            // to replace 900 but another thread has just stored 120, seen becomes 120, 300 < 120
            // is false and the loop ends.
            while (refused < seen && !first_refused.compare_exchange_weak(seen, refused)) {
            }
          }
        },
        python_signal_raised);
  }
  if (!finished) {
    // Picks up the Python error that python_signal_raised left set. This needs the GIL, so it
    // stands after the release scope, and an interrupt wins over a refused table.
    throw py::error_already_set();
  }
  const std::size_t refused = first_refused.load();
  if (refused != std::numeric_limits<std::size_t>::max()) {
    throw py::value_error("the engine refused the table (" + std::to_string(pa[refused]) + ", " +
                          std::to_string(pb[refused]) + ", " + std::to_string(pc[refused]) + ", " +
                          std::to_string(pd[refused]) + ")");
  }
  return out;
}

// Seconds that a plain loop of fisher_test calls takes over the tables on one
// thread, without the binding around it: the benchmark's measure of the
// engine's own cost.
double engine_loop_seconds(const counts& a, const counts& b, const counts& c, const counts& d,
                           const std::vector<std::string>& quantities) {
  // The settings match the defaults that the module gives evaluate.
  const request::plan plan = plan_for(quantities, 0.95, "two-sided", 1.0);
  const std::size_t n = common_length(a, b, c, d);
  const std::int32_t* pa = a.data();
  const std::int32_t* pb = b.data();
  const std::int32_t* pc = c.data();
  const std::int32_t* pd = d.data();
  // Released before the clock starts, so this is not timed, and held off until the return; nothing
  // below may touch a Python object.
  const py::gil_scoped_release release;
  quadrantial::fisher_result result;
  double sink = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    // Only plan.accurate is passed, so classic values and the copying into a matrix stay out of
    // the measured time.
    quadrantial::fisher_test(pa[i], pb[i], pc[i], pd[i], plan.accurate, result);
    sink += result.two_tail.mantissa;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // The volatile store makes the sum count as used, so the optimizer cannot discard the loop's
  // results.
  volatile double keep = sink;
  static_cast<void>(keep);
  return elapsed.count();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The quadrantial engine over flat int32 arrays of tables (internal).";
  // The counts type lacks forcecast, so a float64 or int64 array raises TypeError instead of being
  // cut down to int32; callers must convert first.
  m.def("evaluate", &evaluate, py::arg("a"), py::arg("b"), py::arg("c"), py::arg("d"),
        py::arg("quantities"), py::arg("confidence_level") = 0.95,
        py::arg("interval_alternative") = "two-sided", py::arg("threads") = 1,
        py::arg("null_odds_ratio") = 1.0,
        "Evaluates the named quantities for the tables (a[i], b[i]; c[i], d[i]), the P-values "
        "against the odds ratio null_odds_ratio; returns an array of shape (len(quantities), "
        "len(a)).");
  m.def("engine_loop_seconds", &engine_loop_seconds, py::arg("a"), py::arg("b"), py::arg("c"),
        py::arg("d"), py::arg("quantities"),
        "Seconds taken by a plain single-threaded loop of the engine over the tables.");
  // Bound to alternative_spelling, which returns None for an unknown name, and not to the C++
  // function of the same name, which throws.
  m.def("alternative_named", &alternative_spelling, py::arg("name"),
        "The spelling ('two-sided', 'less' or 'greater') of the alternative that name spells, "
        "or None.");
  m.def("chosen_p_value", &chosen_p_value, py::arg("alternative"),
        "The quantity name of the P-value that alternative chooses ('two_tail', 'lower' or "
        "'upper'); the mid-P, log10 and classic forms add their prefix to it.");
  m.def("adjustment_named", &adjustment_spelling, py::arg("name"),
        "The spelling ('bonferroni', 'holm', 'hochberg', 'bh' or 'by') of the adjustment method "
        "that name spells, or None.");
  m.def("adjust_p_values", &adjust_p_values, py::arg("p"), py::arg("method"), py::arg("tests"),
        "The one-dimensional P-values p adjusted by method over tests tests, as R's "
        "p.adjust(p, method, n = tests); NaN stays NaN and is not counted among them.");
  m.attr("MAX_CLASSIC_GRAND_TOTAL") = quadrantial::MAX_GRAND_TOTAL;
  m.attr("ACCURATE_RELATIVE_ERROR") = quadrantial::ACCURATE_RELATIVE_ERROR;
  m.attr("__version__") = QUADRANTIAL_VERSION_STRING;
}
