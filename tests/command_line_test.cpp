/*
 * Checks the program from its arguments to its output, then two of the parts behind it. Argument
 * lists go through run, and the run_outcome that comes back is compared on standard output, exit
 * status and standard error together, so a value on the wrong stream fails too. The screen that
 * wrong argument counts must print is the same usage_screen() whose text is checked separately.
 * The integer reading that cells and selectors depend on is tested directly through read_integer,
 * including its limits.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "command_line.hpp"
#include "fuzz/fuzz_contract.hpp"
#include "usage.hpp"

namespace quadrantial {
namespace {

using fuzz_contract::run;

// The arguments leave out the program name, so four cells and an optional selector make four or
// five strings.
struct printed_case {
  std::vector<std::string> arguments;
  std::string printed;
};

TEST(CommandLine, PrintsTheKnownValues) {
  // The table 3 1 1 3 can be checked by hand: its point value is C(4,3) C(4,1) / C(8,4) = 16/70 =
  // 0.228571. Selector 1 adds the tables with a smaller a, giving 69/70; selector 2 adds the one
  // with a larger a, giving 17/70; selector 3 gives 34/70. For 4 50 5 10 the selectors 1 and 3
  // print the same text, so the row with 2.9 is the one that shows a fraction being cut off.
  const std::vector<printed_case> cases = {
      {{"4", "50", "5", "10"}, "0.0167578"},
      {{"4", "50", "5", "10", "1"}, "0.0191171"},
      {{"4", "50", "5", "10", "2"}, "0.997641"},
      {{"4", "50", "5", "10", "3"}, "0.0191171"},
      {{"3", "1", "1", "3"}, "0.228571"},
      {{"3", "1", "1", "3", "1"}, "0.985714"},
      {{"3", "1", "1", "3", "2"}, "0.242857"},
      {{"3", "1", "1", "3", "3"}, "0.485714"},
      {{"0", "5", "5", "0"}, "0.00396825"},
      {{"0", "5", "5", "0", "1"}, "0.00396825"},
      {{"0", "5", "5", "0", "2"}, "1"},
      {{"0", "5", "5", "0", "3"}, "0.00793651"},
      {{"10", "2", "3", "15"}, "0.0004497"},
      {{"10", "2", "3", "15", "1"}, "0.999985"},
      {{"10", "2", "3", "15", "2"}, "0.000465181"},
      {{"10", "2", "3", "15", "3"}, "0.000536724"},
      {{"0", "0", "0", "0"}, "1"},
      {{"0", "0", "0", "0", "1"}, "1"},
      {{"0", "0", "0", "0", "2"}, "1"},
      {{"0", "0", "0", "0", "3"}, "1"},
      {{"0", "100", "100", "0", "3"}, "2.20876e-059"},
      {{"99999", "0", "0", "0"}, "1"},
      // Beyond a grand total of 99999: the accurate value, correctly rounded.
      {{"14500", "20000", "30000", "40000", "3"}, "0.0110551"},
      {{"18000", "80000", "20000", "90000", "3"}, "0.275148"},
      {{"50000", "50000", "0", "0"}, "1"},
      {{"0", "60000", "60000", "0"}, "1.09187e-36121"},
      {{"0", "60000", "60000", "0", "3"}, "2.18374e-36121"},
      // Selectors other than 1 and 2 give the two-tailed value, however written.
      {{"4", "50", "5", "10", "0"}, "0.0191171"},
      {{"4", "50", "5", "10", "x"}, "0.0191171"},
      {{"4", "50", "5", "10", "-1"}, "0.0191171"},
      {{"4", "50", "5", "10", "99999999999999999999"}, "0.0191171"},
      {{"4", "50", "5", "10", "1.9"}, "0.0191171"},
      {{"4", "50", "5", "10", "2.9"}, "0.997641"},
      // Cells are read as atoi reads them.
      {{"4", "50", " 5", "10abc"}, "0.0167578"},
      {{"+4", "50", "5.7", "10"}, "0.0167578"},
      {{"x", "x", "x", "x"}, "1"},
  };
  for (const printed_case& c : cases) {
    const run_outcome outcome = run(c.arguments);
    // Names the failing row, since the expectations let the loop go on after a mismatch.
    std::string call;
    for (const std::string& argument : c.arguments) {
      call += " '" + argument + "'";
    }
    EXPECT_EQ(outcome.standard_output, c.printed) << call;
    EXPECT_EQ(outcome.exit_status, 0) << call;
    EXPECT_EQ(outcome.standard_error, "") << call;
  }
}

TEST(CommandLine, RejectsNegativeCounts) {
  // The message carries the count as read, not as typed: -99999999999 is reported as -2147483648
  // because reading saturates. A selector after the cells does not change the outcome.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-1", "2", "3", "4"}, "quadrantial: count a is -1; counts cannot be negative\n"},
      {{"1", "2", "3", "-4", "3"}, "quadrantial: count d is -4; counts cannot be negative\n"},
      {{"0", "-99999999999", "0", "0"},
       "quadrantial: count b is -2147483648; counts cannot be negative\n"},
  };
  for (const auto& [arguments, message] : cases) {
    const run_outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exit_status, 1) << arguments[0];
    EXPECT_EQ(outcome.standard_output, "") << arguments[0];
    EXPECT_EQ(outcome.standard_error, message);
  }
}

TEST(CommandLine, WrongArgumentCountsShowTheUsageScreen) {
  // Every count from none to seven except the accepted four and five. The last list starts with -1
  // and still expects the usage screen with status 0, so the number of arguments is decided before
  // any cell is judged.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"4"},
                                             {"4", "50"},
                                             {"4", "50", "5"},
                                             {"4", "50", "5", "10", "3", "1"},
                                             {"-1", "2", "3", "4", "5", "6", "7"}}) {
    const run_outcome outcome = run(arguments);
    EXPECT_EQ(outcome.standard_output, usage_screen()) << arguments.size() << " arguments";
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
  }
}

TEST(UsageScreen, IsTheSeventeenPiecesAroundOneParagraph) {
  const std::string_view screen = usage_screen();
  const std::string head =
      " =========================================\n"
      "   Calculate fisher's exact test\n"
      " =========================================\n\n";
  const std::string tail =
      " f(a, b, c, d)\n"
      " a : the number of live objects in group A\n"
      " b : the number of live objects in group B\n"
      " c : the number of dead objects in group A\n"
      " d : the number of dead objects in group B\n\n"
      "\tA\tB\tTotal\n"
      "live\ta\tb\ta+b\n"
      "dead\tc\td\tc+d\n"
      "Total\ta+c\tb+d\ta+b+c+d\n\n"
      " Usage 1. quadrantial.exe 4 50 5 10          ==> point probability ( t = a )\n"
      " Usage 2. quadrantial.exe 4 50 5 10 1        ==> P-value ( t <= a )\n"
      " Usage 3. quadrantial.exe 4 50 5 10 2        ==> P-value ( t >= a )\n"
      " Usage 4. quadrantial.exe 4 50 5 10 3        ==> two-tail P-value ( general )\n";
  // Must stop the test on failure: with a shorter screen the subtraction below could wrap around
  // and substr would throw.
  ASSERT_EQ(screen.size(), head.size() + 636 + tail.size());
  EXPECT_EQ(screen.substr(0, head.size()), head);
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
  const std::string_view paragraph = screen.substr(head.size(), 636);
  // The first newline is also the last of the 636 characters, so the paragraph is a single
  // unwrapped line.
  EXPECT_EQ(paragraph.find('\n'), 635U);
  EXPECT_EQ(paragraph.find('\t'), std::string_view::npos);
  EXPECT_EQ(paragraph.substr(0, 20), "Fisher's exact test ");
}

TEST(ReadInteger, FollowsAtoiAndSaturates) {
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is not a digit, so "- 5" and "+-5" give 0. Values out of range are pinned to the nearest
  // limit, where atoi itself leaves the result undefined; both limits are tried exactly and one
  // step beyond.
  const std::vector<std::pair<const char*, std::int32_t>> cases = {
      {"12abc", 12},
      {" 7", 7},
      {"1.9", 1},
      {"x", 0},
      {"", 0},
      {"+5", 5},
      {"-0", 0},
      {" \t\n\v\f\r-12", -12},
      {"- 5", 0},
      {"+-5", 0},
      {"007", 7},
      {"2147483647", max},
      {"2147483648", max},
      {"99999999999999999999999999", max},
      {"-2147483648", min},
      {"-2147483649", min},
      {"-99999999999999999999999999", min},
  };
  for (const auto& [text, value] : cases) {
    // The quotes keep empty and blank texts visible in a failure message.
    EXPECT_EQ(read_integer(text), value) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quadrantial
