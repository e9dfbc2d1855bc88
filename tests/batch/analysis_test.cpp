// quadrantial-batch for the next step of an analysis: the P-value of the
// chosen alternative, columns by header name, the summary of bad records and
// adjusted P-values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "scratch_file.hpp"

namespace {

using batch_test::process_result;
using batch_test::run_on_text;

const std::string TABLES = "1 2 3 4\n10 0 2 9\n0 5 5 0\n7 7 7 7\n";

TEST(BatchPValue, FollowsTheAlternative) {
  struct alternative_case {
    const char* alternative;
    const char* same_as;
  };
  for (const alternative_case c : {alternative_case{"two-sided", "two_tail"},
                                   {"two_sided", "two_tail"},
                                   {"two.sided", "two_tail"},
                                   {"less", "lower"},
                                   {"greater", "upper"}}) {
    const std::string same_as = c.same_as;
    const process_result chosen = run_on_text({"--alternative", c.alternative, "--header",
                                               "--digits", "17", "-r", "p_value,log10_p_value"},
                                              "a b c d\n" + TABLES);
    const process_result named = run_on_text(
        {"--header", "--digits", "17", "-r", same_as + ",log10_" + same_as}, "a b c d\n" + TABLES);
    ASSERT_EQ(chosen.exit_status, 0) << chosen.standard_error;
    const std::string header = "a b c d\tp_value\tlog10_p_value\n";
    EXPECT_EQ(chosen.standard_output.substr(0, header.size()), header);
    EXPECT_EQ(chosen.standard_output.substr(header.size()),
              named.standard_output.substr(named.standard_output.find('\n') + 1))
        << c.alternative;
  }
}

TEST(BatchPValue, ClassicShowsTheClassicValueOfTheAlternative) {
  const process_result chosen =
      run_on_text({"--classic", "--alternative", "greater", "-r", "p_value"}, TABLES);
  const process_result named = run_on_text({"--classic", "-r", "upper"}, TABLES);
  EXPECT_EQ(chosen.exit_status, 0);
  EXPECT_EQ(chosen.standard_output, named.standard_output);
}

}  // namespace
