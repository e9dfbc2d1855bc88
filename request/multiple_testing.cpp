/*
 * Adjusts a list of P-values for multiple testing and translates between methods and their names.
 * Each adjustment starts from a copy of the input and overwrites only the values present, so
 * results keep their input positions and NaNs stay where they were. Bonferroni scales each value
 * alone. The other methods visit the values in sorted order and carry a running extreme, which
 * keeps the adjusted values in the same order as the raw ones.
 */
#include "multiple_testing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

namespace quadrantial {

namespace {

// Matching is exact, so case counts: BH and bh are found, Bh is not.
constexpr std::array<std::pair<std::string_view, adjustment>, 8> NAMES{{
    {"bonferroni", adjustment::bonferroni},
    {"holm", adjustment::holm},
    {"hochberg", adjustment::hochberg},
    {"bh", adjustment::benjamini_hochberg},
    {"BH", adjustment::benjamini_hochberg},
    {"fdr", adjustment::benjamini_hochberg},
    {"by", adjustment::benjamini_yekutieli},
    {"BY", adjustment::benjamini_yekutieli},
}};

// The positions of the values that are present, in increasing order of
// value (ties in input order, as R's order() keeps them) or decreasing.
std::vector<std::size_t> order_of_present(std::span<const double> p, bool decreasing) {
  // NaNs are left out before sorting, because comparing with them would break the strict ordering
  // that the sort relies on.
  std::vector<std::size_t> order;
  order.reserve(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (!std::isnan(p[k])) {
      order.push_back(k);
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return decreasing ? p[x] > p[y] : p[x] < p[y];
  });
  return order;
}

// R's sum(1 / (1:n)), accumulated in extended precision as R's sum() is.
double harmonic_number(std::size_t n) {
  long double sum = 0.0L;
  for (std::size_t k = 1; k <= n; ++k) {
    // Each quotient is rounded to double before it is added; dividing in long double could change
    // the last bits of the sum.
    sum += static_cast<long double>(1.0 / static_cast<double>(k));
  }
  return static_cast<double>(sum);
}

// Steps down from the largest P-value: rank i runs from the number of values
// present down to 1, and each adjusted value is the running minimum of
// factor(i) * p, capped at 1.
template <typename Factor>
void step_down_from_largest(std::span<const double> p, Factor factor, std::vector<double>& out) {
  // For p = 0.01, 0.04, 0.03 and factor 3 / i: 0.04 at rank 3 gives 0.04, 0.03 at rank 2 gives
  // 0.045, lowered to 0.04, and 0.01 at rank 1 gives 0.03. The output is 0.03, 0.04, 0.04.
  const std::vector<std::size_t> order = order_of_present(p, true);
  double running = std::numeric_limits<double>::infinity();
  std::size_t rank = order.size();
  for (const std::size_t k : order) {
    running = std::min(running, factor(rank) * p[k]);
    out[k] = std::min(1.0, running);
    --rank;
  }
}

// Works up from the smallest P-value with a running maximum. For p = 0.01, 0.04, 0.03 and m = 3
// the products are 3 * 0.01 = 0.03, 2 * 0.03 = 0.06 and 1 * 0.04 = 0.04, raised to 0.06, so the
// output is 0.03, 0.06, 0.06.
void holm(std::span<const double> p, double m, std::vector<double>& out) {
  const std::vector<std::size_t> order = order_of_present(p, false);
  double running = -std::numeric_limits<double>::infinity();
  std::size_t rank = 1;
  for (const std::size_t k : order) {
    running = std::max(running, (m + 1.0 - static_cast<double>(rank)) * p[k]);
    out[k] = std::min(1.0, running);
    ++rank;
  }
}

}  // namespace

std::optional<adjustment> adjustment_named(std::string_view name) {
  for (const auto& [text, method] : NAMES) {
    if (text == name) {
      return method;
    }
  }
  return std::nullopt;
}

std::string_view adjustment_name(adjustment method) {
  switch (method) {
    case adjustment::bonferroni:
      return "bonferroni";
    case adjustment::holm:
      return "holm";
    case adjustment::hochberg:
      return "hochberg";
    case adjustment::benjamini_hochberg:
      return "bh";
    case adjustment::benjamini_yekutieli:
      break;
  }
  return "by";
}

std::vector<double> adjust_p_values(std::span<const double> p, adjustment method) {
  const auto present = static_cast<std::size_t>(
      std::count_if(p.begin(), p.end(), [](double x) { return !std::isnan(x); }));
  return adjust_p_values(p, method, present);
}

std::vector<double> adjust_p_values(std::span<const double> p, adjustment method,
                                    std::size_t tests) {
  // The helpers write only at the positions of present values, so this copy is what carries the
  // NaNs through.
  std::vector<double> out(p.begin(), p.end());
  if (tests <= 1) {
    return out;  // one test needs no adjustment
  }
  const auto m = static_cast<double>(tests);
  switch (method) {
    case adjustment::bonferroni:
      for (double& x : out) {
        // The NaN test is needed because std::min(1.0, NaN) returns 1.0.
        x = std::isnan(x) ? x : std::min(1.0, m * x);
      }
      break;
    case adjustment::holm:
      holm(p, m, out);
      break;
    case adjustment::hochberg:
      step_down_from_largest(
          p, [m](std::size_t i) { return m + 1.0 - static_cast<double>(i); }, out);
      break;
    case adjustment::benjamini_hochberg:
      step_down_from_largest(
          p, [m](std::size_t i) { return m / static_cast<double>(i); }, out);
      break;
    case adjustment::benjamini_yekutieli: {
      // The sum runs over tests, not over the values present, so values that are not given still
      // count.
      const double q = harmonic_number(tests);
      step_down_from_largest(
          p, [m, q](std::size_t i) { return q * m / static_cast<double>(i); }, out);
      break;
    }
  }
  return out;
}

}  // namespace quadrantial
