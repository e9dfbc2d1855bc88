// The request layer: every quantity under its one name, plans that ask only
// for what the quantities need, the classic values on both sides of the
// grand-total boundary, and the pool's blocks, stops and failures.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "evaluation.hpp"
#include "parallel.hpp"
#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
#include "quantity.hpp"

namespace quadrantial::request {
namespace {

// Takes each quantity through name_of and back through quantity_named, so two quantities sharing a
// name would fail: one of them would read back as the other.
TEST(Quantities, EachHasOneNameAndTheOldSpellingStillReads) {
  for (const quantity q : all_quantities()) {
    EXPECT_EQ(quantity_named(name_of(q)), q) << name_of(q);
    // A traits entry carries its own quantity, so an entry listed out of place is caught here.
    EXPECT_EQ(traits_of(q).what, q);
  }
  EXPECT_EQ(quantity_named("cond_odds_ratio"), quantity::conditional_odds_ratio);
  // Near misses: matching is exact in case and punctuation, and mid_lower has no classic form to
  // name.
  for (const char* unknown : {"", "classic_mid_lower", "Point", "two-tail", "log10_odds_ratio"}) {
    EXPECT_FALSE(quantity_named(unknown)) << unknown;
  }
  EXPECT_EQ(classic_counterpart(quantity::two_tail), quantity::classic_two_tail);
  EXPECT_FALSE(classic_counterpart(quantity::mid_lower));
  EXPECT_FALSE(classic_counterpart(quantity::log10_point));
}

TEST(Plans, AskOnlyForWhatTheQuantitiesNeed) {
  const plan classic_only = plan_for({quantity::classic_lower}, 0.95, alternative::two_sided);
  EXPECT_FALSE(classic_only.needs_accurate);
  // The flags are indexed by kind; classic_lower sets index 1 and nothing else.
  EXPECT_EQ(classic_only.classic_kinds, (std::array<bool, 4>{false, true, false, false}));

  const plan mixed =
      plan_for({quantity::log10_mid_upper, quantity::ci_high}, 0.9, alternative::less);
  EXPECT_TRUE(mixed.needs_accurate);
  // Equality with a single bit shows that the log10 form asks for the p-value it is taken from and
  // for no other.
  EXPECT_EQ(wanted_p_values(mixed.accurate), p_value_bit(p_value_kind::mid_upper));
  EXPECT_TRUE(mixed.accurate.confidence_interval);
  EXPECT_FALSE(mixed.accurate.odds_ratio);
  EXPECT_FALSE(mixed.accurate.conditional_odds_ratio);
  EXPECT_EQ(mixed.accurate.confidence_level, 0.9);
  EXPECT_EQ(mixed.accurate.interval_alternative, alternative::less);
}

// The classic quantities are exact_test's doubles, all four from one
// evaluation, on both sides of the boundary; beyond it they are written from
// the accurate value, below the double range too.
TEST(Evaluation, ClassicValuesAreThoseOfExactTestOnBothSidesOfTheBoundary) {
  // The order matters: the loop below indexes this list by exact_test's mode, 0 to 3.
  const std::vector<quantity> classic = {quantity::classic_point, quantity::classic_lower,
                                         quantity::classic_upper, quantity::classic_two_tail};
  const plan p = plan_for(classic, 0.95, alternative::two_sided);
  // The grand totals are 69, 200, 99999 twice, 100000 and 104500, so the boundary is met from both
  // sides.
  const std::vector<std::array<std::int32_t, 4>> tables = {
      {4, 50, 5, 10},   {0, 100, 100, 0}, {25000, 25000, 25000, 24999},
      {99999, 0, 0, 0}, {1, 0, 0, 99999}, {14500, 20000, 30000, 40000}};
  for (const auto& [a, b, c, d] : tables) {
    table_values values;
    ASSERT_TRUE(evaluate_table(p, a, b, c, d, values));
    for (std::int32_t mode = 0; mode < 4; ++mode) {
      const double expected = exact_test(a, b, c, d, mode);
      // Comparing bit patterns also tells 0.0 from -0.0, which comparing doubles would not.
      EXPECT_EQ(
          std::bit_cast<std::uint64_t>(value_of(classic[static_cast<std::size_t>(mode)], values)),
          std::bit_cast<std::uint64_t>(expected))
          << a << ' ' << b << ' ' << c << ' ' << d << " mode " << mode;
    }
  }
  table_values values;
  // With all margins 60000, the point probability is 1 / C(120000, 60000), about 1e-36121, while
  // the smallest positive double is near 4.9e-324.
  ASSERT_TRUE(evaluate_table(p, 0, 60000, 60000, 0, values));
  char text[FORMATTED_SIZE];
  // write_value returns the length that sizes the string, so no terminating zero is relied on.
  EXPECT_EQ(std::string(text, write_value(quantity::classic_point, values, 6, text)),
            "1.09187e-36121");
  // A negative count is refused through the return value.
  EXPECT_FALSE(evaluate_table(p, -1, 2, 3, 4, values));
}

TEST(Parallel, EveryTableOnceOnAnyNumberOfThreads) {
  // No tables at all must still count as finished, and one table leaves most of 16 threads idle.
  // Neither 3 nor 16 divides 1000 or 4099, so an even split leaves a remainder.
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{4099}}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
      // A callback that declines to cancel and an empty one must give the same outcome.
      for (const bool watched : {false, true}) {
        std::vector<std::atomic<int>> seen(count);
        const bool finished = run_in_parallel(
            count, threads,
            [&](std::size_t begin, std::size_t end) {
              for (std::size_t i = begin; i < end; ++i) {
                // Counting, rather than setting a flag, exposes a table handed out twice as well
                // as one missed.
                seen[i].fetch_add(1);
              }
            },
            watched ? std::function<bool()>([] { return false; }) : std::function<bool()>());
        EXPECT_TRUE(finished);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(seen[i].load(), 1)
              << count << " tables, " << threads << " threads, table " << i;
        }
      }
    }
  }
}

TEST(Parallel, ACancellationStopsTheWorkAndAFailureComesBack) {
  constexpr std::size_t count = 1'000'000;
  std::atomic<std::size_t> done{0};
  std::atomic<bool> cancel{false};
  const bool finished = run_in_parallel(
      count, 4,
      [&](std::size_t begin, std::size_t end) {
        done.fetch_add(end - begin);
        if (done.load() > 1000) {
          cancel.store(true);
        }
        // The pause keeps the million tables from running out before the cancellation is noticed.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      },
      [&] { return cancel.load(); });
  EXPECT_FALSE(finished);
  // Blocks already under way still finish, so the bound is 100000 tables rather than the 1000 that
  // trigger the stop.
  EXPECT_LT(done.load(), count / 10);

  EXPECT_THROW(run_in_parallel(count, 4,
                               [](std::size_t begin, std::size_t) {
                                 // Later blocks all throw, so several threads may fail together,
                                 // yet the caller catches one exception.
                                 if (begin >= 5000) {
                                   throw std::runtime_error("refused");
                                 }
                               }),
               std::runtime_error);
  const auto slow = [](std::size_t, std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // Here the callback itself throws, and its exception must reach the caller instead of passing
  // for a cancellation; the slow blocks keep work pending while it is polled.
  EXPECT_THROW(
      run_in_parallel(count, 2, slow, []() -> bool { throw std::runtime_error("signal"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace quadrantial::request
