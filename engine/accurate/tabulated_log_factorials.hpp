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

}  // namespace quadrantial
