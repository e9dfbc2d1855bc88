// ln k! as a lookup for every count below TABULATED_LOG_FACTORIALS: the
// generated table below LOG_FACTORIAL_TABLE_SIZE, and above it the same
// double-double values that log_factorial gives (Stirling's series), built
// in blocks on first use and kept for the process. A grand total below the
// bound makes every ln k! of its family a lookup, so its log-probabilities
// cost a few additions, as the smaller tables' do.
#pragma once

#include <cstdint>

#include "double_double.hpp"
#include "prime_tables.hpp"
#include "table_family.hpp"

namespace quadrantial {

inline constexpr std::int64_t TABULATED_LOG_FACTORIALS = std::int64_t{1} << 17;

// ln k! for LOG_FACTORIAL_TABLE_SIZE <= k < TABULATED_LOG_FACTORIALS, from
// its block.
double_double built_log_factorial(std::int64_t k);

// ln k! for 0 <= k < TABULATED_LOG_FACTORIALS (0 for k < 0), within 2^-96 of
// it relatively, as log_factorial. Safe to call from any thread, and during
// static initialisation. Inline, so that the generated table's entries cost
// a load.
inline double_double tabulated_log_factorial(std::int64_t k) {
  if (k < LOG_FACTORIAL_TABLE_SIZE) {
    const double_pair& p = log_factorial_table[k < 0 ? 0 : k];
    return {p.hi, p.lo};
  }
  return built_log_factorial(k);
}

// The sums of ln k! that ln P takes, for a family whose counts all have
// lookups (n < TABULATED_LOG_FACTORIALS): the same terms, in the same order
// and with the same compensated additions as log_probability_constant and
// log_probability form them, so the same bits, without their test of each
// count and their series' bookkeeping; inline, as the walks re-anchor
// from them.
class tabulated_log_sum {
 public:
  void add(double_double x) { add(x.hi, x.lo); }
  void subtract(double_double x) { add(-x.hi, -x.lo); }
  [[nodiscard]] double_double value() const { return two_sum(s_, c_); }

 private:
  void add(double hi, double lo) {
    const double_double t = two_sum(s_, hi);
    s_ = t.hi;
    c_ += t.lo + lo;
  }
  double s_ = 0.0;
  double c_ = 0.0;
};

inline double_double tabulated_log_probability_constant(const table_family& f) {
  tabulated_log_sum sum;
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
  tabulated_log_sum sum;
  sum.add(constant);
  sum.subtract(tabulated_log_factorial(t.a));
  sum.subtract(tabulated_log_factorial(t.b));
  sum.subtract(tabulated_log_factorial(t.c));
  sum.subtract(tabulated_log_factorial(t.d));
  return sum.value();
}

}  // namespace quadrantial
