// quadrantial-batch for the next step of an analysis: the P-value of the
// chosen alternative, columns by header name, the summary of bad records and
// adjusted P-values.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "scratch_file.hpp"
#include "stream_contract.hpp"

namespace {

using batch_test::process_result;
using batch_test::run_on_text;

// Four blank-separated records with no header line, so a test that passes --header puts "a b c d"
// in front. They pull the tails apart: 10 0 2 9 is the highest table of its family, so its lower
// value is 1; 0 5 5 0 is the lowest, so its upper value is 1; 7 7 7 7 is symmetric, with both
// tails equal.
const std::string TABLES = "1 2 3 4\n10 0 2 9\n0 5 5 0\n7 7 7 7\n";

// Runs the program twice, once for p_value under an alternative and once for the fixed column it
// should stand for, so no expected numbers are written here. With 17 digits, two different doubles
// cannot print alike.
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
    // For "less" this builds "lower,log10_lower", in the order of p_value,log10_p_value in the
    // other run.
    std::string columns = c.same_as;
    columns += ",log10_";
    columns += c.same_as;
    const process_result chosen = run_on_text({"--alternative", c.alternative, "--header",
                                               "--digits", "17", "-r", "p_value,log10_p_value"},
                                              "a b c d\n" + TABLES);
    const process_result named =
        run_on_text({"--header", "--digits", "17", "-r", columns}, "a b c d\n" + TABLES);
    ASSERT_EQ(chosen.exit_status, 0) << chosen.standard_error;
    // The header says p_value whatever the alternative, while the other run's header carries the
    // fixed names. So this header is checked literally, and both headers are cut off before the
    // values are compared.
    const std::string header = "a b c d\tp_value\tlog10_p_value\n";
    EXPECT_EQ(chosen.standard_output.substr(0, header.size()), header);
    EXPECT_EQ(chosen.standard_output.substr(header.size()),
              named.standard_output.substr(named.standard_output.find('\n') + 1))
        << c.alternative;
  }
}

// Neither run prints a header here, so the outputs must agree as a whole.
TEST(BatchPValue, ClassicShowsTheClassicValueOfTheAlternative) {
  const process_result chosen =
      run_on_text({"--classic", "--alternative", "greater", "-r", "p_value"}, TABLES);
  const process_result named = run_on_text({"--classic", "-r", "upper"}, TABLES);
  EXPECT_EQ(chosen.exit_status, 0);
  EXPECT_EQ(chosen.standard_output, named.standard_output);
}

}  // namespace

namespace {

// Counts by header name: each input's header chooses its fields; the
// values are those of the same counts by number.
TEST(BatchFieldNames, EachInputsHeaderChoosesItsFields) {
  // Both files hold the table 5 9 38 84, the second with its columns in the order d, c, x, b, a,
  // two names quoted and a comment line above the header. Field positions carried over from the
  // first file would read r1 as a count.
  const batch_test::scratch_file first("id,a,b,c,d\nr1,5,9,38,84\n");
  const batch_test::scratch_file second("# moved\n\"d\",\"c\",x,b,a\n84,38,r1,9,5\n");
  const process_result named = batch_test::run(
      {"-d", ",", "--header", "--fields=a,b,c,d", "-r", "two_tail", first.path(), second.path()});
  const process_result numbered =
      run_on_text({"-c", "2,3,4,5", "-d", ",", "-r", "two_tail"}, "r1,5,9,38,84\n");
  ASSERT_EQ(named.exit_status, 0) << named.standard_error;
  // The text from the last comma on is ",value" with its newline, which ends both data rows
  // expected below.
  const std::string value = numbered.standard_output.substr(numbered.standard_output.rfind(','));
  EXPECT_EQ(named.standard_output, "id,a,b,c,d,two_tail\nr1,5,9,38,84" + value +
                                       "# moved\n\"d\",\"c\",x,b,a,two_tail\n84,38,r1,9,5" + value);
  // Blank-separated, and numbers still work with --header.
  EXPECT_EQ(run_on_text({"--header", "-c", "b,a,c,d", "-r", "point"}, "a b c d\n1 2 3 4\n")
                .standard_output,
            run_on_text({"--header", "-c", "2,1,3,4", "-r", "point"}, "a b c d\n1 2 3 4\n")
                .standard_output);
}

// A name is looked up when its input's header is read, so an earlier input has already been
// written by the time a later one fails.
TEST(BatchFieldNames, AMissingOrRepeatedNameStopsBeforeItsInput) {
  struct name_case {
    std::string header;
    std::string message;
  };
  const batch_test::scratch_file good("a,b,c,d\n1,2,3,4\n");
  // In the last case the doubled quotes stand for literal ones: the field's name is d with quotes
  // around it, which does not match the plain d.
  for (const name_case& c :
       {name_case{"a,b,x,d", ":2: the header has no field named 'c' (see --fields)\n"},
        name_case{"a,b,c,d,a", ":2: the header has more than one field named 'a' (see --fields)\n"},
        name_case{"a,b,c,\"\"\"d\"\"\"",
                  ":2: the header has no field named 'd' (see --fields)\n"}}) {
    const batch_test::scratch_file bad("#\n" + c.header + "\n1,2,3,4\n");
    const process_result result =
        batch_test::run({"-d,", "--header", "-c", "a,b,c,d", good.path(), bad.path()});
    EXPECT_EQ(result.exit_status, 2) << c.header;
    EXPECT_EQ(result.standard_error, "quadrantial-batch: " + bad.path() + c.message);
    // Both files hold the row 1,2,3,4, so a result from the bad file would be a second match and
    // the first and last positions would differ.
    EXPECT_EQ(result.standard_output.find("1,2,3,4,"), result.standard_output.rfind("1,2,3,4,"))
        << "only the first input is written";
  }
  // Names without --header, an empty name and three names instead of four are wrong whatever the
  // input holds, so nothing is printed.
  for (const std::vector<std::string>& usage : {std::vector<std::string>{"-c", "a,b,c,d"},
                                                {"--header", "-c", "a,,c,d"},
                                                {"--header", "-c", "a,b,c"}}) {
    const process_result result = batch_test::run(usage);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
  }
}

}  // namespace

