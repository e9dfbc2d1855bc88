// The walk: w(peak) = 1, and each neighbour from the one before by the exact
// ratio P(i + 1) / P(i) = next_numerator(i) / next_denominator(i), outward on
// both sides; a P-value is the sum of its tables' w over the sum of all,
// every term positive, so no cancellation. A side ends where the support
// does, or where its rest is certainly below TAIL_SHARE of w(a): past a
// table with ratio rho < 1 to the next, the rest is at most w rho / (1 - rho)
// (the ratios fall along it, as the probabilities are log-concave).
//
// Error bound, u = 2^-53, double-double operations as double_double.hpp
// bounds them: a term k steps from the peak is within 1.01 k STEP_ERROR (a
// product and a quotient per step); each sum of N positive terms within
// that plus 3 u^2 N (one addition per term); a P-value as a sum of two of
// them (3 u^2 more) over the total (15 u^2). The truncated rests, at most
// 2 TAIL_SHARE w(a) together, are missing from numerators of at least
// w(a) / 2 and from the total of at least 1.
//
// The two-tailed selection: w(i) against w(a) where their bounds keep them
// apart, compare_probabilities_exactly where they do not (the ties).
#include "accurate/double_double_walk.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "accurate/exact_order.hpp"
#include "decimal_scaling.hpp"

