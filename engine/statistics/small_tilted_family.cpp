#include "statistics/small_tilted_family.hpp"

#include <cstdlib>

#include "statistics/tilted_mode.hpp"

namespace quadrantial {

namespace {

// Whether the tables beyond an edge, the first of weight `edge` and each
// further one at most r times the one before, and their moments about a
// (at least `distance` away and growing) are below SMALL_TRUNCATION of
// reference.
bool negligible(double edge, double r, std::int64_t distance, double reference) {
  if (!(r < 1.0)) {
    return false;
  }
  const double reach = 1.0 + static_cast<double>(distance) + 1.0 / (1.0 - r);
  return edge / (1.0 - r) * reach * reach <= SMALL_TRUNCATION * reference;
}

}  // namespace

template <bool Third>
small_sums small_tilted_family::evaluate(double theta) {
  const std::int64_t a = f_.observed;
  const double psi = std::exp(theta);
  const double inverse_psi = 1.0 / psi;
  const std::int64_t mode = mode_from_last(psi);
  small_sums s;
  // Upward from the mode, then downward from the table below it; a walk
  // may stop early only once it has passed a.
  const side below{&s.below, &s.moment_below, &s.second_below, &s.third_moment};
  // a's own table, whose moments about a are 0.
  const side at{&s.at, &s.moment_above, &s.second_above, &s.third_moment};
  const side above{&s.above, &s.moment_above, &s.second_above, &s.third_moment};
  walker up{mode, 1.0};
  if (mode < a) {
    walk<1, Third>(up, a - 1, psi, below, false);
  }
  if (up.i == a) {
    walk<1, Third>(up, a, psi, at, false);
  }
  walk<1, Third>(up, f_.support.last, psi, above, true);
  if (mode > f_.support.first) {
    walker down{mode - 1, down_.at(mode) * inverse_psi};
    if (mode - 1 > a) {
      walk<-1, Third>(down, a + 1, inverse_psi, above, false);
    }
    if (down.i == a) {
      walk<-1, Third>(down, a, inverse_psi, at, false);
    }
    walk<-1, Third>(down, f_.support.first, inverse_psi, below, true);
  }
  return s;
}

// The tilted mode (as tilted_mode defines it), found by a few steps from
// the last evaluation's, which is usually beside it, else by tilted_mode.
std::int64_t small_tilted_family::mode_from_last(double psi) {
  auto holds = [&](std::int64_t i) { return tilted_falls_after(f_, psi, i); };
  constexpr int STEPS = 4;
  std::int64_t i = last_mode_;
  for (int step = 0; step < STEPS && i > f_.support.first && holds(i - 1); ++step) {
    --i;
  }
  for (int step = 0; step < STEPS && !holds(i); ++step) {
    ++i;
  }
  if (!((i == f_.support.first || !holds(i - 1)) && holds(i))) {
    i = tilted_mode(f_, psi);
  }
  last_mode_ = i;
  return i;
}

// Adds the tables from state.i up (or down) to `end` into the sums given, in
// runs of RUN tables, their ratios made known KNOWN at a time. With
// may_stop, stops after a run once the tables beyond it (geometric beyond
// the mode, by log-concavity) are negligible beside `mass`; always once the
// weights vanish (they then stay 0).
template <int Direction, bool Third>
void small_tilted_family::walk(walker& state, std::int64_t end, double factor, const side& sums,
                               bool may_stop) {
  constexpr std::int64_t RUN = 8;
  constexpr std::int64_t KNOWN = 64;
  static_assert(KNOWN <= RATIO_WINDOW);
  ratio_table<Direction>& ratios = table<Direction>();
  const std::int64_t a = f_.observed;
  double x = state.w;
  std::int64_t i = state.i;
  std::int64_t known = 0;  // tables from i on whose ratios are known
  while (Direction > 0 ? i <= end : i >= end) {
    const std::int64_t left = (end - i) * Direction + 1;
    const std::int64_t count = std::min(RUN, left);
    if (known < count) {
      known = std::min(KNOWN, left);
      ratios.know(i, i + (known - 1) * Direction);
    }
    known -= count;
    const double* r = ratios.known(i);
    auto j = static_cast<double>(i - a);
    // Two tables a step, in two sets of sums, so that the running weight
    // waits on one product per two tables.
    std::array<double, 2> m0{};
    std::array<double, 2> m1{};
    std::array<double, 2> m2{};
    std::array<double, 2> m3{};
    auto add = [&](std::size_t set, double weight, double offset) {
      const double jx = offset * weight;
      m0[set] += weight;
      m1[set] += jx;
      m2[set] += offset * jx;
      if constexpr (Third) {
        m3[set] += offset * (offset * jx);
      }
    };
    double step = 0.0;
    std::int64_t k = 0;
    for (; k + 1 < count; k += 2) {
      const double s0 = factor * r[k * Direction];
      step = factor * r[(k + 1) * Direction];
      add(0, x, j);
      add(1, x * s0, j + Direction);
      x *= s0 * step;
      j += 2 * Direction;
    }
    if (k < count) {
      add(0, x, j);
      step = factor * r[k * Direction];
      x *= step;
    }
    const double mass = *sums.mass += m0[0] + m0[1];
    *sums.moment += m1[0] + m1[1];
    *sums.second += m2[0] + m2[1];
    *sums.third += m3[0] + m3[1];
    i += count * Direction;
    if (x <= SMALL_TRUNCATION * mass &&
        (x == 0.0 || (may_stop && negligible(x, step, std::abs(i - a), mass)))) {
      i = Direction > 0 ? f_.support.last + 1 : f_.support.first - 1;  // done
      break;
    }
  }
  state = {i, x};
}

// Both kinds of evaluation, made here for the solvers.
template small_sums small_tilted_family::evaluate<true>(double theta);
template small_sums small_tilted_family::evaluate<false>(double theta);

}  // namespace quadrantial
