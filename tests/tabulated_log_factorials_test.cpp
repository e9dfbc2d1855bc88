// The lookups of ln k! beyond the generated table: every one is
// log_factorial's value, bit for bit, whichever thread builds its block.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "accurate/log_factorial.hpp"
#include "accurate/tabulated_log_factorials.hpp"

namespace {

using quadrantial::double_double;
using quadrantial::log_factorial;
using quadrantial::tabulated_log_factorial;
using quadrantial::TABULATED_LOG_FACTORIALS;

// The k of one thread's scan: all of them, in an order of its own, so that
// the threads meet on blocks not yet built.
std::int64_t argument(int thread, std::int64_t step) {
  constexpr std::int64_t STRIDE = 7919;  // prime, so the scan visits every k
  return (static_cast<std::int64_t>(thread) * 1000 + step * STRIDE) % TABULATED_LOG_FACTORIALS;
}

TEST(TabulatedLogFactorials, AreTheLogFactorialsFromEveryThread) {
  constexpr int THREADS = 4;
  std::vector<std::int64_t> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  threads.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (std::int64_t step = 0; step < TABULATED_LOG_FACTORIALS; ++step) {
        const std::int64_t k = argument(t, step);
        const double_double looked_up = tabulated_log_factorial(k);
        const double_double computed = log_factorial(k);
        if (looked_up.hi != computed.hi || looked_up.lo != computed.lo) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
  }
  EXPECT_EQ(tabulated_log_factorial(-1).hi, 0.0);
}

}  // namespace