namespace quadrantial {

namespace {

constexpr double U2 = 0x1p-106;  // u^2
constexpr double STEP_ERROR = 22 * U2;
constexpr double TAIL_SHARE = 0x1p-110;
constexpr std::int64_t MAX_TABLES = std::int64_t{1} << 16;
// Terms stay far above the subnormal doubles, where the bounds of the
// double-double operations would fail.
constexpr double SMALLEST_OBSERVED = 0x1p-800;
constexpr double SMALLEST_TERM = 0x1p-950;

// One table's w and its number of steps from the peak.
struct walked_table {
  std::int64_t i;
  double_double w;
  double error;  // relative
};

// The sums the seven kinds are made of.
struct family_sums {
  double_double total, below, above, less, equal;  // equal: as probable as a, a included
  double_double observed;
  double error = 0.0;  // of each sum, relative
};

struct family_key {
  std::int64_t r1 = -1, c1 = -1, n = -1, observed = -1;
  [[nodiscard]] bool operator==(const family_key& other) const {
    return r1 == other.r1 && c1 == other.c1 && n == other.n && observed == other.observed;
  }
};

struct cached_family {
  family_key key;
  bool usable = false;
  bounded_value values[7];
};

double_double step(const table_family& f, std::int64_t i, std::int64_t direction,
                   double_double w) {
  if (direction > 0) {
    return (w * next_numerator(f, i)) / next_denominator(f, i);
  }
  return (w * next_denominator(f, i - 1)) / next_numerator(f, i - 1);
}

// An upper bound of P(i + direction) / P(i), in doubles: the rounded ratio
// raised past its three roundings.
double ratio_bound(const table_family& f, std::int64_t i, std::int64_t direction) {
  const double rho = direction > 0 ? ratio_to_next(f, i) : ratio_to_previous(f, i);
  return rho * (1 + 1e-15);
}

// A walk outward from the peak (w = 1, not stored) in one direction.
// observed_w is w(a) where known; where a lies on this side it is set on
// the way. False where the walk gives up.
bool walk_side(const table_family& f, std::int64_t peak, std::int64_t direction,
               std::vector<walked_table>& tables, double_double& observed_w, bool& observed_known,
               double& truncated) {
  const std::int64_t end = direction > 0 ? f.support.last : f.support.first;
  double_double w{1.0, 0.0};
  double error = 0.0;
  for (std::int64_t i = peak; i != end;) {
    w = step(f, i, direction, w);
    i += direction;
    error += 1.01 * STEP_ERROR;
    if (w.hi < SMALLEST_TERM || static_cast<std::int64_t>(tables.size()) >= MAX_TABLES) {
      return false;
    }
    tables.push_back({i, w, error});
    if (i == f.observed) {
      if (w.hi < SMALLEST_OBSERVED) {
        return false;
      }
      observed_w = w;
      observed_known = true;
      continue;
    }
    // The rest may go once a is passed and every later table is less
    // probable than it.
    const bool past_observed = (i - f.observed) * direction > 0;
    if (!observed_known || !past_observed || !(w.hi * (1 + 1e-20) < observed_w.hi * (1 - 1e-20))) {
      continue;
    }
    const double rho = ratio_bound(f, i, direction);
    if (rho >= 1) {
      continue;
    }
    const double rest = w.hi * (1 + 1e-15) * rho / (1 - rho) * (1 + 1e-15);
    if (rest <= TAIL_SHARE * observed_w.hi) {
      truncated += rest;
      return true;
    }
  }
  return true;
}

// -1, 0 or 1 as P(i) is below, equal to or above P(a).
int order_to_observed(const table_family& f, const walked_table& t, double_double observed_w,
                      double observed_error) {
  if (t.i == f.observed) {
    return 0;
  }
  const double difference = to_double(t.w - observed_w);
  const double reach = 1.01 * (t.error + observed_error) * std::fmax(t.w.hi, observed_w.hi);
  if (std::fabs(difference) > reach + 0x1p-1000) {
    return difference < 0 ? -1 : 1;
  }
  return compare_probabilities_exactly(f, t.i, f.observed);
}

bool walk_family(const table_family& f, family_sums& sums) {
  thread_local std::vector<walked_table> tables;
  tables.clear();
  const std::int64_t peak = peak_of(f);
  double_double observed_w{1.0, 0.0};
  bool observed_known = f.observed == peak;
  double truncated = 0.0;
  // a's side first, so that the other side knows w(a).
  const std::int64_t first_direction = f.observed < peak ? -1 : 1;
  if (!walk_side(f, peak, first_direction, tables, observed_w, observed_known, truncated) ||
      !walk_side(f, peak, -first_direction, tables, observed_w, observed_known, truncated)) {
    return false;
  }
  double observed_error = 0.0;
  for (const walked_table& t : tables) {
    if (t.i == f.observed) {
      observed_error = t.error;
    }
  }
  const walked_table top{peak, {1.0, 0.0}, 0.0};
  sums = {};
  double largest_error = 0.0;
  const auto add = [&](const walked_table& t) {
    sums.total = sums.total + t.w;
    if (t.i < f.observed) {
      sums.below = sums.below + t.w;
    } else if (t.i > f.observed) {
      sums.above = sums.above + t.w;
    }
    const int order = order_to_observed(f, t, observed_w, observed_error);
    if (order < 0) {
      sums.less = sums.less + t.w;
    } else if (order == 0) {
      sums.equal = sums.equal + t.w;
    }
    largest_error = std::fmax(largest_error, t.error);
  };
  add(top);
  for (const walked_table& t : tables) {
    add(t);
  }
  sums.observed = observed_w;
  const auto count = static_cast<double>(tables.size() + 1);
  const double truncation = truncated * (2 / observed_w.hi + 1);
  sums.error = largest_error + 3 * U2 * count + truncation;
  return true;
}

// The kind's numerator: a sum of two of the family's sums.
double_double numerator(const family_sums& s, p_value_kind kind) {
  const double_double half{0.5 * s.observed.hi, 0.5 * s.observed.lo};
  switch (kind) {
    case p_value_kind::point:
      return s.observed;
    case p_value_kind::lower:
      return s.below + s.observed;
    case p_value_kind::mid_lower:
      return s.below + half;
    case p_value_kind::upper:
      return s.above + s.observed;
    case p_value_kind::mid_upper:
      return s.above + half;
    case p_value_kind::two_tail:
      return s.less + s.equal;
    case p_value_kind::mid_two_tail:
      break;
  }
  return s.less + double_double{0.5 * s.equal.hi, 0.5 * s.equal.lo};
}

}  // namespace

bool double_double_p_value(const table_family& f, p_value_kind kind, bounded_value& out) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= 7) {
    return false;
  }
  thread_local cached_family cache;
  const family_key key{f.r1, f.c1, f.n, f.observed};
  if (!(cache.key == key)) {
    cache.key = key;
    family_sums sums;
    cache.usable = walk_family(f, sums);
    if (cache.usable) {
      const double error = 1.01 * (2 * sums.error + 18 * U2);
      for (std::size_t k = 0; k < 7; ++k) {
        cache.values[k] = {numerator(sums, static_cast<p_value_kind>(k)) / sums.total, error};
      }
    }
  }
  if (!cache.usable) {
    return false;
  }
  out = cache.values[index];
  return true;
}

bool walked_decimal_digits(const table_family& f, p_value_kind kind, int digits,
                           decimal_digits& out) {
  bounded_value v;
  if (!double_double_p_value(f, kind, v)) {
    return false;
  }
  int shift = 0;
  const double hi = std::frexp(v.value.hi, &shift);
  return settled_decimal_digits({hi, std::ldexp(v.value.lo, -shift)}, shift, v.relative_error,
                                digits, out);
}

}  // namespace quadrantial
