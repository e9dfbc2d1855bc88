// The engine over R vectors of counts, through the request layer that every
// front end shares. The R layer checks the arguments that are not counts and
// keeps the names; here the counts are checked, recycled and handed to the
// engine on several threads. The R API is called only on the main thread, and
// never while a C++ object that owns memory is alive: an R error unwinds
// without destructors, so every message is copied into a plain buffer first
// and raised at the end.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quadrantial/fisher.hpp"
#include "request/evaluation.hpp"
#include "request/parallel.hpp"
#include "request/quantity.hpp"

namespace {

namespace request = quadrantial::request;

// A count that R gave as NA.
constexpr std::int32_t MISSING = -1;
constexpr double LARGEST_COUNT = 2147483647.0;

constexpr const char* BAD_ALTERNATIVE =
    "'alternative' must be \"two.sided\", \"less\" or \"greater\"";

bool asks_for_classic(const request::plan& plan) {
  return std::any_of(plan.classic_kinds.begin(), plan.classic_kinds.end(),
                     [](bool asked) { return asked; });
}

// Fills plan from the quantity names; returns an error message or nothing.
std::optional<std::string> make_plan(SEXP names, double confidence_level,
                                     const char* interval_alternative, double null_odds_ratio,
                                     request::plan& plan) {
  if (!request::accepts_null_odds_ratio(null_odds_ratio)) {
    return "'or' must be a single positive finite number";
  }
  const std::optional<quadrantial::alternative> side =
      request::alternative_named(interval_alternative);
  if (!side) {
    return BAD_ALTERNATIVE;
  }
  std::vector<request::quantity> quantities;
  quantities.reserve(static_cast<std::size_t>(XLENGTH(names)));
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
    const char* name = CHAR(STRING_ELT(names, i));
    const std::optional<request::quantity> q = request::quantity_named(name);
    if (!q) {
      return std::string("unknown quantity '") + name + "'";
    }
    quantities.push_back(*q);
  }
  plan = request::plan_for(quantities, confidence_level, *side, null_odds_ratio);
  if (plan.accurate.confidence_interval && !(confidence_level > 0.0 && confidence_level < 1.0)) {
    return "'conf.level' must lie strictly between 0 and 1";
  }
  if (asks_for_classic(plan) && !request::classic_accepts(null_odds_ratio)) {
    return "the classic P-values test against an odds ratio of 1 only";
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

// Thrown from the work when the engine refuses a table, so that the blocks
// not yet started are left.
struct table_refused : std::exception {};

// Fills columns[q][i] for every quantity q and every table i in [begin,
// end): NA where a count is missing.
void evaluate_range(const request::plan& plan, const recycled_counts& counts, std::size_t begin,
                    std::size_t end, const std::vector<double*>& columns) {
  request::table_values values;
  for (std::size_t i = begin; i < end; ++i) {
    const std::int32_t a = counts.at(0, i), b = counts.at(1, i), c = counts.at(2, i),
                       d = counts.at(3, i);
    if (a == MISSING || b == MISSING || c == MISSING || d == MISSING) {
      for (double* column : columns) {
        column[i] = NA_REAL;
      }
      continue;
    }
    if (!request::evaluate_table(plan, a, b, c, d, values)) {
      throw table_refused();
    }
    for (std::size_t q = 0; q < plan.quantities.size(); ++q) {
      columns[q][i] = request::value_of(plan.quantities[q], values);
    }
  }
}

void check_interrupt(void* /*unused*/) { R_CheckUserInterrupt(); }

// True when the user has asked R to interrupt; the request is taken here, so
// the caller stops its work and raises an error of its own. Asked on the main
// thread only, while the pool works.
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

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
  request::plan plan;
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
  const auto work = [&](std::size_t begin, std::size_t end) {
    evaluate_range(plan, recycled, begin, end, columns);
  };
  bool finished = true;
  try {
    finished = request::run_in_parallel(n, thread_count(threads, n), work, interrupt_pending);
  } catch (const std::exception&) {
    return "the engine could not evaluate a table (out of memory?)";
  }
  if (!finished) {
    return "interrupted";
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

// .Call(qd_chosen_p_value, alternative): the quantity name of the P-value
// that the alternative chooses (two_tail, lower or upper), to which the mid-P
// and log10 forms add their prefix.
SEXP qd_chosen_p_value(SEXP alternative) {
  if (!Rf_isString(alternative) || XLENGTH(alternative) != 1) {
    Rf_error("qd_chosen_p_value: malformed arguments");
  }
  const std::optional<quadrantial::alternative> side =
      request::alternative_named(CHAR(STRING_ELT(alternative, 0)));
  if (!side) {
    Rf_error("%s", BAD_ALTERNATIVE);
  }
  const std::string_view name = request::name_of(request::chosen_p_value(*side));
  SEXP text = PROTECT(Rf_mkCharLen(name.data(), static_cast<int>(name.size())));
  SEXP result = Rf_ScalarString(text);
  UNPROTECT(1);
  return result;
}

// The relative error bound of every probability that qd_evaluate returns.
SEXP qd_accurate_relative_error() { return Rf_ScalarReal(quadrantial::ACCURATE_RELATIVE_ERROR); }

SEXP qd_engine_version() { return Rf_mkString(QUADRANTIAL_VERSION_STRING); }

static const R_CallMethodDef CALL_METHODS[] = {
    {"qd_evaluate", entry(&qd_evaluate), 9},
    {"qd_chosen_p_value", entry(&qd_chosen_p_value), 1},
    {"qd_accurate_relative_error", entry(&qd_accurate_relative_error), 0},
    {"qd_engine_version", entry(&qd_engine_version), 0},
    {nullptr, nullptr, 0}};

void R_init_quadrantial(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CALL_METHODS, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

}  // extern "C"
