/*
 * Fills one block of ln k! values when a lookup first finds its flag clear; callers arriving
 * meanwhile wait for the thread that builds it.
 */
#include "accurate/tabulated_log_factorials.hpp"

#include "accurate/log_factorial.hpp"

namespace quadrantial::detail {

log_factorial_blocks built_log_factorials;

namespace {

void build_block(std::size_t block) {
  const std::int64_t first =
      LOG_FACTORIAL_TABLE_SIZE + static_cast<std::int64_t>(block) * LOG_FACTORIAL_BLOCK;
  for (std::int64_t k = first; k < first + LOG_FACTORIAL_BLOCK; ++k) {
    built_log_factorials.values[static_cast<std::size_t>(k - LOG_FACTORIAL_TABLE_SIZE)] =
        log_factorial(k);
  }
  // Stored last: the release pairs with the lookup's acquire, so a thread that reads true also
  // sees the block's values.
  built_log_factorials.ready[block].store(true, std::memory_order_release);
}

}  // namespace

void build_log_factorial_block(std::size_t block) {
  std::call_once(built_log_factorials.built[block], build_block, block);
}

}  // namespace quadrantial::detail
