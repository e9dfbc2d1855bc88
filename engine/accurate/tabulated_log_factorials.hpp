// ln k! as a lookup for every count below TABULATED_LOG_FACTORIALS: the
// generated table below LOG_FACTORIAL_TABLE_SIZE, and above it the same
// double-double values that log_factorial gives (Stirling's series), built
// in blocks on first use and kept for the process. A grand total below the
// bound makes every ln k! of its family a lookup, so its log-probabilities
// cost a few additions, as the smaller tables' do.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "double_double.hpp"
#include "prime_tables.hpp"
#include "table_family.hpp"

namespace quadrantial {

inline constexpr std::int64_t TABULATED_LOG_FACTORIALS = std::int64_t{1} << 17;

namespace detail {

// 256 values a block, 4 KiB: building one takes about ten microseconds, so a
// single table's first call builds at most nine of them.
inline constexpr std::int64_t LOG_FACTORIAL_BLOCK = 256;
inline constexpr std::size_t BUILT_LOG_FACTORIALS =
    TABULATED_LOG_FACTORIALS - LOG_FACTORIAL_TABLE_SIZE;
inline constexpr std::size_t LOG_FACTORIAL_BLOCKS = BUILT_LOG_FACTORIALS / LOG_FACTORIAL_BLOCK;
static_assert(LOG_FACTORIAL_TABLE_SIZE % LOG_FACTORIAL_BLOCK == 0 &&
              TABULATED_LOG_FACTORIALS % LOG_FACTORIAL_BLOCK == 0);

// Static and zero until built (constant-initialised, so ready before any
// caller), so that the pages of blocks never asked for are never touched.
struct log_factorial_blocks {
  std::array<std::atomic<bool>, LOG_FACTORIAL_BLOCKS> ready;  // read without the call
  std::array<std::once_flag, LOG_FACTORIAL_BLOCKS> built;
  std::array<double_double, BUILT_LOG_FACTORIALS> values;
};
extern log_factorial_blocks built_log_factorials;

// Builds block `block` unless another thread has, and returns once it is.
void build_log_factorial_block(std::size_t block);

}  // namespace detail

// ln k! for 0 <= k < TABULATED_LOG_FACTORIALS (0 for k < 0), within 2^-96 of
// it relatively, as log_factorial. Safe to call from any thread, and during
// static initialisation. Inline, so that a lookup costs a load and, beyond
// the generated table, a test of its block.
inline double_double tabulated_log_factorial(std::int64_t k) {
  if (k < LOG_FACTORIAL_TABLE_SIZE) {
    const double_pair& p = log_factorial_table[k < 0 ? 0 : k];
    return {p.hi, p.lo};
  }
  const auto index = static_cast<std::size_t>(k - LOG_FACTORIAL_TABLE_SIZE);
  const std::size_t block = index / detail::LOG_FACTORIAL_BLOCK;
  if (!detail::built_log_factorials.ready[block].load(std::memory_order_acquire)) {
    detail::build_log_factorial_block(block);
  }
  return detail::built_log_factorials.values[index];
}

// A sum of double-doubles: the leading parts added exactly (two_sum), their
// rounding errors and the trailing parts gathered in one double. The gathered
// part stays within a few u of the largest term, so its own roundings stay
// within a few u^2 of it (for nine terms below 2^38, below 2^-62): as
// accurate as a chain of double-double additions, at a third of its cost.
// The sum of every ln P.
class log_sum {
 public:
  void add(double_double x) {
    const double_double t = two_sum(s_, x.hi);
    s_ = t.hi;
    c_ += t.lo + x.lo;
  }
  void subtract(double_double x) { add({-x.hi, -x.lo}); }
  [[nodiscard]] double_double value() const { return two_sum(s_, c_); }

 private:
  double s_ = 0.0;
  double c_ = 0.0;
};

// ln P's constant and ln P(i) for a family whose counts all have lookups
// (n < TABULATED_LOG_FACTORIALS): the constant's five terms, then the
// table's four after it; log_probability_constant and log_probability take
// these there, and the walks re-anchor from them inline.
inline double_double tabulated_log_probability_constant(const table_family& f) {
  log_sum sum;
  sum.add(tabulated_log_factorial(f.r1));
  sum.add(tabulated_log_factorial(f.n - f.r1));
  sum.add(tabulated_log_factorial(f.c1));
  sum.add(tabulated_log_factorial(f.n - f.c1));
  sum.subtract(tabulated_log_factorial(f.n));
  return sum.value();
}

inline double_double tabulated_log_probability(const table_family& f, std::int64_t i,
                                               double_double constant) {
  const table_cells t = cells_of(f, i);
  log_sum sum;
  sum.add(constant);
  sum.subtract(tabulated_log_factorial(t.a));
  sum.subtract(tabulated_log_factorial(t.b));
  sum.subtract(tabulated_log_factorial(t.c));
  sum.subtract(tabulated_log_factorial(t.d));
  return sum.value();
}

}  // namespace quadrantial
