// The engine's accurate arithmetic over R vectors of counts. The R layer
// checks the arguments that are not counts and keeps the names; here the
// counts are checked, recycled and handed to the engine on several threads.
// The R API is called only on the main thread, and never while a C++ object
// that owns memory is alive: an R error unwinds without destructors, so every
// message is copied into a plain buffer first and raised at the end.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace {

using quadrantial::p_value_kind;

// A count that R gave as NA.
constexpr std::int32_t MISSING = -1;
constexpr double LARGEST_COUNT = 2147483647.0;

// One number that a call computes for every table.
enum class quantity_form : std::int32_t { probability, log10, statistic };
enum class statistic_field : std::int32_t { odds_ratio, conditional_odds_ratio, ci_low, ci_high };

struct quantity {
  quantity_form form;
  p_value_kind kind;      // for probability and log10
  statistic_field field;  // for statistic
};

constexpr std::array<std::string_view, 7> KIND_NAMES = {
    "point", "lower", "upper", "two_tail", "mid_lower", "mid_upper", "mid_two_tail"};

std::optional<quantity> quantity_named(std::string_view name) {
  constexpr std::string_view LOG10 = "log10_";
  const bool log10 = name.starts_with(LOG10);
  const std::string_view kind_name = log10 ? name.substr(LOG10.size()) : name;
  for (std::size_t k = 0; k < KIND_NAMES.size(); ++k) {
    if (kind_name == KIND_NAMES[k]) {
      return quantity{log10 ? quantity_form::log10 : quantity_form::probability,
                      static_cast<p_value_kind>(k), statistic_field::odds_ratio};
    }
  }
  constexpr std::array<std::pair<std::string_view, statistic_field>, 4> STATISTICS = {
      {{"odds_ratio", statistic_field::odds_ratio},
       {"conditional_odds_ratio", statistic_field::conditional_odds_ratio},
       {"ci_low", statistic_field::ci_low},
       {"ci_high", statistic_field::ci_high}}};
  for (const auto& [statistic_name, field] : STATISTICS) {
    if (name == statistic_name) {
      return quantity{quantity_form::statistic, p_value_kind::point, field};
    }
  }
  return std::nullopt;
}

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

double value_of(const quantity& q, const quadrantial::fisher_result& r) {
  switch (q.form) {
    case quantity_form::probability:
      return quadrantial::to_double(quadrantial::p_value_of(r, q.kind));
    case quantity_form::log10:
      return quadrantial::decimal_log(quadrantial::p_value_of(r, q.kind));
    case quantity_form::statistic:
      break;
  }
  return statistic_of(r, q.field);
}

struct evaluation_plan {
  std::vector<quantity> quantities;
  quadrantial::fisher_request request;
};

// Fills plan from the quantity names; returns an error message or nothing.
std::optional<std::string> make_plan(SEXP names, double confidence_level,
                                     const char* interval_alternative, double null_odds_ratio,
                                     evaluation_plan& plan) {
  plan.request.p_values = false;
  if (!(std::isfinite(null_odds_ratio) && null_odds_ratio > 0.0)) {
    return "'or' must be a single positive finite number";
  }
  plan.request.null_odds_ratio = null_odds_ratio;
  plan.request.confidence_level = confidence_level;
  const std::string_view alternative = interval_alternative;
  if (alternative == "two.sided") {
    plan.request.interval_alternative = quadrantial::alternative::two_sided;
  } else if (alternative == "less") {
    plan.request.interval_alternative = quadrantial::alternative::less;
  } else if (alternative == "greater") {
    plan.request.interval_alternative = quadrantial::alternative::greater;
  } else {
    return "'alternative' must be \"two.sided\", \"less\" or \"greater\"";
  }
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
    const char* name = CHAR(STRING_ELT(names, i));
    const std::optional<quantity> q = quantity_named(name);
    if (!q) {
      return std::string("unknown quantity '") + name + "'";
    }
    plan.quantities.push_back(*q);
    if (q->form == quantity_form::statistic) {
      plan.request.odds_ratio |= q->field == statistic_field::odds_ratio;
      plan.request.conditional_odds_ratio |= q->field == statistic_field::conditional_odds_ratio;
      plan.request.confidence_interval |=
          q->field == statistic_field::ci_low || q->field == statistic_field::ci_high;
    } else {
      (q->kind >= p_value_kind::mid_lower ? plan.request.mid_p_values : plan.request.p_values) =
          true;
    }
  }
  if (plan.request.confidence_interval && !(confidence_level > 0.0 && confidence_level < 1.0)) {
    return "'conf.level' must lie strictly between 0 and 1";
  }
  return std::nullopt;
}

