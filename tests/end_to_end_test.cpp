// The installed program as a user runs it: a separate process, its real
// streams and exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "program_runner.hpp"
#include "usage.hpp"

namespace {

using program_runner::process_result;
using program_runner::run;

// Expected texts are compared whole, so a trailing line feed or a two-digit exponent would fail:
// 2.20876e-059 is the sum of the two extreme tables, each of probability 1 / C(200, 100) =
// 1.10438e-59. Counts are read up to the first character that is no digit: "12abc", " 7" and "1.9"
// act as 12, 7 and 1, giving (75582 + 201552) / 490314 = 0.565217.
TEST(Program, WritesOneNumberWithoutLineFeed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"4", "50", "5", "10"}, "0.0167578"},
      {{"4", "50", "5", "10", "3"}, "0.0191171"},
      {{"0", "100", "100", "0", "3"}, "2.20876e-059"},
      {{"12abc", " 7", "3", "1", "1.9"}, "0.565217"},
      {{"99999", "0", "0", "0"}, "1"},
      {{"2147483647", "2147483647", "2147483647", "2147483647", "1"}, "0.500009"},
  };
  for (const auto& [arguments, printed] : cases) {
    const process_result result = run(arguments);
    EXPECT_EQ(result.standard_output, printed);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

// Four or five arguments make a calculation; another count is answered on standard output with
// status 0, as a request for help and not an error.
TEST(Program, ShowsTheUsageScreenForOtherArgumentCounts) {
  for (std::size_t count : {0U, 1U, 3U, 6U, 9U}) {
    const process_result result = run(std::vector<std::string>(count, "1"));
    EXPECT_EQ(result.standard_output, quadrantial::usage_screen()) << count;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(Program, RejectsNegativeCountsOnStandardError) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-1", "2", "3", "4"},
                                             {"50000", "50000", "0", "-1"},
                                             {"2147483647", "-2147483648", "1", "1", "2"}}) {
    const process_result result = run(arguments);
    EXPECT_EQ(result.standard_output, "") << arguments[0];
    EXPECT_EQ(result.exit_status, 1) << arguments[0];
    // Stops here on an empty message, since size() - 1 below would wrap around.
    ASSERT_FALSE(result.standard_error.empty());
    // The first line feed is also the last character, so the message is exactly one line.
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1);
    EXPECT_EQ(result.standard_error.rfind("quadrantial: ", 0), 0U);
  }
}

TEST(Program, ReportsAResultThatCannotBeWritten) {
  program_runner::run_options options;
  // On Linux this device opens normally but fails every write with ENOSPC, so the error arises
  // only once the result is written.
  options.standard_output = "/dev/full";
  const process_result result = run({"4", "50", "5", "10"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "quadrantial: cannot write to standard output\n");
}

// The program is linked on its own (statically where it can be), the test
// with the shared libraries: both must print the same bits, the classic
// doubles below a grand total of 100000 and the accurate values above it.
TEST(Program, PrintsWhatTheCommandLineWritesInProcess) {
  std::mt19937_64 random(20261222U);
  for (int k = 0; k < 120; ++k) {
    // Each cell is at most a quarter of the limit, which keeps the grand total within it: 4 *
    // 24999 = 99996 stays below 100000.
    const std::int64_t limit = (k % 3 == 0) ? 2000 : (k % 3 == 1) ? 99999 : 400000;
    std::uniform_int_distribution<std::int64_t> count(0, limit / 4);
    std::vector<std::string> arguments(5);
    for (int cell = 0; cell < 4; ++cell) {
      arguments[static_cast<std::size_t>(cell)] = std::to_string(count(random));
    }
    // The limit cycles by 3 and this argument by 4, so every 12 rounds pair each limit with each
    // value once.
    arguments[4] = std::to_string(k % 4);
    std::vector<const char*> argv = {"quadrantial"};
    argv.reserve(1 + arguments.size());
    for (const std::string& argument : arguments) {
      // These pointers borrow from arguments, which must stay unchanged until the in-process call
      // returns.
      argv.push_back(argument.c_str());
    }
    const quadrantial::run_outcome expected =
        quadrantial::run_command_line(static_cast<int>(argv.size()), argv.data());
    const process_result result = run(arguments);
    EXPECT_EQ(result.standard_output, expected.standard_output) << argv[1] << ' ' << argv[2];
    EXPECT_EQ(result.exit_status, expected.exit_status);
  }
}

}  // namespace
