// The engine's constant tables. They are generated at build time and are
// read-only for the whole run.
#pragma once

#include <cstdint>

namespace quadrantial {

inline constexpr std::int32_t PRIME_COUNT = 9592;  // primes below PRIME_LIMIT
inline constexpr std::int32_t PRIME_LIMIT = 100000;
inline constexpr std::int32_t EXPONENT_TABLE_SIZE = 266400;
inline constexpr std::int32_t MAX_FACTORIAL_ARGUMENT = 99999;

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

}  // namespace quadrantial