// The counts of one argument as 32-bit integers, MISSING for NA. Returns an
// error message naming the argument and the first bad position, or nothing.
std::optional<std::string> read_counts(SEXP x, const char* argument,
                                       std::vector<std::int32_t>& out) {
  const auto n = static_cast<std::size_t>(XLENGTH(x));
  out.resize(n);
  auto bad = [&](std::size_t i, const std::string& value) {
    return std::string("'") + argument +
           "' must hold whole counts from 0 to 2^31 - 1: " + argument + "[" +
           std::to_string(i + 1) + "] is " + value;
  };
  if (TYPEOF(x) == INTSXP || TYPEOF(x) == LGLSXP) {
    const int* v = TYPEOF(x) == INTSXP ? INTEGER(x) : LOGICAL(x);
    for (std::size_t i = 0; i < n; ++i) {
      if (v[i] == NA_INTEGER) {
        out[i] = MISSING;
      } else if (v[i] < 0) {
        return bad(i, std::to_string(v[i]));
      } else {
        out[i] = v[i];
      }
    }
    return std::nullopt;
  }
  if (TYPEOF(x) != REALSXP) {
    return std::string("'") + argument + "' must be a numeric vector of counts";
  }
  const double* v = REAL(x);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(v[i])) {
      out[i] = MISSING;
    } else if (!(v[i] >= 0.0 && v[i] <= LARGEST_COUNT && v[i] == std::floor(v[i]))) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.17g", v[i]);
      return bad(i, shown);
    } else {
      out[i] = static_cast<std::int32_t>(v[i]);
    }
  }
  return std::nullopt;
}

struct recycled_counts {
  std::array<std::vector<std::int32_t>, 4> cells;
  std::size_t length = 0;  // the longest, or 0 when one is empty

  std::int32_t at(std::size_t cell, std::size_t i) const {
    const std::vector<std::int32_t>& v = cells[cell];
    return v[i % v.size()];
  }
};

// Fills columns[q][i] for every quantity q and every table i in [begin,
// end). Returns false when the engine refused a table.
bool evaluate_range(const evaluation_plan& plan, const recycled_counts& counts, std::size_t begin,
                    std::size_t end, const std::vector<double*>& columns) {
  quadrantial::fisher_result result;
  for (std::size_t i = begin; i < end; ++i) {
    const std::int32_t a = counts.at(0, i), b = counts.at(1, i), c = counts.at(2, i),
                       d = counts.at(3, i);
    const bool missing = a == MISSING || b == MISSING || c == MISSING || d == MISSING;
    if (!missing && !quadrantial::fisher_test(a, b, c, d, plan.request, result)) {
      return false;
    }
    for (std::size_t q = 0; q < plan.quantities.size(); ++q) {
      columns[q][i] = missing ? NA_REAL : value_of(plan.quantities[q], result);
    }
  }
  return true;
}

void check_interrupt(void* /*unused*/) { R_CheckUserInterrupt(); }

// True when the user has asked R to interrupt; the request is taken here, so
// the caller stops its work and raises an error of its own.
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

enum class run_outcome { done, interrupted, failed };

