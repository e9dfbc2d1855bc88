#include "statistics/central_weights.hpp"

#include <array>
#include <cstdlib>

#include "accurate/wide_arithmetic.hpp"

namespace quadrantial {

namespace {

// ln((t + delta)! / t!) - delta ln(t + 1) for |delta| <= (t + 1) / 16: the
// rest is about delta^2 / (2 (t + 1)) and within a few roundings of it.
// With z = t + 1 and u = delta / z, Stirling's series gives
// ln((t + delta)! / t!) = delta ln z + z S(u) - ln(1 + u) / 2
// - delta / (12 z (z + delta)), S(u) = (1 + u) ln(1 + u) - u; as z u = delta,
// z S(u) - ln(1 + u) / 2 = sum over m >= 1 of (-u)^m (1 / (2 m) - delta /
// (m (m + 1))), summed to m = 21 (the rest below 2^-74 for |delta| < 2^22,
// which the tables within 23 sd of a standard deviation below 2^17 keep);
// Stirling's next term, about |delta| / (120 z^4), is below 2^-58 for
// z >= 2^16.
double log_factorial_ratio_rest(std::int64_t t, std::int64_t delta) {
  constexpr std::size_t TERMS = 21;  // odd: the loop below pairs the rest
  struct coefficients {
    std::array<double, TERMS> half_inverse;  // 1 / (2 m)
    std::array<double, TERMS> pair_inverse;  // 1 / (m (m + 1))
  };
  constexpr coefficients c = [] {
    coefficients k{};
    for (std::size_t m = 1; m <= TERMS; ++m) {
      const auto x = static_cast<double>(m);
      k.half_inverse[m - 1] = 1.0 / (2.0 * x);
      k.pair_inverse[m - 1] = 1.0 / (x * (x + 1.0));
    }
    return k;
  }();
  const auto z = static_cast<double>(t + 1);
  const auto d = static_cast<double>(delta);
  const double v = -d / z;  // -u
  const double v2 = v * v;
  // The odd and even powers of v apart, in powers of v^2 (shorter chains).
  auto coefficient = [&](std::size_t m) { return c.half_inverse[m] - d * c.pair_inverse[m]; };
  double odd = coefficient(TERMS - 1);  // of v^1, v^3, ..., v^TERMS
  double even = 0.0;                    // of v^2, ..., v^(TERMS - 1)
  for (std::size_t k = TERMS / 2; k-- > 0;) {
    odd = odd * v2 + coefficient(2 * k);
    even = even * v2 + coefficient(2 * k + 1);
  }
  return (odd + v * even) * v - d / (12.0 * z * (z + d));
}

}  // namespace

double_double near_log_weight::operator()(std::int64_t delta) {
  if (!cell_log_known_) {
    auto log_next = [](std::int64_t k) { return log_factorial(k + 1) - log_factorial(k); };
    cell_log_ = (log_next(t_.a) + log_next(t_.d)) - (log_next(t_.b) + log_next(t_.c));
    cell_log_known_ = true;
  }
  const auto d = static_cast<double>(delta);
  const double rest =
      (log_factorial_ratio_rest(t_.a, delta) + log_factorial_ratio_rest(t_.d, delta)) +
      (log_factorial_ratio_rest(t_.b, -delta) + log_factorial_ratio_rest(t_.c, -delta));
  return -((two_product(d, cell_log_.hi) + d * cell_log_.lo) + rest);
}

ratio_store::ratio_store() : borrowed_(!thread_store_in_use()) {
  if (borrowed_) {
    thread_store_in_use() = true;
    thread_store().clear();
  }
}

ratio_store::~ratio_store() {
  if (borrowed_) {
    constexpr std::size_t KEPT = std::size_t{1} << 20;  // 8 MiB
    if (thread_store().capacity() > KEPT) {
      std::vector<double>().swap(thread_store());
    }
    thread_store_in_use() = false;
  }
}

std::vector<double>& ratio_store::thread_store() {
  thread_local std::vector<double> store;
  return store;
}

bool& ratio_store::thread_store_in_use() {
  thread_local bool in_use = false;
  return in_use;
}

// Far from a, where only evaluations far from a root go: kept apart.
const weight_block& central_weights::far_block(std::int64_t k) {
  const auto found = far_.find(k);
  if (found != far_.end()) {
    return far_blocks_[found->second];
  }
  far_.emplace(k, far_blocks_.size());
  far_blocks_.push_back(make_block(k));
  return far_blocks_.back();
}

// ln(a! b! c! d!) of table i: ln P(i) is a constant less it.
double_double central_weights::log_cells(std::int64_t i) const {
  const table_cells t = cells_of(f_, i);
  return (log_factorial(t.a) + log_factorial(t.b)) + (log_factorial(t.c) + log_factorial(t.d));
}

// ln(P(i) / P(a)): from the four log-factorials of each table (each within
// 2^-96 relative, so the difference is within about 2^-55 absolute), or,
// near a in a large family, where they cost more, by the exact ratios, or,
// where every cell is large beside the distance, by near_log_weight (2^-45,
// below what the block's own steps may add).
double_double central_weights::log_weight(std::int64_t i) {
  constexpr std::int64_t near = 24;
  const std::int64_t a = f_.observed;
  const bool tabulated = f_.n < LOG_FACTORIAL_TABLE_SIZE;  // every cell's ln k! is looked up
  if (!tabulated && std::abs(i - a) > near && near_.covers(i - a)) {
    return near_(i - a);
  }
  if (tabulated || std::abs(i - a) > near) {
    if (!log_observed_known_) {
      log_observed_ = log_cells(a);
      log_observed_known_ = true;
    }
    return log_observed_ - log_cells(i);
  }
  double_double product{1.0, 0.0};  // P(max) / P(min) * 2^-exponent
  std::int64_t exponent = 0;
  for (std::int64_t j = std::min(i, a); j < std::max(i, a); ++j) {
    product = product * (next_numerator(f_, j) / next_denominator(f_, j));
    const std::int64_t q = binary_exponent(product.hi);
    const double scale = power_of_two(-q);
    product = {product.hi * scale, product.lo * scale};
    exponent += q;
  }
  const double_double log_product = log_of(product) + LN_TWO * static_cast<double>(exponent);
  return i > a ? log_product : -log_product;
}

weight_block central_weights::make_block(std::int64_t k) {
  const std::int64_t first = f_.support.first + k * block_size_;
  const std::int64_t last = std::min(f_.support.last, first + block_size_ - 1);
  std::vector<double>& ratios = store_.ratios();
  const weight_block b{first, last, log_weight(first), ratios.size()};
  for (std::int64_t i = first; i <= last; ++i) {
    ratios.push_back(ratio_to_next(f_, i));
  }
  return b;
}

}  // namespace quadrantial
