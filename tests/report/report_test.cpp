// quadrantial-report as a user runs it: its numbers are the batch program's.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// Runs the report program and the batch program as separate processes on the same table and
// options, and compares their printed numbers as text, so even a difference in the last digit
// fails. Further tests check the text report's labels, the messages for bad arguments and an
// alternative spelling of an option. KEYS follows the order of the first nine names in COLUMNS,
// which lets one index serve both; the two confidence limits come after them.
constexpr const char* KEYS[] = {"point",        "lower",      "upper",
                                "two_tail",     "mid_lower",  "mid_upper",
                                "mid_two_tail", "odds_ratio", "conditional_odds_ratio"};
constexpr const char* COLUMNS =
    "point,lower,upper,two_tail,mid_lower,mid_upper,mid_two_tail,odds_ratio,cond_odds_ratio,"
    "ci_low,ci_high";

// The "text" of the object that follows "key": in a JSON report.
std::string text_after(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": {");
  const std::size_t text = json.find("\"text\": \"", at);
  // A search from npos finds nothing, so a missing key ends here too. The marker returned differs
  // from any number and names the key in the failure message.
  if (at == std::string::npos || text == std::string::npos) {
    return "<missing " + key + ">";
  }
  // Nine is the length of the searched pattern, including the quote that opens the value.
  const std::size_t start = text + 9;
  return json.substr(start, json.find('"', start) - start);
}

// Gets the reference values: writes the table to the file input, runs the batch program on it with
// COLUMNS requested, and splits its output at white space.
std::vector<std::string> batch_columns(const std::vector<std::string>& table,
                                       const std::vector<std::string>& options,
                                       const std::string& input) {
  std::vector<std::string> arguments{"-r", COLUMNS};
  arguments.insert(arguments.end(), options.begin(), options.end());
  {
    // The stream is a temporary, destroyed at the end of this statement, so the line is flushed
    // and the file closed before the batch program opens it.
    std::ofstream(input) << table[0] << ' ' << table[1] << ' ' << table[2] << ' ' << table[3]
                         << '\n';
  }
  arguments.push_back(input);
  program_runner::run_options run_options;
  run_options.program = QUADRANTIAL_BATCH_PROGRAM;
  const program_runner::process_result batch = program_runner::run(arguments, run_options);
  std::istringstream line(batch.standard_output);
  std::vector<std::string> fields;
  for (std::string field; line >> field;) {
    fields.push_back(field);
  }
  // Drops the four fields that come before the requested columns, so that index 0 is the point
  // probability.
  return {fields.begin() + 4, fields.end()};
}

