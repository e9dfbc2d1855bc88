// The accurate interface's entry point: checks the table, then computes what
// was asked for with the accurate method and the statistics.
#include "quadrantial/fisher.hpp"

#include <mpfr.h>

#include <cmath>

#include "accurate/accurate_method.hpp"
#include "statistics/noncentral_p_values.hpp"
#include "statistics/statistics.hpp"
#include "table_family.hpp"

namespace quadrantial {

namespace {

// The P-values into result: each wanted one from p, every other as in a
// default fisher_result. One pass, in place of a reset and a copy.
void set_p_values(const accurate_p_values& p, p_value_set wanted, fisher_result& result) {
  const auto set = [&](p_value_kind kind, wide_probability value, wide_probability& to) {
    to = (wanted & p_value_bit(kind)) != 0 ? value : wide_probability{};
  };
  set(p_value_kind::point, p.point, result.point);
  set(p_value_kind::lower, p.lower, result.lower);
  set(p_value_kind::upper, p.upper, result.upper);
  set(p_value_kind::two_tail, p.two_tail, result.two_tail);
  set(p_value_kind::mid_lower, p.mid_lower, result.mid_lower);
  set(p_value_kind::mid_upper, p.mid_upper, result.mid_upper);
  set(p_value_kind::mid_two_tail, p.mid_two_tail, result.mid_two_tail);
}

// The central P-values into result: accurate_p_values_of leaves every kind
// not wanted 0 but the point probability, which it always forms. Field by
// field: the values were just stored as a double and an integer each, and a
// copy of the whole pair at once would wait for both stores (a stall of
// several cycles on each of the first pairs).
void copy_p_values(const accurate_p_values& p, p_value_set wanted, fisher_result& result) {
  const auto copy = [](const wide_probability& from, wide_probability& to) {
    to.mantissa = from.mantissa;
    to.exponent = from.exponent;
  };
  if ((wanted & p_value_bit(p_value_kind::point)) != 0) {
    copy(p.point, result.point);
  } else {
    result.point = {};
  }
  copy(p.lower, result.lower);
  copy(p.upper, result.upper);
  copy(p.two_tail, result.two_tail);
  copy(p.mid_lower, result.mid_lower);
  copy(p.mid_upper, result.mid_upper);
  copy(p.mid_two_tail, result.mid_two_tail);
}

// result as a default fisher_result for the table, apart from the P-values,
// field by field: a temporary copied in whole costs several times the
// smallest table's P-values.
void start_result(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                  double null_odds_ratio, fisher_result& result) {
  result.a = a;
  result.b = b;
  result.c = c;
  result.d = d;
  result.null_odds_ratio = null_odds_ratio;
  for (double* x :
       {&result.odds_ratio, &result.conditional_odds_ratio, &result.ci_low, &result.ci_high}) {
    *x = NOT_COMPUTED;
  }
  result.valid = false;
}

}  // namespace

bool fisher_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                 const fisher_request& request, fisher_result& result) {
  start_result(a, b, c, d, request.null_odds_ratio, result);
  const bool level_valid = request.confidence_level > 0.0 && request.confidence_level < 1.0;
  const double psi0 = request.null_odds_ratio;
  const bool psi0_valid = psi0 > 0.0 && std::isfinite(psi0);
  if (a < 0 || b < 0 || c < 0 || d < 0 || (request.confidence_interval && !level_valid) ||
      !psi0_valid) {
    set_p_values({}, 0, result);
    return false;
  }
  const table_family family = family_of(a, b, c, d);
  const p_value_set wanted = wanted_p_values(request);
  // psi0 = 1, the central distribution, keeps its own path and values.
  if (wanted == 0) {
    set_p_values({}, 0, result);
  } else if (psi0 == 1.0) {
    copy_p_values(accurate_p_values_of(family, wanted), wanted, result);
  } else {
    set_p_values(noncentral_p_values_of(family, psi0), wanted, result);
  }
  if (request.odds_ratio) {
    result.odds_ratio = sample_odds_ratio(a, b, c, d);
  }
  if (request.conditional_odds_ratio || request.confidence_interval) {
    // One call, so that the estimate and the limits share the table weights.
    const odds_ratio_statistics s =
        odds_ratio_statistics_of(family, {.estimate = request.conditional_odds_ratio,
                                          .interval = request.confidence_interval,
                                          .level = request.confidence_level,
                                          .side = request.interval_alternative});
    if (request.conditional_odds_ratio) {
      result.conditional_odds_ratio = s.estimate;
    }
    if (request.confidence_interval) {
      result.ci_low = s.interval.low;
      result.ci_high = s.interval.high;
    }
  }
  result.valid = true;
  return true;
}

void release_thread_caches() noexcept { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }

}  // namespace quadrantial
