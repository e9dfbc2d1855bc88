#include "statistics/large_tilted_family.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "statistics/tilted_mode.hpp"

namespace quadrantial {

namespace {

constexpr double SMOOTH_MIN_SD = 512.0;
constexpr double SMOOTH_STEP = 2.6;    // h = 2.6 sqrt(sd)
constexpr double SMOOTH_WIDTH = 1.3;   // s = 1.3 h
constexpr double SMOOTH_REACH = 10.3;  // the exact window: a +- 10.3 s

constexpr double RESCALE_HIGH = 0x1p600;
constexpr double RESCALE_LOW = 0x1p-600;
constexpr std::int64_t RESCALE_BITS = 600;

// Adds the tilted weights of the tables of one block to sums. The weights run
// by the ratios from the block's first table, whose weight is f * 2^k; the
// running weight is kept within 2^+-600 by moving its scale, and the partial
// sums go into the wide sums at each move.
// The steps of sum_block while the weights stay in range: tables i, i + 1
// side by side in two lanes, each lane's weight two ratios on from its own
// last (w(i + 2) = w(i) (t(i) t(i + 1)), t = psi N / D: three roundings a
// step of two tables, as one table's two steps take), so that the running
// weights wait on one multiplication per two tables and every operation
// serves both. Two such steps go together, their weights checked at once (a
// ratio is below 2^66, so four tables cannot leave 2^+-864 from 2^+-600).
// Adds the moments of the tables it takes to m0, m1, m2 and leaves x, j, r
// and i at the first table it did not take, with at least one table of the
// run (remaining more after i) left to the caller.
using lane_pair = double __attribute__((vector_size(16)));
using lane_mask = std::int64_t __attribute__((vector_size(16)));

inline void pair_steps(const double*& r, std::int64_t remaining, double psi, double& x, double& j,
                       double& m0, double& m1, double& m2, std::int64_t& i) {
  constexpr std::int64_t TAKEN = 4;  // tables a pass: two steps
  if (remaining < TAKEN + 1) {
    return;
  }
  const lane_pair scale = {psi, psi};
  const lane_pair low = {RESCALE_LOW, RESCALE_LOW};
  const lane_pair high = {RESCALE_HIGH, RESCALE_HIGH};
  const lane_pair two = {2.0, 2.0};
  lane_pair w = {x, x * (psi * r[0])};
  lane_pair index = {j, j + 1.0};
  lane_pair s0 = {0.0, 0.0};
  lane_pair s1 = {0.0, 0.0};
  lane_pair s2 = {0.0, 0.0};
  auto load = [](const double* at) {
    lane_pair v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  auto add_moments = [&](lane_pair weights) {
    s0 += weights;
    const lane_pair moment = index * weights;
    s1 += moment;
    s2 += index * moment;
    index += two;
  };
  std::int64_t taken = 0;
  // A pass needs t(i) ... t(i + 4) and leaves a table for the caller.
  for (; taken + TAKEN + 1 <= remaining; taken += TAKEN) {
    const double* t = r + taken;
    const lane_pair first_step = (scale * load(t)) * (scale * load(t + 1));
    const lane_pair second_step = (scale * load(t + 2)) * (scale * load(t + 3));
    const lane_pair middle = w * first_step;
    const lane_pair after = middle * second_step;
    const lane_mask in_range =
        (middle >= low) & (middle <= high) & (after >= low) & (after <= high);
    if ((in_range[0] & in_range[1]) == 0) {
      break;
    }
    add_moments(w);
    add_moments(middle);
    w = after;
  }
  m0 += s0[0] + s0[1];
  m1 += s1[0] + s1[1];
  m2 += s2[0] + s2[1];
  x = w[0];
  j = index[0];
  r += taken;
  i += taken;
}

void sum_block(const double* ratio_of, std::int64_t first, std::int64_t last, std::int64_t a,
               double psi, block_walk& walk, tilted_sums& sums) {
  double weight = walk.first_weight;
  std::int64_t scale = walk.k;
  auto run = [&](std::int64_t from, std::int64_t to, wide_probability& mass,
                 wide_probability* moment) {
    // Locals, so that the loop keeps them in registers.
    double x = weight;
    double m0 = 0.0;
    double m1 = 0.0;
    double m2 = 0.0;
    auto flush = [&] {
      accumulate(mass, m0, scale);
      if (moment != nullptr) {
        accumulate(*moment, m1, scale);
      }
      accumulate(sums.second_moment, m2, scale);
      m0 = m1 = m2 = 0.0;
    };
    auto j = static_cast<double>(from - a);
    const double* r = ratio_of + (from - first);
    std::int64_t i = from;
    while (i <= to) {
      pair_steps(r, to - i, psi, x, j, m0, m1, m2, i);
      if (i > to) {
        break;
      }
      m0 += x;
      m1 += j * x;
      m2 += j * j * x;
      x *= psi * *r++;
      j += 1.0;
      ++i;
      if (x > RESCALE_HIGH || (x < RESCALE_LOW && x > 0.0)) {
        flush();
        const bool high = x > RESCALE_HIGH;
        x *= high ? RESCALE_LOW : RESCALE_HIGH;
        scale += high ? RESCALE_BITS : -RESCALE_BITS;
      }
    }
    flush();
    weight = x;
  };
  if (first < a) {
    run(first, std::min(last, a - 1), sums.below, &sums.moment_below);
  }
  if (first <= a && a <= last) {
    run(a, a, sums.at, nullptr);
  }
  if (last > a) {
    run(std::max(first, a + 1), last, sums.above, &sums.moment_above);
  }
  walk.next_weight = weight;
  walk.next_exponent = scale;
}

// Whether the tables beyond an edge, the first of weight edge * 2^exponent
// and each further one at most r times the one before, are negligible beside
// reference: their weights, and their moments about a (at least `distance`
// away and growing), below 2^-60 of it.
bool negligible(double edge, std::int64_t exponent, double r, std::int64_t distance,
                const wide_probability& reference) {
  if (!(r < 1.0) || reference.mantissa <= 0.0) {
    return false;
  }
  const double reach = 1.0 + static_cast<double>(std::abs(distance)) + 1.0 / (1.0 - r);
  const double remainder = edge / (1.0 - r) * reach * reach;
  const std::int64_t gap = std::clamp<std::int64_t>(exponent - reference.exponent, -4000, 4000);
  return std::ldexp(remainder, static_cast<int>(gap)) <= 0x1p-60 * reference.mantissa;
}

// Whether table i's tilted successor weighs no more, psi N(i) <= D(i) (N and

void add_all(wide_probability& sum, std::initializer_list<double> terms) {
  for (const double x : terms) {
    accumulate(sum, x, 0);
  }
}

}  // namespace

tilted_sums tilted_family::evaluate(double theta) {
  const double psi = std::exp(theta);
  tilted_sums sums;
  // The block of the first table whose tilted successor weighs no more (N
  // and D rounded: a table beside the true mode serves as well).
  const std::int64_t mode = tilted_mode(weights_.family(), psi);
  if (!smooth_sums(theta, psi, mode, sums)) {
    sum_blocks(theta, psi, mode, sums);
  }
  return sums;
}

// The mode's block, then rightward until past a and the rest is negligible,
// then leftward likewise. Tables between the mode's region and a's that are
// negligible beside the sum they fall into are skipped.
void tilted_family::sum_blocks(double theta, double psi, std::int64_t mode, tilted_sums& sums) {
  const table_family& f = weights_.family();
  const std::int64_t a = f.observed;
  const std::int64_t mode_block = weights_.block_of(mode);
  const double_double unit_log = block_log(weights_.block(mode_block), theta);
  const std::int64_t observed_block = weights_.block_of(a);
  const block_walk mode_walk = sum_block_at(mode_block, theta, psi, unit_log, sums);
  block_walk walk = mode_walk;
  std::int64_t last = weights_.block(mode_block).last;
  for (std::int64_t k = mode_block + 1; last < f.support.last; ++k) {
    const double r = psi * ratio_to_next(f, last);
    if (last >= a) {
      if (negligible(walk.next_weight, walk.next_exponent, r, last + 1 - a, sums.above)) {
        break;
      }
    } else if (k < observed_block &&
               negligible(walk.next_weight, walk.next_exponent, r, 0, sums.below)) {
      k = observed_block;
    }
    walk = sum_block_at(k, theta, psi, unit_log, sums);
    last = weights_.block(k).last;
  }
  walk = mode_walk;
  std::int64_t first = weights_.block(mode_block).first;
  for (std::int64_t k = mode_block - 1; first > f.support.first; --k) {
    const double r = 1.0 / (psi * ratio_to_next(f, first - 1));
    const double edge = walk.first_weight * r;
    if (first <= a) {
      if (negligible(edge, walk.k, r, a - first + 1, sums.below)) {
        break;
      }
    } else if (k > observed_block && negligible(edge, walk.k, r, 0, sums.above)) {
      k = observed_block;
    }
    walk = sum_block_at(k, theta, psi, unit_log, sums);
    first = weights_.block(k).first;
  }
}

// The smooth split at a: phi(x) = erfc((c - x) / (sqrt 2 s)) / 2 with
// c = a - 1/2 rises from 0 to 1 across a. remainder(k) is 1[x >= a] - phi(x)
// at x = a + k and minus it at x = a - 1 - k (for k >= 0),
// erfc((k + 1/2) / (sqrt 2 s)) / 2 either way.
double tilted_family::remainder(std::int64_t k) const {
  return std::erfc((static_cast<double>(k) + 0.5) / (std::sqrt(2.0) * width_)) / 2.0;
}

// Grid point j (table a + j h), the computed ones kept side by side. Its
// ln(P(a + delta) / P(a)) comes from near_log_weight: the smooth sums'
// conditions keep every grid point within what it covers.
const tilted_family::grid_point& tilted_family::grid(std::int64_t j) {
  auto make = [&](std::int64_t k) {
    const std::int64_t delta = k * step_;
    grid_point p{near_(delta), 0.0, 0.0, 0.0};
    const std::int64_t from_split = delta >= 0 ? delta : -delta - 1;
    const double r = from_split <= reach_ ? remainder(from_split) : 0.0;
    p.phi = delta >= 0 ? 1.0 - r : r;
    p.rest = delta >= 0 ? r : 1.0 - r;
    p.scaled = scaled_weight(p.log_weight, delta);
    return p;
  };
  if (!grid_) {
    grid_.emplace();  // only now: a deque allocates when made
    grid_first_ = j;
    grid_->push_back(make(j));
  }
  std::deque<grid_point>& grid = *grid_;
  while (j < grid_first_) {
    grid.push_front(make(--grid_first_));
  }
  while (j >= grid_first_ + static_cast<std::int64_t>(grid.size())) {
    grid.push_back(make(grid_first_ + static_cast<std::int64_t>(grid.size())));
  }
  return grid[static_cast<std::size_t>(j - grid_first_)];
}

double tilted_family::scaled_weight(double_double log_weight, std::int64_t delta) const {
  return std::exp(to_double(log_weight + two_product(base_theta_, static_cast<double>(delta))));
}

// Moves the base theta of the scaled weights (the grid's and the window's
// tilted weights at it, relative to a's) to theta.
void tilted_family::rebase(double theta) {
  const table_family& f = family();
  const std::int64_t a = f.observed;
  base_theta_ = theta;
  for (std::size_t k = 0; grid_ && k < grid_->size(); ++k) {
    (*grid_)[k].scaled =
        scaled_weight((*grid_)[k].log_weight, (grid_first_ + static_cast<std::int64_t>(k)) * step_);
  }
  const double psi = std::exp(theta);
  const auto reach = static_cast<std::size_t>(reach_);
  up_weight_.assign(reach, 0.0);
  down_weight_.assign(reach, 0.0);
  double up = 1.0;
  double down = 1.0;
  for (std::size_t k = 0; k < reach; ++k) {
    const auto offset = static_cast<std::int64_t>(k);
    up_weight_[k] = up;
    up *= psi * ratio_to_next(f, a + offset);
    down /= psi * ratio_to_next(f, a - 1 - offset);
    down_weight_[k] = down;
  }
  if (remainders_.empty()) {
    for (std::int64_t k = 0; k < reach_; ++k) {
      remainders_.push_back(remainder(k));
    }
  }
}

// Where the smooth split applies: a wide tilted distribution whose mode lies
// a few standard deviations from a, far from the support's ends. Fixes the
// grid step and the split's width on first use.
std::optional<tilted_family::smooth_shape> tilted_family::smooth_shape_of(double psi,
                                                                          std::int64_t mode) {
  const table_family& f = family();
  const std::int64_t a = f.observed;
  if (static_cast<double>(f.support.last - f.support.first) < 26.0 * SMOOTH_MIN_SD) {
    return std::nullopt;  // too narrow for the standard deviation asked for
  }
  const auto m = static_cast<double>(mode);
  const double curvature = 1.0 / (static_cast<double>(f.r1) - m) +
                           1.0 / (static_cast<double>(f.c1) - m) + 1.0 / (m + 1.0) +
                           1.0 / (m + 1.0 + static_cast<double>(f.shift));
  const double sd = 1.0 / std::sqrt(curvature);
  if (!(sd >= SMOOTH_MIN_SD) || a <= f.support.first || a >= f.support.last) {
    return std::nullopt;
  }
  if (step_ == 0) {
    step_ = static_cast<std::int64_t>(SMOOTH_STEP * std::sqrt(sd));
    width_ = SMOOTH_WIDTH * static_cast<double>(step_);
    reach_ = static_cast<std::int64_t>(std::ceil(SMOOTH_REACH * width_));
  }
  const auto h = static_cast<double>(step_);
  const double span = 13.0 * sd;
  const double slope_up = std::log(psi * ratio_to_next(f, a));
  const double slope_down = std::log(psi * ratio_to_next(f, a - 1));
  const table_cells cells = cells_of(f, a);
  const auto smallest_cell = static_cast<double>(std::min({cells.a, cells.b, cells.c, cells.d}));
  const double distance = std::abs(m - static_cast<double>(a));
  if (sd < 8.0 * h || distance > 10.0 * sd || 16.0 * (23.0 * sd + h) > smallest_cell ||
      std::max(std::abs(slope_up), std::abs(slope_down)) * width_ > 1.0 ||
      m - span <= static_cast<double>(f.support.first + reach_) ||
      m + span >= static_cast<double>(f.support.last - reach_)) {
    return std::nullopt;
  }
  return smooth_shape{m, distance, span};
}

// The grid a + j h, outward from the point nearest the mode, until the
// weights fall below 2^-80 of the largest (log-concave: they then fall at
// least geometrically); false if it would leave the span first.
bool tilted_family::sum_grid(double log_rho, const smooth_shape& shape, grid_sums& sums) {
  const auto a = static_cast<double>(family().observed);
  const auto h = static_cast<double>(step_);
  double largest = 0.0;
  const auto centre = static_cast<std::int64_t>(std::llround((shape.mode - a) / h));
  auto walk = [&](std::int64_t from, std::int64_t direction) {
    double previous = std::numeric_limits<double>::infinity();
    double factor = std::exp(log_rho * static_cast<double>(from) * h);
    const double step = std::exp(log_rho * static_cast<double>(direction) * h);
    for (std::int64_t j = from;; j += direction) {
      const double x = static_cast<double>(j) * h;
      if (std::abs(a + x - shape.mode) > shape.span) {
        return false;
      }
      const grid_point& p = grid(j);
      const double w = p.scaled * factor;
      factor *= step;
      sums.mass_above += p.phi * w;
      sums.moment_above += x * p.phi * w;
      sums.mass_below += p.rest * w;
      sums.moment_below += x * p.rest * w;
      sums.second += x * x * w;
      largest = std::max(largest, w);
      if (w < previous && w <= 0x1p-80 * largest) {
        return true;
      }
      previous = w;
    }
  };
  return walk(centre, 1) && walk(centre - 1, -1);
}

// The exact window: w(a) = 1 and the tables beside it, two tables a step on
// either side in separate chains.
tilted_family::window_sums tilted_family::sum_window(double log_rho) const {
  const double rho = std::exp(log_rho);
  const double inverse_rho = 1.0 / rho;
  double correction = 0.0;
  double correction_moment = 0.0;
  double correction_odd = 0.0;
  double correction_moment_odd = 0.0;
  const double rho2 = rho * rho;
  const double inverse_rho2 = inverse_rho * inverse_rho;
  double up = 1.0;
  double up_odd = rho;
  double down = inverse_rho;
  double down_odd = inverse_rho2;
  const std::size_t count = remainders_.size() & ~std::size_t{1};
  for (std::size_t k = 0; k < count; k += 2) {
    const double above = remainders_[k] * up_weight_[k] * up;
    const double below = remainders_[k] * down_weight_[k] * down;
    const double above_odd = remainders_[k + 1] * up_weight_[k + 1] * up_odd;
    const double below_odd = remainders_[k + 1] * down_weight_[k + 1] * down_odd;
    correction += above - below;
    correction_odd += above_odd - below_odd;
    correction_moment += static_cast<double>(k) * above + static_cast<double>(k + 1) * below;
    correction_moment_odd +=
        static_cast<double>(k + 1) * above_odd + static_cast<double>(k + 2) * below_odd;
    up *= rho2;
    up_odd *= rho2;
    down *= inverse_rho2;
    down_odd *= inverse_rho2;
  }
  if (count < remainders_.size()) {
    const double above = remainders_[count] * up_weight_[count] * up;
    const double below = remainders_[count] * down_weight_[count] * down;
    correction += above - below;
    correction_moment +=
        static_cast<double>(count) * above + static_cast<double>(count + 1) * below;
  }
  return {correction + correction_odd, correction_moment + correction_moment_odd};
}

// The sums by the smooth split, where it applies; false (sums untouched)
// elsewhere.
bool tilted_family::smooth_sums(double theta, double psi, std::int64_t mode, tilted_sums& sums) {
  const std::optional<smooth_shape> shape = smooth_shape_of(psi, mode);
  if (!shape) {
    return false;
  }
  // The scaled weights times rho^(i - a) are the tilted weights at theta;
  // the base moves when that factor could leave e^+-300.
  const auto h = static_cast<double>(step_);
  if (!based_ || std::abs(theta - base_theta_) * (shape->distance + shape->span + h) > 300.0) {
    rebase(theta);
    based_ = true;
  }
  const double log_rho = theta - base_theta_;
  grid_sums grid;
  if (!sum_grid(log_rho, *shape, grid)) {
    return false;
  }
  const window_sums window = sum_window(log_rho);
  accumulate(sums.at, 1.0, 0);
  add_all(sums.above, {h * grid.mass_above, window.correction, -1.0});
  add_all(sums.below, {h * grid.mass_below, -window.correction});
  add_all(sums.moment_above, {h * grid.moment_above, window.correction_moment});
  add_all(sums.moment_below, {h * grid.moment_below, -window.correction_moment});
  add_all(sums.second_moment, {h * grid.second});
  return true;
}

// ln of the tilted weight of the block's first table, relative to a's.
double_double tilted_family::block_log(const weight_block& b, double theta) const {
  return b.log_weight +
         two_product(theta, static_cast<double>(b.first - weights_.family().observed));
}

block_walk tilted_family::sum_block_at(std::int64_t k, double theta, double psi,
                                       double_double unit_log, tilted_sums& sums) {
  const weight_block& b = weights_.block(k);
  // Finite for every block; the clamp keeps the conversion below defined.
  const double relative = std::clamp(to_double(block_log(b, theta) - unit_log), -1e15, 1e15);
  block_walk walk{1.0, 0};  // the mode's block sets the unit
  if (relative != 0.0) {
    walk.k = static_cast<std::int64_t>(std::floor(relative / LN_TWO.hi));
    walk.first_weight = std::exp(relative - static_cast<double>(walk.k) * LN_TWO.hi);
  }
  sum_block(weights_.ratios(b), b.first, b.last, weights_.family().observed, psi, walk, sums);
  return walk;
}

}  // namespace quadrantial
