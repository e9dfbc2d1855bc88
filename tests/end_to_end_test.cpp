// The installed program as a user runs it: a separate process, its real
// streams and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "usage.hpp"

namespace {

using program_runner::process_result;
using program_runner::run;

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
    ASSERT_FALSE(result.standard_error.empty());
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1);
    EXPECT_EQ(result.standard_error.rfind("quadrantial: ", 0), 0U);
  }
}

TEST(Program, ReportsAResultThatCannotBeWritten) {
  program_runner::run_options options;
  options.standard_output = "/dev/full";
  const process_result result = run({"4", "50", "5", "10"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "quadrantial: cannot write to standard output\n");
}

}  // namespace
