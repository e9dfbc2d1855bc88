// quadrantial._core: the engine over flat arrays of tables. The Python layer
// checks and broadcasts the counts; here every table is handed to the engine
// as it is, on several threads, with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
#include "quadrantial/version.hpp"

namespace py = pybind11;

namespace {

using quadrantial::p_value_kind;
using counts = py::array_t<std::int32_t, py::array::c_style>;

// One number that a call computes for every table.
enum class quantity_form : std::int32_t { probability, log10, classic, statistic };
enum class statistic_field : std::int32_t { odds_ratio, conditional_odds_ratio, ci_low, ci_high };

struct quantity {
  quantity_form form;
  p_value_kind kind;      // for probability, log10 and classic
  statistic_field field;  // for statistic
};

constexpr std::array<std::string_view, 7> KIND_NAMES = {
    "point", "lower", "upper", "two_tail", "mid_lower", "mid_upper", "mid_two_tail"};

std::optional<quantity> quantity_named(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, quantity_form>, 3> prefixes = {
      {{"", quantity_form::probability},
       {"log10_", quantity_form::log10},
       {"classic_", quantity_form::classic}}};
  for (const auto& [prefix, form] : prefixes) {
    for (std::size_t k = 0; k < KIND_NAMES.size(); ++k) {
      const bool mid = k >= 4;
      if (form == quantity_form::classic && mid) {
        continue;  // the classic arithmetic has no mid-P values
      }
      if (name.size() == prefix.size() + KIND_NAMES[k].size() && name.starts_with(prefix) &&
          name.ends_with(KIND_NAMES[k])) {
        return quantity{form, static_cast<p_value_kind>(k), statistic_field::odds_ratio};
      }
    }
  }
  constexpr std::array<std::pair<std::string_view, statistic_field>, 4> statistics = {
      {{"odds_ratio", statistic_field::odds_ratio},
       {"conditional_odds_ratio", statistic_field::conditional_odds_ratio},
       {"ci_low", statistic_field::ci_low},
       {"ci_high", statistic_field::ci_high}}};
  for (const auto& [statistic_name, field] : statistics) {
    if (name == statistic_name) {
      return quantity{quantity_form::statistic, p_value_kind::point, field};
    }
  }
  return std::nullopt;
}

bool is_mid(p_value_kind kind) { return kind >= p_value_kind::mid_lower; }

double statistic_of(const quadrantial::fisher_result& r, statistic_field field) {
  switch (field) {
    case statistic_field::odds_ratio:
      return r.odds_ratio;
    case statistic_field::conditional_odds_ratio:
      return r.conditional_odds_ratio;
    case statistic_field::ci_low:
      return r.ci_low;
    case statistic_field::ci_high:
      break;
  }
  return r.ci_high;
}

// The classic doubles cover grand totals up to MAX_GRAND_TOTAL; above it the
// accurate value stands in, as on the command line.
bool has_classic_value(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  const std::int64_t total = std::int64_t{a} + b + c + d;
  return total <= quadrantial::MAX_GRAND_TOTAL;
}

struct evaluation_plan {
  std::vector<quantity> quantities;
  quadrantial::fisher_request request;
  bool every_table_needs_engine = false;  // false when only classic values below the limit
};

evaluation_plan plan_for(const std::vector<std::string>& names, double confidence_level,
                         const std::string& interval_alternative) {
  evaluation_plan plan;
  plan.request.p_values = false;
  plan.request.confidence_level = confidence_level;
  if (interval_alternative == "two-sided") {
    plan.request.interval_alternative = quadrantial::alternative::two_sided;
  } else if (interval_alternative == "less") {
    plan.request.interval_alternative = quadrantial::alternative::less;
  } else if (interval_alternative == "greater") {
    plan.request.interval_alternative = quadrantial::alternative::greater;
  } else {
    throw py::value_error("alternative must be 'two-sided', 'less' or 'greater', not '" +
                          interval_alternative + "'");
  }
  for (const std::string& name : names) {
    const std::optional<quantity> q = quantity_named(name);
    if (!q) {
      throw py::value_error("unknown quantity '" + name + "'");
    }
    plan.quantities.push_back(*q);
    switch (q->form) {
      case quantity_form::probability:
      case quantity_form::log10:
        plan.every_table_needs_engine = true;
        [[fallthrough]];
      case quantity_form::classic:
        (is_mid(q->kind) ? plan.request.mid_p_values : plan.request.p_values) = true;
        break;
      case quantity_form::statistic:
        plan.every_table_needs_engine = true;
        plan.request.odds_ratio |= q->field == statistic_field::odds_ratio;
        plan.request.conditional_odds_ratio |= q->field == statistic_field::conditional_odds_ratio;
        plan.request.confidence_interval |=
            q->field == statistic_field::ci_low || q->field == statistic_field::ci_high;
        break;
    }
  }
  if (plan.request.confidence_interval && !(confidence_level > 0.0 && confidence_level < 1.0)) {
    throw py::value_error("confidence_level must lie strictly between 0 and 1");
  }
  return plan;
}

double value_of(const quantity& q, const quadrantial::fisher_result& r, std::int32_t a,
                std::int32_t b, std::int32_t c, std::int32_t d) {
  switch (q.form) {
    case quantity_form::probability:
      return quadrantial::to_double(quadrantial::p_value_of(r, q.kind));
    case quantity_form::log10:
      return quadrantial::decimal_log(quadrantial::p_value_of(r, q.kind));
    case quantity_form::classic:
      if (has_classic_value(a, b, c, d)) {
        return quadrantial::exact_test(a, b, c, d, static_cast<std::int32_t>(q.kind));
      }
      return quadrantial::to_double(quadrantial::p_value_of(r, q.kind));
    case quantity_form::statistic:
      break;
  }
  return statistic_of(r, q.field);
}

// Fills out[q * count + i] for every quantity q of the plan and every table i
// in [begin, end). Returns the first table that the engine refused, or end.
std::size_t evaluate_range(const evaluation_plan& plan, const std::int32_t* a,
                           const std::int32_t* b, const std::int32_t* c, const std::int32_t* d,
                           std::size_t count, std::size_t begin, std::size_t end, double* out) {
  quadrantial::fisher_result result;
  for (std::size_t i = begin; i < end; ++i) {
    const bool needs_engine =
        plan.every_table_needs_engine || !has_classic_value(a[i], b[i], c[i], d[i]);
    if (needs_engine && !quadrantial::fisher_test(a[i], b[i], c[i], d[i], plan.request, result)) {
      return i;
    }
    for (std::size_t q = 0; q < plan.quantities.size(); ++q) {
      out[q * count + i] = value_of(plan.quantities[q], result, a[i], b[i], c[i], d[i]);
    }
  }
  return end;
}

// Runs work(begin, end) over [0, count) in blocks handed out to up to
// `threads` threads (the calling one among them); the blocks are small enough
// that tables of very different cost still share out evenly.
template <class Work>
void run_in_parallel(std::size_t count, std::size_t threads, const Work& work) {
  constexpr std::size_t BLOCK = 256;
  const std::size_t blocks = (count + BLOCK - 1) / BLOCK;
  const std::size_t workers = std::max<std::size_t>(1, std::min(threads, blocks));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto worker = [&] {
    try {
      for (std::size_t begin = next.fetch_add(BLOCK); begin < count;
           begin = next.fetch_add(BLOCK)) {
        work(begin, std::min(begin + BLOCK, count));
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      failure = std::current_exception();
      next.store(count);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the threads already started (and this one) share out the blocks
    }
  }
  worker();
  for (std::thread& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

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
                             const std::string& interval_alternative, std::size_t threads) {
  const evaluation_plan plan = plan_for(quantities, confidence_level, interval_alternative);
  const std::size_t n = common_length(a, b, c, d);
  py::array_t<double> out({plan.quantities.size(), n});
  double* out_data = out.mutable_data();
  const std::int32_t* pa = a.data();
  const std::int32_t* pb = b.data();
  const std::int32_t* pc = c.data();
  const std::int32_t* pd = d.data();
  std::atomic<std::size_t> first_refused{std::numeric_limits<std::size_t>::max()};
  {
    const py::gil_scoped_release release;
    run_in_parallel(n, std::max<std::size_t>(threads, 1), [&](std::size_t begin, std::size_t end) {
      const std::size_t refused = evaluate_range(plan, pa, pb, pc, pd, n, begin, end, out_data);
      if (refused != end) {
        std::size_t seen = first_refused.load();
        while (refused < seen && !first_refused.compare_exchange_weak(seen, refused)) {
        }
      }
    });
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
  const evaluation_plan plan = plan_for(quantities, 0.95, "two-sided");
  const std::size_t n = common_length(a, b, c, d);
  const std::int32_t* pa = a.data();
  const std::int32_t* pb = b.data();
  const std::int32_t* pc = c.data();
  const std::int32_t* pd = d.data();
  const py::gil_scoped_release release;
  quadrantial::fisher_result result;
  double sink = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    quadrantial::fisher_test(pa[i], pb[i], pc[i], pd[i], plan.request, result);
    sink += result.two_tail.mantissa;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  volatile double keep = sink;
  static_cast<void>(keep);
  return elapsed.count();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The quadrantial engine over flat int32 arrays of tables (internal).";
  m.def("evaluate", &evaluate, py::arg("a"), py::arg("b"), py::arg("c"), py::arg("d"),
        py::arg("quantities"), py::arg("confidence_level") = 0.95,
        py::arg("interval_alternative") = "two-sided", py::arg("threads") = 1,
        "Evaluates the named quantities for the tables (a[i], b[i]; c[i], d[i]); returns an "
        "array of shape (len(quantities), len(a)).");
  m.def("engine_loop_seconds", &engine_loop_seconds, py::arg("a"), py::arg("b"), py::arg("c"),
        py::arg("d"), py::arg("quantities"),
        "Seconds taken by a plain single-threaded loop of the engine over the tables.");
  m.attr("MAX_CLASSIC_GRAND_TOTAL") = quadrantial::MAX_GRAND_TOTAL;
  m.attr("ACCURATE_RELATIVE_ERROR") = quadrantial::ACCURATE_RELATIVE_ERROR;
  m.attr("__version__") = QUADRANTIAL_VERSION_STRING;
}
