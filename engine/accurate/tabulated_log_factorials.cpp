#include "accurate/tabulated_log_factorials.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

#include "accurate/log_factorial.hpp"

namespace quadrantial {

namespace {

// 256 values a block, 4 KiB: building one takes about ten microseconds, so a
// single table's first call builds at most nine of them.
constexpr std::int64_t BLOCK_SIZE = 256;
constexpr std::int64_t BLOCK_COUNT =
    (TABULATED_LOG_FACTORIALS - LOG_FACTORIAL_TABLE_SIZE) / BLOCK_SIZE;
static_assert(LOG_FACTORIAL_TABLE_SIZE % BLOCK_SIZE == 0 &&
              TABULATED_LOG_FACTORIALS % BLOCK_SIZE == 0);

// Static, zero until built, so that the pages of blocks never asked for are
// never touched.
struct built_blocks {
  std::array<std::atomic<bool>, BLOCK_COUNT> ready;  // read without the once_flag's call
  std::array<std::once_flag, BLOCK_COUNT> built;
  std::array<double_double, TABULATED_LOG_FACTORIALS - LOG_FACTORIAL_TABLE_SIZE> values;
};
built_blocks blocks;

void build_block(std::int64_t block) {
  const std::int64_t first = LOG_FACTORIAL_TABLE_SIZE + block * BLOCK_SIZE;
  for (std::int64_t k = first; k < first + BLOCK_SIZE; ++k) {
    blocks.values[static_cast<std::size_t>(k - LOG_FACTORIAL_TABLE_SIZE)] = log_factorial(k);
  }
  blocks.ready[static_cast<std::size_t>(block)].store(true, std::memory_order_release);
}

}  // namespace

double_double built_log_factorial(std::int64_t k) {
  const std::int64_t block = (k - LOG_FACTORIAL_TABLE_SIZE) / BLOCK_SIZE;
  if (!blocks.ready[static_cast<std::size_t>(block)].load(std::memory_order_acquire)) {
    std::call_once(blocks.built[static_cast<std::size_t>(block)], build_block, block);
  }
  return blocks.values[static_cast<std::size_t>(k - LOG_FACTORIAL_TABLE_SIZE)];
}

}  // namespace quadrantial
