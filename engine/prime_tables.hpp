// The engine's constant tables. They are generated at build time and are
// read-only for the whole run.
#pragma once

#include <cstdint>

namespace quadrantial {

inline constexpr std::int32_t PRIME_COUNT = 9592;  // primes below PRIME_LIMIT
inline constexpr std::int32_t PRIME_LIMIT = 100000;
inline constexpr std::int32_t EXPONENT_TABLE_SIZE = 266400;
inline constexpr std::int32_t MAX_FACTORIAL_ARGUMENT = PRIME_LIMIT - 1;

// ln k! is tabulated below this argument; larger ones use Stirling's series.
inline constexpr std::int32_t LOG_FACTORIAL_TABLE_SIZE = 8192;
// ln(1 + j / 128) is tabulated for j = 0 ... 128.
inline constexpr std::int32_t LOG_CENTER_COUNT = 129;

// A double-double value hi + lo, as the generated tables hold it.
struct double_pair {
  double hi;
  double lo;
};

// The primes below PRIME_LIMIT in increasing order.
extern const std::int32_t prime_table[PRIME_COUNT];

// Start of each prime's run in exponent_table; prime i owns
// PRIME_LIMIT / prime_table[i] slots.
extern const std::int32_t exponent_offsets[PRIME_COUNT];

// Slot exponent_offsets[i] + m - 1 holds the exponent of p = prime_table[i] in
// (m p)!, which is also its exponent in n! for every n with n / p == m. The two
// slots with m p == PRIME_LIMIT (p = 2 and p = 5) hold 0.
extern const std::int32_t exponent_table[EXPONENT_TABLE_SIZE];

// The double nearest to the natural logarithm of each prime.
extern const double prime_logs[PRIME_COUNT];

// For 2 <= n < PRIME_LIMIT, the index in prime_table of the smallest prime
// that divides n; entries 0 and 1 are 0 and mean nothing.
extern const std::uint16_t smallest_factor_index[PRIME_LIMIT];

// For 2 <= n < PRIME_LIMIT with p^e the highest power of its smallest prime
// p that divides n: (n / p^e) << 5 | e. Entries 0 and 1 are 0.
extern const std::uint32_t smallest_prime_power[PRIME_LIMIT];

// ln p_i - prime_logs[i], rounded to a double: prime_logs[i] +
// prime_log_tails[i] is ln p_i to about 107 bits.
extern const double prime_log_tails[PRIME_COUNT];

// ln k! for k below LOG_FACTORIAL_TABLE_SIZE, to about 107 bits.
extern const double_pair log_factorial_table[LOG_FACTORIAL_TABLE_SIZE];

// ln(1 + j / (LOG_CENTER_COUNT - 1)), to about 107 bits.
extern const double_pair log_center_table[LOG_CENTER_COUNT];

// ln 2 and (1/2) ln(2 pi), to about 107 bits.
extern const double_pair log_constant_table[2];

}  // namespace quadrantial