struct report_case {
  std::vector<std::string> table;
  std::vector<std::string> options;  // shared by both programs
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the case in a failure
// message, in place of a dump of the struct's bytes.
void PrintTo(const report_case& c, std::ostream* out) {
  for (const std::string& word : c.options) {
    *out << word << ' ';
  }
  *out << c.table[0] << ' ' << c.table[1] << ' ' << c.table[2] << ' ' << c.table[3];
}

class ReportAgreesWithBatch : public testing::TestWithParam<report_case> {};

// Both programs get the same options, so rounding, level and alternative agree and the strings can
// be compared directly. The report's status is asserted first, because a failed run would leave no
// JSON to search.
TEST_P(ReportAgreesWithBatch, EveryNumber) {
  const report_case& c = GetParam();
  std::vector<std::string> arguments{"--json"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  arguments.insert(arguments.end(), c.table.begin(), c.table.end());
  const program_runner::process_result report = program_runner::run(arguments);
  ASSERT_EQ(report.exit_status, 0) << report.standard_error;
  // A file of its own: CTest runs the cases in parallel.
  const std::string input = testing::TempDir() + "report_table_" +
                            std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "_" +
                            c.table[0] + c.table[1] + c.table[2] + c.table[3] + ".tsv";
  const std::vector<std::string> expected = batch_columns(c.table, c.options, input);
  // Guards the fixed indexes below, the highest of which is 10.
  ASSERT_EQ(expected.size(), 11U);
  for (std::size_t k = 0; k < std::size(KEYS); ++k) {
    EXPECT_EQ(text_after(report.standard_output, KEYS[k]), expected[k]) << KEYS[k];
  }
  EXPECT_EQ(text_after(report.standard_output, "low"), expected[9]);
  EXPECT_EQ(text_after(report.standard_output, "high"), expected[10]);
}

// The cases include extremes. For 0, 60000, 60000, 0 the point probability is 1 / C(120000,
// 60000), far below the range of a double. In 0, 0, 5, 9 the first row is empty, so only one table
// has these margins. The largest case has a grand total above 807 million.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReportAgreesWithBatch,
    testing::Values(report_case{{"3", "1", "1", "3"}, {}},
                    report_case{{"4", "50", "5", "10"}, {"--digits", "17"}},
                    report_case{{"0", "60000", "60000", "0"}, {}},
                    report_case{{"0", "0", "5", "9"}, {}},
                    report_case{{"1641686", "1511671", "36043601", "768033916"},
                                {"--level", "0.99", "--alternative", "less"}},
                    report_case{{"12", "5", "3", "20"}, {"--alternative", "greater"}}),
    [](const testing::TestParamInfo<report_case>& param) {
      // Names come from the index, since GoogleTest allows only letters, digits and underscores in
      // them.
      return "table" + std::to_string(param.index);
    });

// With margins of 4 the only table beyond a = 3 is a = 4, of probability 1 / C(8, 4) = 1 / 70, so
// the lower tail is 69 / 70 = 0.985714. The level 0.9 must appear as 90 percent, and the rows must
// carry their totals.
TEST(ReportText, LabelsTheTableAndTheChosenPValue) {
  const program_runner::process_result report =
      program_runner::run({"--alternative", "less", "--level", "0.9", "3", "1", "1", "3"});
  ASSERT_EQ(report.exit_status, 0);
  const std::string& text = report.standard_output;
  EXPECT_NE(text.find("live          3        1        4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("total         4        4        8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("p-value (less)"), std::string::npos) << text;
  EXPECT_NE(text.find("0.985714"), std::string::npos) << text;
  EXPECT_NE(text.find("90 percent confidence interval (less)"), std::string::npos) << text;
  EXPECT_NE(text.find("true odds ratio is less than 1"), std::string::npos) << text;
}

// The message is a part of the expected error text, so a case can quote just the words that
// identify its problem.
struct usage_case {
  std::vector<std::string> arguments;
  std::string message;
};

void PrintTo(const usage_case& c, std::ostream* out) {
  for (const std::string& word : c.arguments) {
    *out << '\'' << word << "' ";
  }
}

class ReportUsageError : public testing::TestWithParam<usage_case> {};

// Standard output must stay empty, so that a reader of the output never takes part of a report for
// a result; the explanation goes to standard error with status 2.
TEST_P(ReportUsageError, NamesTheProblemAndWritesNothing) {
  const program_runner::process_result report = program_runner::run(GetParam().arguments);
  EXPECT_EQ(report.exit_status, 2);
  EXPECT_EQ(report.standard_output, "");
  EXPECT_NE(report.standard_error.find(GetParam().message), std::string::npos)
      << report.standard_error;
}

// Several cases sit just outside a limit: 2147483648 is one more than the largest count, 18 one
// more than the 17 digits used above, and a level of exactly 1 is refused. -2 must be reported as
// a bad count and not as an unknown option, and +1 is refused for its sign. Options are tried both
// with a separate value and with an equals sign.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ReportUsageError,
    testing::Values(
        usage_case{{}, "four counts a b c d are needed"}, usage_case{{"1", "2", "3"}, "3 given"},
        usage_case{{"1", "2", "3", "4", "5"}, "more than four counts: '5'"},
        usage_case{{"1", "-2", "3", "4"}, "count b is not an integer from 0 to 2147483647: '-2'"},
        usage_case{{"1", "2", "1.5", "4"}, "count c is not an integer"},
        usage_case{{"1", "2", "3", "2147483648"}, "count d is not an integer"},
        usage_case{{"+1", "2", "3", "4"}, "count a is not an integer"},
        usage_case{{"--level", "1", "1", "2", "3", "4"},
                   "--level must be a number between 0 and 1"},
        usage_case{{"--level=nan", "1", "2", "3", "4"}, "--level must be"},
        usage_case{{"--alternative", "both", "1", "2", "3", "4"}, "two-sided, less or greater"},
        usage_case{{"--digits", "18", "1", "2", "3", "4"}, "--digits must be"},
        usage_case{{"1", "2", "3", "4", "--digits"}, "--digits needs a value"},
        usage_case{{"--jsn", "1", "2", "3", "4"}, "unknown option '--jsn'"}),
    [](const testing::TestParamInfo<usage_case>& param) {
      return "case" + std::to_string(param.index);
    });

// The underscore is accepted on input, but the report still prints the name with a hyphen.
TEST(ReportOldSpelling, TwoSidedWithAnUnderscoreIsAccepted) {
  const program_runner::process_result report =
      program_runner::run({"--alternative=two_sided", "3", "1", "1", "3"});
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_NE(report.standard_output.find("p-value (two-sided)"), std::string::npos);
}

}  // namespace