// Runs work(begin, end) over [0, count) in blocks shared out among up to
// `threads` threads; the calling (main) thread works too and checks R's
// interrupt between its blocks and while it waits for the others.
template <class Work>
run_outcome run_in_blocks(std::size_t count, std::size_t threads, const Work& work) {
  constexpr std::size_t BLOCK = 512;
  const std::size_t blocks = (count + BLOCK - 1) / BLOCK;
  const std::size_t workers = std::max<std::size_t>(1, std::min(threads, blocks));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> failed{false};
  // Takes one block; false once none is left.
  auto one_block = [&] {
    const std::size_t begin = next.fetch_add(BLOCK);
    if (begin >= count) {
      return false;
    }
    try {
      if (!work(begin, std::min(begin + BLOCK, count))) {
        failed.store(true);
      }
    } catch (...) {
      failed.store(true);
    }
    if (failed.load()) {
      next.store(count);
    }
    finished.fetch_add(1);
    return true;
  };
  auto worker = [&] {
    while (one_block()) {
    }
    quadrantial::release_thread_caches();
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
  bool interrupted = false;
  while (!interrupted && one_block()) {
    interrupted = interrupt_pending();
  }
  while (!interrupted && finished.load() < blocks && !failed.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    interrupted = interrupt_pending();
  }
  if (interrupted) {
    next.store(count);
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  if (interrupted) {
    return run_outcome::interrupted;
  }
  return failed.load() ? run_outcome::failed : run_outcome::done;
}

std::size_t thread_count(int asked, std::size_t tables) {
  constexpr std::size_t TABLES_WORTH_A_THREAD = 8192;
  if (asked > 0) {
    return static_cast<std::size_t>(asked);
  }
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::min(cores, std::max<std::size_t>(1, tables / TABLES_WORTH_A_THREAD));
}

// The work of qd_evaluate with every C++ object in its own scope; out holds
// one double vector of the recycled length for each quantity. Returns an error message
// or nothing.
std::optional<std::string> evaluate_into(const std::array<SEXP, 4>& counts, SEXP quantities,
                                         double confidence_level, const char* interval_alternative,
                                         double null_odds_ratio, int threads, SEXP out) {
  evaluation_plan plan;
  if (auto error =
          make_plan(quantities, confidence_level, interval_alternative, null_odds_ratio, plan)) {
    return error;
  }
  static constexpr std::array<const char*, 4> ARGUMENTS = {"a", "b", "c", "d"};
  recycled_counts recycled;
  recycled.length = 0;
  bool any_empty = false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (auto error = read_counts(counts[k], ARGUMENTS[k], recycled.cells[k])) {
      return error;
    }
    recycled.length = std::max(recycled.length, recycled.cells[k].size());
    any_empty |= recycled.cells[k].empty();
  }
  if (any_empty) {
    recycled.length = 0;
  }
  const std::size_t n = recycled.length;
  // The threads write straight into the R vectors, whose addresses are taken
  // here on the main thread.
  std::vector<double*> columns;
  for (std::size_t q = 0; q < plan.quantities.size(); ++q) {
    columns.push_back(REAL(VECTOR_ELT(out, static_cast<R_xlen_t>(q))));
  }
  const run_outcome outcome =
      run_in_blocks(n, thread_count(threads, n), [&](std::size_t begin, std::size_t end) {
        return evaluate_range(plan, recycled, begin, end, columns);
      });
  if (outcome == run_outcome::interrupted) {
    return "interrupted";
  }
  if (outcome == run_outcome::failed) {
    return "the engine could not evaluate a table (out of memory?)";
  }
  return std::nullopt;
}

R_xlen_t recycled_length(const std::array<SEXP, 4>& counts) {
  R_xlen_t n = 0;
  for (SEXP x : counts) {
    if (XLENGTH(x) == 0) {
      return 0;
    }
    n = std::max(n, XLENGTH(x));
  }
  return n;
}

// R keeps every entry point as a function of no arguments.
template <class Function>
DL_FUNC entry(Function* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void*>(f));
}

}  // namespace

extern "C" {

// .Call(qd_evaluate, a, b, c, d, quantities, conf_level, interval_alternative,
// null_odds_ratio, threads): a list of one double vector per quantity name, each as long as the
// recycled counts.
SEXP qd_evaluate(SEXP a, SEXP b, SEXP c, SEXP d, SEXP quantities, SEXP conf_level,
                 SEXP interval_alternative, SEXP null_odds_ratio, SEXP threads) {
  if (!Rf_isString(quantities) || !Rf_isString(interval_alternative) ||
      XLENGTH(interval_alternative) != 1 || !Rf_isReal(conf_level) || XLENGTH(conf_level) != 1 ||
      !Rf_isReal(null_odds_ratio) || XLENGTH(null_odds_ratio) != 1 || !Rf_isInteger(threads) ||
      XLENGTH(threads) != 1) {
    Rf_error("qd_evaluate: malformed arguments");
  }
  const std::array<SEXP, 4> counts = {a, b, c, d};
  const R_xlen_t n = recycled_length(counts);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, XLENGTH(quantities)));
  for (R_xlen_t q = 0; q < XLENGTH(quantities); ++q) {
    SET_VECTOR_ELT(out, q, Rf_allocVector(REALSXP, n));
  }
  char message[512] = {0};
  {
    try {
      const std::optional<std::string> error = evaluate_into(
          counts, quantities, REAL(conf_level)[0], CHAR(STRING_ELT(interval_alternative, 0)),
          REAL(null_odds_ratio)[0], INTEGER(threads)[0], out);
      if (error) {
        std::snprintf(message, sizeof message, "%s", error->c_str());
      }
    } catch (const std::exception& e) {
      std::snprintf(message, sizeof message, "%s", e.what());
    }
  }
  if (message[0] != '\0') {
    Rf_error("%s", message);
  }
  UNPROTECT(1);
  return out;
}

// The relative error bound of every probability that qd_evaluate returns.
SEXP qd_accurate_relative_error() { return Rf_ScalarReal(quadrantial::ACCURATE_RELATIVE_ERROR); }

SEXP qd_engine_version() { return Rf_mkString(QUADRANTIAL_VERSION_STRING); }

static const R_CallMethodDef CALL_METHODS[] = {
    {"qd_evaluate", entry(&qd_evaluate), 9},
    {"qd_accurate_relative_error", entry(&qd_accurate_relative_error), 0},
    {"qd_engine_version", entry(&qd_engine_version), 0},
    {nullptr, nullptr, 0}};

void R_init_quadrantial(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CALL_METHODS, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

}  // extern "C"