namespace {

// One summary line at the end when records were bad, a hint when the first
// bad record looks read with the wrong delimiter, and --quiet keeps only
// these.
TEST(BatchSummary, CountsTheBadRecordsAndHintsAtTheDelimiter) {
  // The summary is given without its leading program name; empty means no bad record, exit status
  // 0 and silence under --quiet.
  struct summary_case {
    std::vector<std::string> options;
    std::string text;
    std::string summary;
  };
  const std::string prefix = "quadrantial-batch: ";
  const std::vector<summary_case> cases = {
      {{}, "1 2 3 4\n", ""},
      {{},
       "1,2,3,4\n5,6,7,8\n",
       "2 of 2 records were bad, the first at (standard input):1\n" + prefix +
           "hint: the lines hold commas; for CSV give -d ,\n"},
      {{"-d", ","},
       "# tabs\n1\t2\t3\t4\n1 2 3 4\n",
       "2 of 2 records were bad, the first at (standard input):2\n" + prefix +
           "hint: the lines hold tabs; for TSV give -d '\\t'\n"},
      {{"-d", ","},
       "1;2;3;4\n",
       "1 of 1 record was bad, the first at (standard input):1\n" + prefix +
           "hint: the lines hold semicolons; give -d ';'\n"},
      {{"-d", ";"},
       "1;2;3;4\n1|2|3|4\n",
       "1 of 2 records was bad, the first at (standard input):2\n" + prefix +
           "hint: the lines hold vertical bars; give -d '|'\n"},
      // Bad counts, not a lack of fields: no hint.
      {{}, "1 2 3 4\n1 x,y 3 4\n", "1 of 2 records was bad, the first at (standard input):2\n"},
  };
  for (const summary_case& c : cases) {
    std::vector<std::string> quiet = c.options;
    quiet.emplace_back("--quiet");
    const process_result loud = run_on_text(c.options, c.text);
    const process_result result = run_on_text(quiet, c.text);
    const std::string expected = c.summary.empty() ? "" : prefix + c.summary;
    EXPECT_EQ(result.standard_error, expected) << c.text;
    EXPECT_EQ(result.standard_output, loud.standard_output) << c.text;
    EXPECT_EQ(result.exit_status, c.summary.empty() ? 0 : 1) << c.text;
    // Must stop the test on failure, as the subtraction below would wrap around if the output were
    // shorter than the summary.
    ASSERT_GE(loud.standard_error.size(), expected.size());
    EXPECT_EQ(loud.standard_error.substr(loud.standard_error.size() - expected.size()), expected);
    // Without --quiet there is more text than the summary exactly when a record was bad.
    EXPECT_EQ(loud.standard_error.size() > expected.size(), !c.summary.empty());
  }
}

}  // namespace

