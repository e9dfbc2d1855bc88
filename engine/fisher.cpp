// The accurate interface's entry point: checks the table, then computes what
// was asked for with the accurate method and the statistics.
#include "quadrantial/fisher.hpp"

#include <mpfr.h>

#include <cmath>

#include "accurate_method.hpp"
#include "statistics.hpp"
#include "statistics/noncentral_p_values.hpp"
#include "table_family.hpp"

namespace quadrantial {

bool fisher_test(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                 const fisher_request& request, fisher_result& result) {
  result = fisher_result{};
  result.a = a;
  result.b = b;
  result.c = c;
  result.d = d;
  result.null_odds_ratio = request.null_odds_ratio;
  const bool level_valid = request.confidence_level > 0.0 && request.confidence_level < 1.0;
  const double psi0 = request.null_odds_ratio;
  const bool psi0_valid = psi0 > 0.0 && std::isfinite(psi0);
  if (a < 0 || b < 0 || c < 0 || d < 0 || (request.confidence_interval && !level_valid) ||
      !psi0_valid) {
    return false;
  }
  const table_family family = family_of(a, b, c, d);
  if (request.p_values || request.mid_p_values) {
    // psi0 = 1, the central distribution, keeps its own path and values.
    const accurate_p_values p =
        psi0 == 1.0 ? accurate_p_values_of(family) : noncentral_p_values_of(family, psi0);
    if (request.p_values) {
      result.point = p.point;
      result.lower = p.lower;
      result.upper = p.upper;
      result.two_tail = p.two_tail;
    }
    if (request.mid_p_values) {
      result.mid_lower = p.mid_lower;
      result.mid_upper = p.mid_upper;
      result.mid_two_tail = p.mid_two_tail;
    }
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
