// Euler-Maclaurin sums over the runs of a wide family.
//
// In run coordinates s (table from + step s), g(s) = P(from + step s) /
// P(from) = exp(f(s)) with f from log-gamma of the four cells plus one. For
// the integers 1 ... M,
//
//   sum g(s) = integral_1^M g + (g(1) + g(M)) / 2 + [g'/12 - g'''/720]_1^M + R,
//   |R| <= (1/15120) integral_1^M |g^(6)|,
//
// (the remainder kernel is at most 2 |B_6| / 6! = 1/15120). The integral is
// taken by 16-point Gauss-Legendre panels whose error comes from the bound
// of g on a Bernstein ellipse around each panel; the evaluations of ln P
// carry their own rounding bounds; the rest of the run beyond M is below a
// geometric series. Every part of the bound is computed along with the sum;
// doc/wide-family-sums.md gives the argument for each.
#include "accurate/wide_family_sum.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "accurate/log_factorial.hpp"

namespace quadrantial {

namespace {

constexpr double U = 0x1p-53;
// The run ends where ln P has fallen this far below P(from).
constexpr double LOG_CUT = 60.0;
// Every log-gamma argument on a run and around its panels at least this:
// the asymptotic series and the polygamma bounds below are then tight.
constexpr double SMALLEST_ARGUMENT = 0x1p20;
// Below this width of the distribution walking is cheap and the bound weak.
constexpr double SMALLEST_SCALE = 512.0;
// |tau| / z stays below this in every local expansion.
constexpr double LARGEST_OFFSET_SHARE = 0x1p-6;
constexpr std::int64_t MOST_PANELS = 1024;
// About what one evaluation of ln P costs in steps of the walk (near 100 ns
// against 6 ns).
constexpr std::int64_t EVALUATION_COST = 16;
// 2 |B_6| / 6!, the bound of the Euler-Maclaurin remainder kernel.
constexpr double REMAINDER_KERNEL = 1.0 / 15120.0;

// 16-point Gauss-Legendre on [-1, 1]: the positive nodes and their weights,
// each the double nearest to the exact value.
constexpr std::int64_t NODE_COUNT = 16;
constexpr std::array<double, 8> NODES = {
    0x1.fa92c264d787ep-1, 0x1.e39f56616f9b0p-1, 0x1.bb3403514e483p-1, 0x1.82c45dda4726bp-1,
    0x1.3c5a466d5e8b8p-1, 0x1.d50259a43a772p-2, 0x1.205cae642337cp-2, 0x1.852bd6676a9f9p-4};
constexpr std::array<double, 8> WEIGHTS = {
    0x1.bcddab4b7c211p-6, 0x1.fdfb1a2c1265dp-5, 0x1.85c4ee79cc258p-4, 0x1.fe7af2bad386ap-4,
    0x1.325f61bca3cbfp-3, 0x1.5a6ebbb5a75fcp-3, 0x1.75f8c77e0c00fp-3, 0x1.83feae80e4dfcp-3};
// The rule's error falls as rho^-2n for n nodes in one statement of the
// bound and as rho^-2(n - 1) in another: the weaker serves.
constexpr int NODE_POWER = 30;
// The Bernstein ellipses tried for each panel.
constexpr std::array<double, 7> ELLIPSES = {2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0};

// The log-gamma arguments of table i (a + 1, d + 1, b + 1, c + 1) and how
// each moves with the first cell.
constexpr std::array<double, 4> GROWTH = {1.0, 1.0, -1.0, -1.0};
using arguments = std::array<double, 4>;

arguments arguments_at(const table_family& f, std::int64_t i) {
  const table_cells t = cells_of(f, i);
  return {static_cast<double>(t.a + 1), static_cast<double>(t.d + 1), static_cast<double>(t.b + 1),
          static_cast<double>(t.c + 1)};
}

// The smallest argument of each cell over tables first ... last.
arguments smallest_arguments(const table_family& f, std::int64_t first, std::int64_t last) {
  const arguments x = arguments_at(f, first);
  const arguments y = arguments_at(f, last);
  arguments z{};
  for (std::size_t c = 0; c < 4; ++c) {
    z[c] = std::min(x[c], y[c]);
  }
  return z;
}

double smallest(const arguments& z) { return std::min(std::min(z[0], z[1]), std::min(z[2], z[3])); }

// Lambda(i) = ln((a + 1)(d + 1) / ((b + 1)(c + 1))), within 6u relative: the
// integer difference of the products is exact, its quotient by the
// denominator within 3u, and log1p within 2u for |q| <= 2^-5. None beyond.
std::optional<double> log_cross_ratio(const table_family& f, std::int64_t i) {
  __extension__ using wide = __int128;
  const table_cells t = cells_of(f, i);
  const wide grows = wide{t.a + 1} * (t.d + 1);
  const wide falls = wide{t.b + 1} * (t.c + 1);
  const double q = static_cast<double>(grows - falls) / static_cast<double>(falls);
  if (!(std::fabs(q) <= 0x1p-5)) {
    return std::nullopt;
  }
  return std::log1p(q);
}

// f(x) and f(-x) together, for the series of the panels' offsets: a node
// and its mirror image share the even and the odd part of each series.
struct mirrored {
  double plus;
  double minus;
};

// phi(x) = (1 + x) log1p(x) - x = x^2 (1/2 - x/6 + x^2/12 - ...) = x^2 (A(y)
// - x B(y)), y = x^2, A and B the series' even and odd parts by Horner in
// y; within 5u relative for |x| <= 2^-6 given x exact (the terms omitted
// below 2^-70 of the value; x B below 2^-8 of A, so A -+ x B cancels
// nothing).
mirrored phi_of(double x) {
  const double y = x * x;
  double even = 0.0;
  for (int k = 10; k >= 0; k -= 2) {
    even = 1.0 / ((k + 1.0) * (k + 2.0)) + y * even;
  }
  double odd = 0.0;
  for (int k = 9; k >= 1; k -= 2) {
    odd = 1.0 / ((k + 1.0) * (k + 2.0)) + y * odd;
  }
  const double x_odd = x * odd;
  return {y * (even - x_odd), y * (even + x_odd)};
}

// log1p(x) = x (1 - x/2 + x^2/3 - ...) = x (C(y) - x D(y)), within 2u
// relative for |x| <= 2^-6 (to the tenth term; those omitted below 2^-60 of
// the value): the library's log1p costs several times as much, and a run's
// panels take four of these for every node.
mirrored log1p_of(double x) {
  const double y = x * x;
  double odd = 0.0;  // the terms of x^0, x^2, ...
  for (int k = 9; k >= 1; k -= 2) {
    odd = 1.0 / k + y * odd;
  }
  double even = 0.0;  // of x^1, x^3, ...
  for (int k = 10; k >= 2; k -= 2) {
    even = 1.0 / k + y * even;
  }
  const double x_even = x * even;
  return {x * (odd - x_even), -x * (odd + x_even)};
}

struct bounded {
  double value;
  double error;
};

// ln P(j + tau) - ln P(j) for a real offset tau of the first cell, from
// Stirling's series with the 1/(12 z) term: each cell gives
//   ln Gamma(z + t) - ln Gamma(z) = t ln z + z phi(t/z) - log1p(t/z) / 2
//                                   - t / (12 z (z + t)) + r,
// |r| <= 2 / (360 min(z, z + t)^3), and the t ln z sum to tau Lambda(j).
// An expansion is used only for |t| <= 2^-6 z (LARGEST_OFFSET_SHARE), where
// min(z, z + t)^3 >= (1 - 2^-6)^3 z^3: the rests' bound, and the reciprocals
// of the arguments, are formed once for all the offsets.
struct local_expansion {
  arguments z;
  arguments inverse;  // 1 / z, each within u
  double lambda;
  double series_rest;
};

local_expansion expansion_of(const arguments& z, double lambda) {
  local_expansion e{z, {}, lambda, 0.0};
  constexpr double NEAREST_SHARE = 1.0 - 0x1p-6;
  for (std::size_t c = 0; c < 4; ++c) {
    e.inverse[c] = 1.0 / z[c];
    const double low = NEAREST_SHARE * z[c];
    e.series_rest += 2.0 / (360.0 * low * low * low);
  }
  e.series_rest *= 1.0 + 0x1p-40;  // the bound's own roundings
  return e;
}

struct mirrored_bounds {
  bounded plus;
  bounded minus;
};

// ln P(j + tau) - ln P(j) and ln P(j - tau) - ln P(j).
mirrored_bounds local_log_ratios(const local_expansion& e, double tau) {
  const double linear = tau * e.lambda;
  mirrored quadratic{0.0, 0.0};
  mirrored small{0.0, 0.0};
  for (std::size_t c = 0; c < 4; ++c) {
    const double z = e.z[c];
    const double t = GROWTH[c] * tau;
    const double x = t * e.inverse[c];
    const mirrored phi = phi_of(x);
    const mirrored log1p = log1p_of(x);
    quadratic.plus += z * phi.plus;
    quadratic.minus += z * phi.minus;
    small.plus += -0.5 * log1p.plus - t / (12.0 * z * (z + t));
    small.minus += -0.5 * log1p.minus + t / (12.0 * z * (z - t));
  }
  // x within 2u of t / z (the reciprocal and the product), so phi(x) within
  // 4u more than its own 5u and log1p within 2u more than its own: tau
  // Lambda within 7u, each z phi within 10u and their sum of positives within
  // 13u, the small terms within 10u, two more additions: 16u of the
  // magnitudes bounds it all.
  const auto bounded_of = [&](double line, double square, double rest) {
    return bounded{-((line + square) + rest),
                   16.0 * U * (std::fabs(line) + square + std::fabs(rest)) + e.series_rest};
  };
  return {bounded_of(linear, quadratic.plus, small.plus),
          bounded_of(-linear, quadratic.minus, small.minus)};
}

bounded local_log_ratio(const local_expansion& e, double tau) {
  return local_log_ratios(e, tau).plus;
}

std::optional<local_expansion> expansion_at(const table_family& f, std::int64_t j) {
  const std::optional<double> lambda = log_cross_ratio(f, j);
  if (!lambda) {
    return std::nullopt;
  }
  return expansion_of(arguments_at(f, j), *lambda);
}

// The first three derivatives of ln P(x) in x at table i, from the
// asymptotic series of the polygamma functions, each with an error bound
// (the series' first omitted terms, with room, and the roundings).
struct derivatives {
  bounded first, second, third;
};

derivatives derivatives_at(const table_family& f, std::int64_t i, double lambda) {
  const arguments z = arguments_at(f, i);
  double d1 = -lambda;
  double d1_terms = 0.0;
  double d1_rest = 0.0;
  double d2 = 0.0;
  double d2_rest = 0.0;
  double d3 = 0.0;
  double d3_terms = 0.0;
  double d3_rest = 0.0;
  for (std::size_t c = 0; c < 4; ++c) {
    const double r = 1.0 / z[c];
    const double r2 = r * r;
    const double t1 = 0.5 * r + r2 / 12.0;
    d1 += GROWTH[c] * t1;
    d1_terms += t1;
    d1_rest += r2 * r2 / 100.0;
    d2 -= r + 0.5 * r2 + r2 * r / 6.0;
    d2_rest += r2 * r2 * r / 20.0;
    const double t3 = r2 + r2 * r + 0.5 * r2 * r2;
    d3 += GROWTH[c] * t3;
    d3_terms += t3;
    d3_rest += r2 * r2 * r2 / 5.0;
  }
  return {{d1, 8.0 * U * (std::fabs(lambda) + d1_terms) + d1_rest},
          {d2, 8.0 * U * std::fabs(d2) + d2_rest},
          {d3, 8.0 * U * d3_terms + d3_rest}};
}

// sup over a range of |f^(k)|, k = 2 ... 6, from the smallest argument of
// each cell: |psi^(m)(z)| < (m - 1)! / z^m + m! / z^(m + 1).
std::array<double, 7> higher_derivative_bounds(const arguments& z) {
  std::array<double, 7> bound{};
  for (std::size_t c = 0; c < 4; ++c) {
    const double r = 1.0 / z[c];
    double power = r;        // r^(k - 1)
    double factorial = 1.0;  // (k - 2)!
    for (std::size_t k = 2; k <= 6; ++k) {
      bound[k] += (factorial * power + factorial * static_cast<double>(k - 1) * power * r) *
                  (1.0 + 0x1p-40);
      power *= r;
      factorial *= static_cast<double>(k - 1);
    }
  }
  return bound;
}

// The complete Bell polynomial Y_6: |g^(6)| <= g Y_6(|f'|, ..., |f^(6)|).
double bell_6(const std::array<double, 7>& x) {
  const double x1 = x[1];
  const double x2 = x[2];
  const double x3 = x[3];
  const double x1s = x1 * x1;
  return (((x1s * x1s * x1s + 15.0 * x1s * x1s * x2) +
           (20.0 * x1s * x1 * x3 + 45.0 * x1s * x2 * x2)) +
          ((15.0 * x1s * x[4] + 60.0 * x1 * x2 * x3) + (15.0 * x2 * x2 * x2 + 6.0 * x1 * x[5])) +
          ((15.0 * x2 * x[4] + 10.0 * x3 * x3) + x[6])) *
         (1.0 + 0x1p-40);
}

// exp of a log-ratio E with absolute error e (E itself rounded within u|E|):
// the value and its relative error bound, exp within 2u.
bounded weight_of(double log_ratio, double log_error) {
  const double e = log_error + U * std::fabs(log_ratio);
  return {std::exp(log_ratio), 1.01 * e + 2.01 * U};
}

// ln P(from + step s) - ln P(from) from double-double log-factorials
// (each within 2^-55), rounded to a double.
bounded exact_log_ratio(const table_family& f, double_double constant, double_double log_from,
                        std::int64_t table) {
  const double value = to_double(log_probability(f, table, constant) - log_from);
  return {value, 0x1p-54 + U * std::fabs(value)};
}

struct run_shape {
  std::int64_t half_width;  // of each panel, a power of two: nodes are exact multiples
  std::int64_t panels;
  std::int64_t last;  // M: the run is s = 1 ... M
};

// Panels of half-width a power of two near half the scale on which the
// weights change, as many as it takes for ln P to fall LOG_CUT below P(from).
std::optional<run_shape> shape_of_run(const table_family& f, std::int64_t from, int step,
                                      const local_expansion& e0, double scale) {
  std::int64_t half_width = 1;
  while (static_cast<double>(4 * half_width) <= scale) {
    half_width *= 2;
  }
  const std::int64_t width = 2 * half_width;
  const std::int64_t room = (step > 0) ? f.support.last - from : from - f.support.first;
  const double reach = LARGEST_OFFSET_SHARE * smallest(e0.z);
  const auto ends_below_cut = [&](std::int64_t panels) {
    const auto s = static_cast<double>(1 + panels * width);
    return local_log_ratio(e0, step * s).value < -LOG_CUT;
  };
  const auto fits = [&](std::int64_t panels) {
    const std::int64_t s = 1 + panels * width;
    return s <= room && static_cast<double>(s + width) <= reach;
  };
  std::int64_t high = 1;
  while (!ends_below_cut(high)) {
    high *= 2;
    if (high > MOST_PANELS || !fits(high)) {
      return std::nullopt;
    }
  }
  const std::int64_t panels = first_index_where(high / 2 + 1, high, ends_below_cut);
  if (!fits(panels)) {
    return std::nullopt;
  }
  return run_shape{half_width, panels, 1 + panels * width};
}

// The bound of |g| on the Bernstein ellipse rho around a panel of half-width
// h centred on table j (log-ratio F_j, slope d1 there): ln P is concave, so on
// the real axis of the ellipse it lies below its tangent at j, and off the
// axis Re f(x + iy) <= f(x) + sum_k |f^(2k)| y^(2k) / (2k)!.
// The Gauss-Legendre error is then below (64/15) h M rho^-30 / (rho^2 - 1).
std::optional<double> panel_quadrature_bound(const table_family& f, std::int64_t j,
                                             double half_width, bounded log_j, bounded slope) {
  std::optional<double> best;
  for (const double rho : ELLIPSES) {
    const double reach = half_width * (rho + 1.0 / rho) / 2.0;
    const double height = half_width * (rho - 1.0 / rho) / 2.0;
    const auto extent = static_cast<std::int64_t>(std::ceil(reach)) + 1;
    const arguments z = smallest_arguments(f, j - extent, j + extent);
    if (smallest(z) < SMALLEST_ARGUMENT || 2.0 * height > smallest(z)) {
      continue;
    }
    double curvature = 0.0;
    double beyond = 0.0;
    for (std::size_t c = 0; c < 4; ++c) {
      curvature += 1.0 / z[c] + 1.0 / (z[c] * z[c]);
      const double h2 = height * height;
      beyond += h2 * h2 / (8.0 * z[c] * z[c] * z[c]);
    }
    const double log_bound = log_j.value + log_j.error +
                             (std::fabs(slope.value) + slope.error) * reach +
                             curvature * height * height / 2.0 + beyond + 0x1p-30;
    const double bound = (64.0 / 15.0) * half_width * std::exp(log_bound) *
                         std::pow(rho, -NODE_POWER) / (rho * rho - 1.0) * (1.0 + 0x1p-30);
    if (!best || bound < *best) {
      best = bound;
    }
  }
  return best;
}

// One end of the run: g, g' / 12 and g''' / 720 in run coordinates, each with
// an absolute error bound.
struct run_end {
  bounded weight;      // absolute error
  bounded first_term;  // g f' / 12
  bounded third_term;  // g (f'^3 + 3 f' f'' + f''') / 720
  double slope;        // |f'| + its error
};

std::optional<run_end> end_of_run(const table_family& f, double_double constant,
                                  double_double log_from, std::int64_t table, int step) {
  const std::optional<double> lambda = log_cross_ratio(f, table);
  if (!lambda) {
    return std::nullopt;
  }
  const bounded log_ratio = exact_log_ratio(f, constant, log_from, table);
  const bounded g = weight_of(log_ratio.value, log_ratio.error);
  const derivatives d = derivatives_at(f, table, *lambda);
  const double f1 = step * d.first.value;
  const double f2 = d.second.value;
  const double f3 = step * d.third.value;
  const double e1 = d.first.error;
  const double e2 = d.second.error;
  const double e3 = d.third.error;
  const double h = f1 * f1 * f1 + 3.0 * f1 * f2 + f3;
  const double h_magnitude = std::fabs(f1 * f1 * f1) + 3.0 * std::fabs(f1 * f2) + std::fabs(f3);
  const double a1 = std::fabs(f1) + e1;
  const double h_error =
      3.0 * a1 * a1 * e1 + 3.0 * (std::fabs(f2) * e1 + a1 * e2) + e3 + 8.0 * U * h_magnitude;
  const double first = g.value * f1 / 12.0;
  const double third = g.value * h / 720.0;
  const double first_error = (g.value * (std::fabs(f1) * g.error + e1 * (1.0 + g.error)) / 12.0 +
                              3.0 * U * std::fabs(first)) *
                             (1.0 + 0x1p-40);
  const double third_error =
      (g.value * (h_magnitude * g.error + h_error * (1.0 + g.error)) / 720.0 +
       3.0 * U * std::fabs(third)) *
      (1.0 + 0x1p-40);
  return run_end{{g.value, g.value * g.error}, {first, first_error}, {third, third_error}, a1};
}

// Adds x to a compensated sum.
void add_to(double_double& total, double x) {
  const double_double t = two_sum(total.hi, x);
  total.hi = t.hi;
  total.lo += t.lo;
}

}  // namespace

std::optional<wide_run_sum> sum_wide_run_with_bound(const table_family& f, std::int64_t from,
                                                    int step) {
  const arguments z0 = arguments_at(f, from);
  if (smallest(z0) < SMALLEST_ARGUMENT) {
    return std::nullopt;
  }
  const std::optional<local_expansion> e0 = expansion_at(f, from);
  if (!e0) {
    return std::nullopt;
  }
  const derivatives d0 = derivatives_at(f, from, e0->lambda);
  const double spread = 1.0 / std::sqrt(-d0.second.value);
  if (!(spread >= SMALLEST_SCALE)) {
    return std::nullopt;
  }
  // Where the weights already fall fast, the panels follow that scale.
  const double scale = std::min(spread, 2.0 / std::max(std::fabs(d0.first.value), 1e-300));
  const std::optional<run_shape> shape = shape_of_run(f, from, step, *e0, scale);
  if (!shape) {
    return std::nullopt;
  }
  const std::int64_t last_table = from + step * shape->last;
  const arguments run_arguments =
      smallest_arguments(f, std::min(from, last_table), std::max(from, last_table));
  if (smallest(run_arguments) < SMALLEST_ARGUMENT) {
    return std::nullopt;
  }

  // A run not much longer than the evaluations it would take is walked.
  if (NODE_COUNT * EVALUATION_COST * shape->panels > shape->last) {
    return std::nullopt;
  }

  const double_double constant = log_probability_constant(f);
  const double_double log_from = log_probability(f, from, constant);
  const std::optional<run_end> first = end_of_run(f, constant, log_from, from + step, step);
  const std::optional<run_end> last = end_of_run(f, constant, log_from, last_table, step);
  if (!first || !last) {
    return std::nullopt;
  }
  std::int64_t evaluations = 2;

  // The Euler-Maclaurin remainder, panel by panel: on each, |g^(6)| <= g
  // Y_6 with |f'| at most its value at the panel's centre plus the largest
  // |f''| times the half-width, and g's integral there at most the panel's
  // sum and its bounds. |f'| grows along the run as g falls, so the run's
  // larger end value would bound it everywhere, but overstate it by far
  // where the mass lies. Where even the smallest slope the run can have
  // would take much of the budget, the panels are not worth computing.
  std::array<double, 7> sup = higher_derivative_bounds(run_arguments);
  sup[1] = std::min(first->slope, last->slope);
  if (!(REMAINDER_KERNEL * bell_6(sup) <= WIDE_RUN_RELATIVE_ERROR / 2)) {
    return std::nullopt;
  }
  double remainder = 0.0;

  // The integral over [1, M], panel by panel.
  const auto half_width = static_cast<double>(shape->half_width);
  double_double integral{};
  double evaluation_error = 0.0;
  double quadrature_error = 0.0;
  for (std::int64_t p = 0; p < shape->panels; ++p) {
    const std::int64_t centre = from + step * (1 + p * 2 * shape->half_width + shape->half_width);
    const std::optional<local_expansion> e = expansion_at(f, centre);
    if (!e || half_width > LARGEST_OFFSET_SHARE * smallest(e->z)) {
      return std::nullopt;
    }
    const bounded log_centre = exact_log_ratio(f, constant, log_from, centre);
    const derivatives d = derivatives_at(f, centre, e->lambda);
    const std::optional<double> quadrature =
        panel_quadrature_bound(f, centre, half_width, log_centre, d.first);
    if (!quadrature) {
      return std::nullopt;
    }
    quadrature_error += *quadrature;
    // The nodes h xi are exact (h a power of two); xi itself within u/2 of
    // the exact node moves the abscissa by h u / 2, which moves ln g by at
    // most that times the largest slope on the panel.
    const double panel_slope =
        std::fabs(d.first.value) + d.first.error + std::fabs(d.second.value) * 2.0 * half_width;
    const double abscissa = panel_slope * half_width * U / 2.0;
    double panel_sum = 0.0;
    double panel_error = 0.0;
    for (std::size_t k = 0; k < NODES.size(); ++k) {
      const mirrored_bounds locals = local_log_ratios(*e, half_width * NODES[k]);
      for (const bounded& local : {locals.plus, locals.minus}) {
        const bounded g =
            weight_of(log_centre.value + local.value, log_centre.error + local.error + abscissa);
        const double term = half_width * (WEIGHTS[k] * g.value);
        add_to(integral, term);
        panel_sum += term;
        // the weight within u/2, the product within u
        panel_error += term * (g.error + 1.5 * U);
        ++evaluations;
      }
    }
    evaluation_error += panel_error;
    sup[1] = std::fabs(d.first.value) + d.first.error + sup[2] * half_width;
    // panel_sum's 16 roundings within 16u of it, well inside the room
    remainder += REMAINDER_KERNEL * bell_6(sup) *
                 ((panel_sum + panel_error + *quadrature) * (1.0 + 0x1p-40));
  }

  // The rest beyond M, below g(M) r / (1 - r) for the ratio r that falls.
  const double ratio = (step > 0) ? ratio_to_next(f, last_table) : ratio_to_previous(f, last_table);
  if (!(ratio < 1.0)) {
    return std::nullopt;
  }
  const double rest =
      (last->weight.value + last->weight.error) * ratio / (1.0 - ratio) * (1.0 + 0x1p-40);

  double_double total = integral;
  add_to(total, 0.5 * first->weight.value);
  add_to(total, 0.5 * last->weight.value);
  add_to(total, last->first_term.value - first->first_term.value);
  add_to(total, -(last->third_term.value - first->third_term.value));
  const double_double sum = fast_two_sum(total.hi, total.lo);

  const double ends_error = 0.5 * (first->weight.error + last->weight.error) +
                            (first->first_term.error + last->first_term.error) +
                            (first->third_term.error + last->third_term.error) +
                            U * (std::fabs(last->first_term.value - first->first_term.value) +
                                 std::fabs(last->third_term.value - first->third_term.value));
  const double error = (evaluation_error + quadrature_error + ends_error + remainder + rest +
                        0x1p-100 * static_cast<double>(evaluations) * sum.hi) *
                       (1.0 + 0x1p-30);
  return wide_run_sum{sum, error, evaluations};
}

std::optional<wide_run_sum> sum_wide_run(const table_family& f, std::int64_t from, int step) {
  std::optional<wide_run_sum> run = sum_wide_run_with_bound(f, from, step);
  if (run && !(run->error <= WIDE_RUN_RELATIVE_ERROR * run->sum.hi)) {
    return std::nullopt;
  }
  return run;
}

}  // namespace quadrantial