namespace {

// One adjustment over all inputs in input order: two inputs give what their
// concatenation gives, at any number of threads; a run that stops early
// writes nothing.
TEST(BatchAdjust, OneAdjustmentOverAllInputs) {
  // The bad record makes the exit status 1 without stopping the run. The table 10 0 2 9 appears in
  // both inputs, so equal P-values meet across the file boundary.
  const std::string first = "# first\n1 2 3 4\n10 0 2 9\nx 1 2 3\n";
  const std::string second = "0 5 5 0\n10 0 2 9\n";
  const batch_test::scratch_file one(first);
  const batch_test::scratch_file two(second);
  const std::vector<std::string> options{"--adjust", "holm,BH", "-r", "p_value,point"};
  const process_result together = run_on_text(options, first + second);
  ASSERT_EQ(together.exit_status, 1);
  for (const char* jobs : {"-j1", "-j4"}) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {jobs, one.path(), two.path()});
    EXPECT_EQ(batch_test::run(arguments).standard_output, together.standard_output) << jobs;
  }
  // The table 1 2 3 4 is the most probable of its family, with probability 105/210, so its
  // two-tailed value is 1 and its point value starts with "0.".
  const std::string expected_start = "# first\n1 2 3 4\t1\t0.";
  EXPECT_EQ(together.standard_output.substr(0, expected_start.size()), expected_start);
  // One NA for each of p_value, point and the two adjustments.
  EXPECT_NE(together.standard_output.find("x 1 2 3\tNA\tNA\tNA\tNA\n"), std::string::npos);
  // With no records, the header still gains the default columns, then the adjusted ones in the
  // order asked for.
  const process_result header = run_on_text({"--header", "--adjust", "by,bonferroni"}, "a b c d\n");
  EXPECT_EQ(header.standard_output,
            "a b c d\tpoint\tlower\tupper\ttwo_tail\tp_value_by\tp_value_bonferroni\n");
  // Two good records precede the bad one, but their adjusted values depend on all the records, so
  // they must not appear either.
  const process_result strict = run_on_text({"--strict", "--adjust", "bh"}, first);
  EXPECT_EQ(strict.exit_status, 1);
  EXPECT_EQ(strict.standard_output, "");
}

// The held output goes to the system's folder for temporary files; where
// there is none, the run stops before writing anything.
TEST(BatchAdjust, AMissingTemporaryFolderStopsTheRun) {
  const batch_test::scratch_file tables(TABLES);
  const char* const saved = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer is only
  // compared with null.
  const std::string kept = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", tables.path().c_str(), 1);  // a file, not a folder
  const process_result result = batch_test::run({"--adjust", "bh", tables.path()});
  // Restored before the checks, so later tests in this process see the old environment. A variable
  // that was unset is removed, since an empty one is not the same.
  if (saved != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "quadrantial-batch: cannot use the folder for temporary files (TMPDIR): " +
                std::string(std::strerror(ENOTDIR)) + "\n");
}

}  // namespace

namespace {

// Records that span lines, read in pieces of a few bytes that cut them, and
// their quotes, anywhere: as read whole, at any number of threads.
TEST(BatchQuotedLines, ARecordSpansLinesHoweverItsBytesArrive) {
  stream_contract::stream_case c;
  c.options.records.delimiter = ',';
  c.options.records.columns = {quadrantial::batch::result_column::two_tail};
  // Zero-based, unlike the messages: index 3, the count b, is reported as field 4.
  c.options.records.count_fields = {2, 3, 4, 5};
  c.options.header = true;
  c.texts = {
      "id,\"a\nb\",c,d,e,f\r\nr1,\"x\"\"\ny\",1,2,3,4\n# \"\n\"r2\r\n\",q,4,x,6,7\n"
      "\"r3\",q,\"1\",\"2\",3,4\n"};
  c.read_sizes = {1, 2, 3, 5, 7, 1, 1};
  c.ready = {true, false, true, true, false};
  const stream_contract::outcome whole = stream_contract::run(c, 1, false);
  const std::string value = ",1\n";  // the two-tailed P-value of 1 2 3 4
  // The result goes before the header's own line ending, which stays a carriage return and
  // newline.
  EXPECT_EQ(whole.output, "id,\"a\nb\",c,d,e,f,two_tail\r\nr1,\"x\"\"\ny\",1,2,3,4" + value +
                              "# \"\n\"r2\r\n\",q,4,x,6,7,NA\n\"r3\",q,\"1\",\"2\",3,4" + value);
  EXPECT_EQ(whole.messages.substr(0, whole.messages.find('\n')),
            "quadrantial-batch: input1:6: field 4 (b) is not a non-negative integer: 'x'");
  // Compares the whole outcome, so messages after the first, not spelled out above, must match
  // too.
  for (const unsigned jobs : {1U, 4U}) {
    EXPECT_EQ(stream_contract::run(c, jobs, true), whole) << jobs;
  }
}

}  // namespace
