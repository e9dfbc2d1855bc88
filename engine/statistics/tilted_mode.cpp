#include "statistics/tilted_mode.hpp"

#include <cmath>

namespace quadrantial {

// Found from the root of psi N(x) = D(x), a quadratic, and checked against
// its neighbours; by bisection when that guess is off.
std::int64_t tilted_mode(const table_family& f, double psi) {
  auto holds = [&](std::int64_t i) { return tilted_falls_after(f, psi, i); };
  // psi (r1 - x)(c1 - x) = (x + 1)(x + 1 + shift): q x^2 - p x + c = 0, with
  // the root continuous through q = 0 in the form 2 c / (p + sqrt(p^2 - 4 q c)).
  const auto r1 = static_cast<double>(f.r1);
  const auto c1 = static_cast<double>(f.c1);
  const auto shift = static_cast<double>(f.shift);
  const double q = psi - 1.0;
  const double p = psi * (r1 + c1) + 2.0 + shift;
  const double c = psi * r1 * c1 - (1.0 + shift);
  const double root = 2.0 * c / (p + std::sqrt(p * p - 4.0 * q * c));
  if (std::isnan(root)) {
    return first_index_where(f.support.first, f.support.last, holds);
  }
  // The table at or above the root, within the support, moved to the first
  // that holds (holds(last) always does: N(last) = 0).
  std::int64_t i = f.support.first;
  if (root > static_cast<double>(f.support.last)) {
    i = f.support.last;
  } else if (root > static_cast<double>(f.support.first)) {
    i = static_cast<std::int64_t>(std::ceil(root));
  }
  constexpr int STEPS = 2;  // the root is off by less than a table but for roundings
  for (int step = 0; step < STEPS && i > f.support.first && holds(i - 1); ++step) {
    --i;
  }
  for (int step = 0; step < STEPS && !holds(i); ++step) {
    ++i;
  }
  if ((i == f.support.first || !holds(i - 1)) && holds(i)) {
    return i;
  }
  return first_index_where(f.support.first, f.support.last, holds);
}

}  // namespace quadrantial
