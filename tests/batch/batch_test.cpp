// quadrantial-batch end to end: the real program on fixture files and on
// generated inputs, its rows, messages and exit status.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>

#include "batch_contract.hpp"
#include "program_runner.hpp"
#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
#include "result_columns.hpp"
#include "scratch_file.hpp"

namespace {

using batch_test::process_result;
using batch_test::read_file;
using batch_test::run;
using batch_test::run_on_text;
using batch_test::run_options;
using batch_test::scratch_file;

// The directory serves three uses: the working directory of fixture runs, the prefix under which
// expected outputs are read, and the set of texts the contract test walks through.
const std::string FIXTURES = QUADRANTIAL_BATCH_FIXTURES;

// Running inside the fixture directory lets arguments be bare file names, so that messages read
// "bad.tsv:1" wherever the tree is checked out. Standard input defaults to /dev/null, so a program
// that reads it meets the end of input at once instead of waiting.
process_result run_in_fixtures(const std::vector<std::string>& arguments,
                               const std::string& standard_input = "/dev/null") {
  run_options options;
  options.directory = FIXTURES;
  options.standard_input = standard_input;
  return run(arguments, options);
}

// Empty parts between two separators are kept, but a separator at the very end adds no empty last
// part: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no parts. The number of parts of
// an output split at line feeds is therefore its number of lines.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) {
    parts.push_back(part);
  }
  return parts;
}

struct fixture_case {
  std::vector<std::string> arguments;
  std::string expected_output;  // a fixture file, or "" for no output
  std::string expected_error;
  int expected_status;
};

// Output, messages and exit status are compared whole for each command line, so a change of
// wording or of the order of messages fails here too. The cases also mix spellings of one option:
// -d takes a backslash and a t as well as a real tab, and --fields stands for -c.
TEST(BatchFixtures, GiveTheirRowsMessagesAndStatus) {
  const std::string bad_messages =
      "quadrantial-batch: bad.tsv:1: field 2 (a) is not a non-negative integer: '1.5'\n"
      "quadrantial-batch: bad.tsv:2: field 2 (a) is not a non-negative integer: '12abc'\n"
      "quadrantial-batch: bad.tsv:3: field 2 (a) is negative: '-3'\n"
      "quadrantial-batch: bad.tsv:4: field 2 (a) is empty\n"
      "quadrantial-batch: bad.tsv:5: field 2 (a) exceeds 2147483647: '2147483648'\n"
      "quadrantial-batch: bad.tsv:6: field 5 (d) is missing: the line has 4 fields\n"
      "quadrantial-batch: bad.tsv:7: field 2 (a) is not a non-negative integer: '+3'\n"
      "quadrantial-batch: 7 of 8 records were bad, the first at bad.tsv:1\n";
  const std::string empty_g2 = "quadrantial-batch: screen.csv:4: field 2 (a) is empty\n";
  const std::string summary_g2 =
      "quadrantial-batch: 1 of 4 records was bad, the first at screen.csv:4\n";
  const std::vector<fixture_case> cases = {
      // Ids and extra fields, runs of tabs and spaces, comments and an empty line.
      {{"--classic", "--header", "-c", "2,3,4,5", "ids.tsv"}, "ids.out", "", 0},
      // CSV with a comment before the header, empty fields around the counts.
      {{"--classic", "-d", ",", "--header", "-c", "2,3,4,5", "-r", "two_tail,point", "screen.csv"},
       "screen.out",
       empty_g2 + summary_g2,
       1},
      {{"--classic", "--strict", "-d,", "--header", "-c2,3,4,5", "-r", "two_tail,point",
        "screen.csv"},
       "screen.strict.out",
       empty_g2 + "quadrantial-batch: 1 of 2 records was bad, the first at screen.csv:4\n",
       1},
      // Every kind of bad record, in a TSV whose empty fields count.
      {{"--classic", "-d", "\\t", "--fields=2,3,4,5", "bad.tsv"}, "bad.out", bad_messages, 1},
      {{"--classic", "--strict", "-d", "\t", "-c", "2,3,4,5", "bad.tsv"},
       "",
       "quadrantial-batch: bad.tsv:1: field 2 (a) is not a non-negative integer: '1.5'\n"
       "quadrantial-batch: 1 of 1 record was bad, the first at bad.tsv:1\n",
       1},
  };
  for (const fixture_case& c : cases) {
    const process_result result = run_in_fixtures(c.arguments);
    const std::string context = testing::PrintToString(c.arguments);
    // An empty name must not reach read_file: the path would then be the fixture directory itself.
    const std::string expected =
        c.expected_output.empty() ? "" : read_file(FIXTURES + "/" + c.expected_output);
    EXPECT_EQ(result.standard_output, expected) << context;
    EXPECT_EQ(result.standard_error, c.expected_error) << context;
    EXPECT_EQ(result.exit_status, c.expected_status) << context;
  }
}

TEST(BatchInput, SeveralFilesAndStandardInputRunAsOneAfterAnother) {
  const std::vector<std::string> options{"--classic", "--header", "-c", "2,3,4,5"};
  std::string expected_output;
  std::string expected_error;
  for (const std::string name : {"ids.tsv", "bad.tsv", "screen.csv"}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(name);
    const process_result one = run_in_fixtures(arguments);
    expected_output += one.standard_output;
    // Each run's summary and hint are left out: the whole run has one.
    std::string error;
    // Splitting drops the line feeds, so each kept message gets its own back.
    for (const std::string& message : split(one.standard_error, '\n')) {
      if (message.find(" bad, the first at ") == std::string::npos &&
          message.find(": hint: ") == std::string::npos) {
        error += message + "\n";
      }
    }
    if (name == std::string("bad.tsv")) {
      // The second input is read as standard input.
      for (std::size_t at; (at = error.find("bad.tsv")) != std::string::npos;) {
        // The 7 is the length of "bad.tsv". The search starts from the front each time and still
        // ends, since the replacement does not contain the name it replaces.
        error.replace(at, 7, "(standard input)");
      }
    }
    expected_error += error;
  }
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"ids.tsv", "-", "screen.csv"});
  // The "-" among the arguments takes its place in the order of inputs, so the rows of bad.tsv
  // have to appear between those of the two named files.
  const process_result all = run_in_fixtures(arguments, FIXTURES + "/bad.tsv");
  EXPECT_EQ(all.standard_output, expected_output);
  EXPECT_EQ(all.standard_error,
            expected_error +
                "quadrantial-batch: 10 of 15 records were bad, the first at (standard input):2\n");
  EXPECT_EQ(all.exit_status, 1);
  // The comparison above would also pass if every run left its header bare, so one header line is
  // checked for the names of the columns added to it.
  EXPECT_NE(all.standard_output.find("id\ta\tb\tc\td\tnote\tpoint\tlower\tupper\ttwo_tail\n"),
            std::string::npos);
}

TEST(BatchInput, LineEndsAreKeptAndAMissingFinalOneIsAdded) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"4 50 5 10", "4 50 5 10\t0.0191171\n"},
      {"# only a comment", "# only a comment\n"},
      {"4 50 5 10\r\n# note\r\n\r\n1 2 x 4\r\n3 1 1 3\r",
       "4 50 5 10\t0.0191171\r\n# note\r\n\r\n1 2 x 4\tNA\r\n3 1 1 3\t0.485714\r\n"},
      {"\n\n", "\n\n"},
      {"\357\273\2774 50 5 10\n", "4 50 5 10\t0.0191171\n"},  // after a byte-order mark
  };
  for (const auto& [input, output] : cases) {
    const process_result result = run_on_text({"--classic", "-r", "two_tail"}, input);
    EXPECT_EQ(result.standard_output, output) << input;
    // An 'x' occurs in just one of the inputs, the one with a bad field, so its presence decides
    // the expected status and messages. A new case containing an 'x' would be held to those same
    // messages.
    const bool bad = input.find('x') != std::string::npos;
    EXPECT_EQ(result.exit_status, bad ? 1 : 0) << input;
    EXPECT_EQ(result.standard_error,
              bad ? "quadrantial-batch: (standard input):4: field 3 (c) is not a non-negative "
                    "integer: 'x'\n"
                    "quadrantial-batch: 1 of 3 records was bad, the first at (standard input):4\n"
                  : "")
        << input;
  }
  // With no line to extend, --header does not make up a header of its own.
  EXPECT_EQ(run_on_text({"--header"}, "").standard_output, "");
}

// Tables of every size: small ones, ones beyond the classic range, and counts
// up to 2^31 - 1.
std::vector<std::array<std::int32_t, 4>> sample_tables(std::size_t count, std::uint64_t seed) {
  // The standard fixes the sequence of this generator for a given seed, and the cells are taken by
  // remainder rather than through a distribution, whose results differ between libraries. The same
  // seed thus gives the same tables everywhere.
  std::mt19937_64 random(seed);
  std::vector<std::array<std::int32_t, 4>> tables;
  for (std::size_t i = 0; i < count; ++i) {
    // The five limits on the grand total take turns, so any five tables in a row cover every size.
    const std::int64_t limit =
        std::array<std::int64_t, 5>{10, 100, 1000, 200000, 2147483647}[i % 5];
    std::array<std::int32_t, 4> t{};
    for (std::int32_t& cell : t) {
      // Each cell is at most a quarter of the limit, which keeps the sum of four within it. For
      // limit 10 the cells are 0 to 2 and the total at most 8; for 2147483647 they reach 536870911
      // and the total 2147483644, which still fits in 32 bits.
      cell = static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(limit / 4 + 1));
    }
    tables.push_back(t);
  }
  return tables;
}

// Cells are separated by spaces while the results are appended with tabs. Splitting an output row
// at tabs therefore leaves the whole input line in field 0 and the first result in field 1, which
// the tests below count on.
std::string as_lines(const std::vector<std::array<std::int32_t, 4>>& tables) {
  std::string text;
  for (const auto& t : tables) {
    text += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + " " +
            std::to_string(t[3]) + "\n";
  }
  return text;
}

// The names keep the order of all_columns(), so column k of that list is field k + 1 of a row.
std::string all_column_names() {
  std::string list;
  for (const quadrantial::batch::result_column column : quadrantial::batch::all_columns()) {
    list += (list.empty() ? "" : ",") + std::string(quadrantial::batch::column_name(column));
  }
  return list;
}

// The whole text has to be a number: anything left over, or a value outside the double range,
// fails the test. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value, so the caller still gets a number and goes on.
double parsed(const std::string& text) {
  if (text == "inf" || text == "-inf") {
    return (text[0] == '-' ? -1 : 1) * std::numeric_limits<double>::infinity();
  }
  if (text == "nan") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << text;
  return value;
}

// log10 of a printed probability, which may lie far below the double range:
// that of its mantissa plus its exponent.
double log10_of_printed(const std::string& text) {
  // For "2.5e-400", which no double can hold, the result is log10(2.5) - 400, about -399.602. Text
  // without an exponent is parsed directly, and a printed 0 gives minus infinity.
  const std::size_t e = text.find('e');
  if (e == std::string::npos) {
    return std::log10(parsed(text));
  }
  return std::log10(parsed(text.substr(0, e))) + parsed(text.substr(e + 1));
}

// NaN compares unequal to itself, so two of them are matched explicitly. Everything else needs
// exact equality, without a tolerance.
bool same_double(double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; }

// The program's rows are checked against direct calls of the library on the same tables. Columns
// fall into three groups, each with its own check: probabilities are compared as text, their
// logarithms within a tolerance, and the remaining statistics as exact doubles.
TEST(BatchValues, EqualTheEngineOnASeededSample) {
  using quadrantial::batch::result_column;
  // Counts up to 2^31 - 1 for the P-values; the statistics columns on grand
  // totals up to about 200000, where the interval's search stays quick.
  auto tables = sample_tables(400, 20261222);
  // Tables drawn for the first four limits have totals of at most 200000 and all stay; the bound
  // removes large ones of the fifth. Starting the sum from a 64-bit value makes every addition
  // 64-bit.
  std::erase_if(tables,
                [](const auto& t) { return std::int64_t{t[0]} + t[1] + t[2] + t[3] > 1000000; });
  const std::string columns = all_column_names();
  // Seventeen significant digits identify a double exactly, so the statistics are compared by
  // value only in that round. The round with 6 digits checks the number of fields, the
  // probabilities and their logarithms.
  for (const int digits : {6, 17}) {
    const process_result result =
        run_on_text({"-r", columns, "--digits", std::to_string(digits)}, as_lines(tables));
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::vector<std::string> rows = split(result.standard_output, '\n');
    ASSERT_EQ(rows.size(), tables.size());
    // The command line gives no level, so the 0.95 here has to equal the program's default for the
    // interval columns to agree.
    const quadrantial::fisher_request request =
        quadrantial::batch::request_for(quadrantial::batch::all_columns(), 0.95, {});
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const auto& [a, b, c, d] = tables[i];
      quadrantial::fisher_result expected;
      ASSERT_TRUE(quadrantial::fisher_test(a, b, c, d, request, expected));
      const std::vector<std::string> fields = split(rows[i], '\t');
      ASSERT_EQ(fields.size(), 1 + quadrantial::batch::all_columns().size()) << rows[i];
      for (std::size_t k = 0; k < quadrantial::batch::all_columns().size(); ++k) {
        const result_column column = quadrantial::batch::all_columns()[k];
        const std::string& shown = fields[k + 1];
        const std::string context =
            rows[i] + " column " + std::string(quadrantial::batch::column_name(column));
        // A column that shows a P-value without being a probability column holds its logarithm;
        // one with no kind at all is a statistic.
        const std::optional<quadrantial::p_value_kind> kind =
            quadrantial::batch::shown_p_value(column);
        if (kind && quadrantial::batch::is_probability_column(column)) {
          char buffer[quadrantial::FORMATTED_SIZE];
          // The string is built from the length that write_p_value returns, so the check does not
          // depend on a terminating zero in the buffer.
          EXPECT_EQ(shown, std::string(buffer,
                                       quadrantial::write_p_value(expected, *kind, digits, buffer)))
              << context;
          continue;
        }
        double value = 0;
        if (kind) {
          // log10 of the P-value, rounded from the double log10.
          value = log10_of_printed(fields[1 + static_cast<std::size_t>(*kind)]);
          const double printed = parsed(shown);
          // A probability printed as 0 has an infinite logarithm, for which a distance means
          // nothing, and one printed as 1 gives 0; both are passed over.
          if (std::isfinite(value) && value != 0) {
            // Both columns are rounded: the log10 to digits, and the
            // probability it is checked against to digits, which moves its
            // log10 by up to 0.5e(1 - digits) / ln 10.
            const double step = std::pow(10.0, 1 - digits);
            // With 6 digits the step is 1e-5, so a logarithm of -3 may be off by 3e-5 + 0.25e-5,
            // about 3.25e-5. The 0.25 rounds up 0.5 / ln 10, about 0.217. With 17 digits the step
            // is 1e-16 and the constant 1e-11 dominates, leaving room for errors of double
            // arithmetic.
            const double tolerance = std::fabs(value) * step + 0.25 * step + 1e-11;
            EXPECT_NEAR(printed, value, tolerance) << context;
          }
          continue;
        }
        switch (column) {
          case result_column::odds_ratio:
            value = expected.odds_ratio;
            break;
          case result_column::conditional_odds_ratio:
            value = expected.conditional_odds_ratio;
            break;
          case result_column::ci_low:
            value = expected.ci_low;
            break;
          // Whatever statistic has no case of its own is compared with ci_high, so a new
          // statistics column needs a case above.
          default:
            value = expected.ci_high;
        }
        if (digits == 17) {
          EXPECT_TRUE(same_double(parsed(shown), value)) << context;
        }
      }
    }
  }
}

// No table is dropped here, because only P-value columns are asked for and the interval search is
// not involved. The order of kinds in the inner loop has to follow the -r list, and the 6 digits
// are what the program uses when --digits is absent.
TEST(BatchValues, PValuesOfTheLargestCountsEqualTheEngine) {
  const auto tables = sample_tables(100, 31);
  const process_result result =
      run_on_text({"-r", "point,lower,upper,two_tail,mid_two_tail"}, as_lines(tables));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  std::string expected;
  for (const auto& [a, b, c, d] : tables) {
    quadrantial::fisher_request request;
    // The last column is a mid P-value, so the request has to ask for those as well.
    request.mid_p_values = true;
    quadrantial::fisher_result p;
    ASSERT_TRUE(quadrantial::fisher_test(a, b, c, d, request, p));
    expected += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                std::to_string(d);
    for (const auto kind : {quadrantial::p_value_kind::point, quadrantial::p_value_kind::lower,
                            quadrantial::p_value_kind::upper, quadrantial::p_value_kind::two_tail,
                            quadrantial::p_value_kind::mid_two_tail}) {
      char buffer[quadrantial::FORMATTED_SIZE];
      expected += "\t" + std::string(buffer, quadrantial::write_p_value(p, kind, 6, buffer));
    }
    expected += "\n";
  }
  EXPECT_EQ(result.standard_output, expected);
}

TEST(BatchValues, ClassicIsWhatTheFourArgumentProgramPrints) {
  auto tables = sample_tables(50, 7);
  // The classic doubles up to a grand total of 99999, the accurate values
  // beyond.
  tables.push_back({99999, 0, 0, 0});
  // This total of 200000 lies beyond the classic range, while the table before it sits on the
  // range's last value. The two after it cover an empty table and one with an empty diagonal.
  tables.push_back({60000, 40000, 30000, 70000});
  tables.push_back({0, 0, 0, 0});
  tables.push_back({0, 100, 100, 0});
  const process_result result = run_on_text({"--classic"}, as_lines(tables));
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::vector<std::string> rows = split(result.standard_output, '\n');
  ASSERT_EQ(rows.size(), tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::vector<std::string> fields = split(rows[i], '\t');
    ASSERT_EQ(fields.size(), 5U) << rows[i];
    std::vector<std::string> arguments;
    for (const std::int32_t cell : tables[i]) {
      arguments.push_back(std::to_string(cell));
    }
    // Mode 0 leaves out the fifth argument and modes 1 to 3 pass it; the results line up with the
    // default columns point, lower, upper and two_tail. The program's entire output is compared
    // with one field, so it must print the value without a line end.
    for (std::size_t mode = 0; mode < 4; ++mode) {
      run_options options;
      options.program = QUADRANTIAL_PROGRAM;
      std::vector<std::string> with_mode = arguments;
      if (mode > 0) {
        with_mode.push_back(std::to_string(mode));
      }
      EXPECT_EQ(fields[1 + mode], run(with_mode, options).standard_output) << rows[i] << mode;
    }
  }
}

// A row is written whole however many columns it has: each of 200 columns
// at 17 digits is what the column alone writes. The conditional odds ratio
// answers to both its names and keeps its short one in the header.
TEST(BatchValues, ARowOfAnyNumberOfColumnsIsWrittenWhole) {
  const std::string tables = "4 50 5 10\n0 60000 60000 0\n";
  const std::vector<quadrantial::batch::result_column>& columns = quadrantial::batch::all_columns();
  std::string many;
  // The names repeat in a cycle, so wide column k shows the same value as column k %
  // columns.size() of the narrow run, the relation the inner loop below checks.
  for (std::size_t k = 0; k < 200; ++k) {
    const std::string name(quadrantial::batch::column_name(columns[k % columns.size()]));
    many += (many.empty() ? "" : ",") + name;
  }
  const process_result alone = run_on_text({"--digits", "17", "-r", all_column_names()}, tables);
  const process_result wide = run_on_text({"--digits", "17", "-r", many}, tables);
  ASSERT_EQ(alone.exit_status, 0) << alone.standard_error;
  ASSERT_EQ(wide.exit_status, 0) << wide.standard_error;
  const std::vector<std::string> alone_rows = split(alone.standard_output, '\n');
  const std::vector<std::string> wide_rows = split(wide.standard_output, '\n');
  ASSERT_EQ(wide_rows.size(), 2U);
  for (std::size_t i = 0; i < wide_rows.size(); ++i) {
    const std::vector<std::string> alone_fields = split(alone_rows[i], '\t');
    const std::vector<std::string> wide_fields = split(wide_rows[i], '\t');
    ASSERT_EQ(wide_fields.size(), 1 + 200U) << wide_rows[i];
    for (std::size_t k = 0; k < 200; ++k) {
      EXPECT_EQ(wide_fields[1 + k], alone_fields[1 + k % columns.size()]) << i << " column " << k;
    }
  }
  const process_result aliased = run_on_text(
      {"--header", "-r", "cond_odds_ratio,conditional_odds_ratio"}, "a b c d\n4 50 5 10\n");
  EXPECT_EQ(aliased.standard_output,
            "a b c d\tcond_odds_ratio\tcond_odds_ratio\n4 50 5 10\t0.166008\t0.166008\n");
}

// One thread and eight read the same file and must agree byte for byte in rows and messages. About
// one row in a hundred gets an "x" in a count field, so that messages from different chunks have
// to come out in input order too.
TEST(BatchThreads, ManyThreadsWriteWhatOneWritesInInputOrder) {
  std::string input;
  std::mt19937_64 random(99);
  for (int i = 0; i < 100000; ++i) {
    input += "id" + std::to_string(i) + "\t";
    if (random() % 100 == 0) {
      input += "1\tx\t3\t4\n";
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      input += std::to_string(random() % 30) + (k < 3 ? "\t" : "\n");
    }
  }
  const scratch_file file(input);
  const std::vector<std::string> common{"-c", "2,3,4,5", "-r", "two_tail,odds_ratio", file.path()};
  std::vector<std::string> one{"-j", "1"};
  std::vector<std::string> many{"-j", "8"};
  one.insert(one.end(), common.begin(), common.end());
  many.insert(many.end(), common.begin(), common.end());
  const process_result sequential = run(one);
  const process_result parallel = run(many);
  EXPECT_EQ(sequential.exit_status, 1);
  EXPECT_EQ(std::count(sequential.standard_output.begin(), sequential.standard_output.end(), '\n'),
            100000);
  // Chunks are cut at line feeds: every row starts with its own line.
  const std::vector<std::string> lines_in = split(input, '\n');
  const std::vector<std::string> rows = split(sequential.standard_output, '\n');
  ASSERT_EQ(rows.size(), lines_in.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Searching backwards from position 0 can match only there, which makes this a test of the
    // beginning of the row. The tab after the line rules out a row whose input was merely cut
    // short, and the ASSERT stops at the first of what could be 100000 failures.
    ASSERT_EQ(rows[i].rfind(lines_in[i] + "\t", 0), 0U) << i;
  }
  // A plain truth check keeps a failure from printing both outputs in full.
  EXPECT_TRUE(sequential.standard_output == parallel.standard_output);
  EXPECT_EQ(sequential.standard_error, parallel.standard_error);
  EXPECT_EQ(parallel.exit_status, 1);
}

TEST(BatchInput, ALineLongerThanAChunkIsOneRecord) {
  const std::string long_id(300000, 'v');
  const process_result result =
      run_on_text({"-c", "2,3,4,5", "-r", "two_tail", "--classic"},
                  "a 4 50 5 10\n" + long_id + " 4 50 5 10\n" + long_id + "x\nb 3 1 1 3\n");
  EXPECT_EQ(result.standard_output, "a 4 50 5 10\t0.0191171\n" + long_id +
                                        " 4 50 5 10\t0.0191171\n" + long_id +
                                        "x\tNA\nb 3 1 1 3\t0.485714\n");
  EXPECT_EQ(result.standard_error,
            "quadrantial-batch: (standard input):3: field 2 (a) is missing: the line has 1 field\n"
            "quadrantial-batch: 1 of 4 records was bad, the first at (standard input):3\n");
  EXPECT_EQ(result.exit_status, 1);
}

TEST(BatchCommandLine, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "--version"}) {
    const process_result result = run({option});
    EXPECT_EQ(result.exit_status, 0) << option;
    EXPECT_EQ(result.standard_error, "") << option;
    // The third character tells the options apart: 'v' in "--version", 'h' in "--help", and for
    // "-h" the terminating zero, which is still inside the literal.
    EXPECT_EQ(result.standard_output.rfind(option[2] == 'v' ? "quadrantial-batch " : "Usage: ", 0),
              0U)
        << option;
  }
}

TEST(BatchCommandLine, UsageErrorsExitTwoWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--nonsense"},
      {"-c", "1,2,3"},
      {"-c", "0,1,2,3"},
      {"-c"},
      {"-d", "ab"},
      {"-r", "point,bogus"},
      {"-r", "point,"},
      {"-r", "classic_point"},
      {"--digits", "0"},
      {"--digits", "18"},
      {"--level", "1"},
      {"--level", "x"},
      {"--alternative", "both"},
      {"-j", "0"},
      {"--classic", "-r", "odds_ratio"},
      {"--classic", "--digits", "8"},
      {"--max-line", "0"},
      {"--max-line", "2G"},
      {"--max-line=1x"},
      {"--max-line", "-1"},
  };
  for (const auto& arguments : cases) {
    const process_result result = run(arguments);
    const std::string context = testing::PrintToString(arguments);
    EXPECT_EQ(result.exit_status, 2) << context;
    EXPECT_EQ(result.standard_output, "") << context;
    EXPECT_EQ(result.standard_error.rfind("quadrantial-batch: ", 0), 0U) << context;
    // The first line feed being the last character means that there is exactly one line.
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << context;
  }
}

// A readable file comes first on the command line and its rows must still not appear, so inputs
// have to be checked before anything is written. The "." is a directory, which Linux lets a
// program open for reading but not read, so a successful open is not enough. The system's reason
// after the name is not compared.
TEST(BatchCommandLine, AnUnreadableInputStopsTheRunBeforeAnyOutput) {
  for (const std::string missing : {"no-such-file.tsv", "."}) {
    const process_result result = run_in_fixtures({"ids.tsv", missing});
    EXPECT_EQ(result.exit_status, 2) << missing;
    EXPECT_EQ(result.standard_output, "") << missing;
    EXPECT_EQ(result.standard_error.rfind("quadrantial-batch: cannot read " + missing + ": ", 0),
              0U)
        << result.standard_error;
  }
}

// Linux fails each write to /dev/full as if the disk were full. A program that buffers its output
// may learn of this only on its last flush, so that result has to be checked as well.
TEST(BatchCommandLine, AnOutputThatCannotBeWrittenExitsTwo) {
  run_options options;
  options.standard_output = "/dev/full";
  options.directory = FIXTURES;
  const process_result result = run({"ids.tsv"}, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_error.rfind("quadrantial-batch: cannot write to standard output", 0),
            0U);
}

// The bytes are decoded just as in the fuzzer, so a corpus file means the same in both. Where the
// fuzzer aborts, this records a failure and lets the caller go on to the next input; the message
// shows at most the first 200 bytes.
bool keeps_the_contract(const std::string& bytes) {
  const batch_contract::fuzz_case c =
      batch_contract::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const std::string problem = batch_contract::contract_problem(c);
  EXPECT_EQ(problem, "") << testing::PrintToString(bytes.substr(0, 200));
  return problem.empty();
}

TEST(BatchContract, HoldsForTheFuzzCorpus) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUADRANTIAL_BATCH_CORPUS)) {
    keeps_the_contract(read_file(entry.path().string()));
    ++replayed;
  }
  // An empty corpus directory would otherwise pass without having checked anything.
  EXPECT_GT(replayed, 0U);
}

TEST(BatchContract, HoldsForTheFixturesUnderManySettings) {
  // Command lines in the fuzzers' encoding (fuzz_options.hpp): the default,
  // CSV with the counts in fields 2 to 5 and a header, TSV with empty
  // fields, classic and strict, and every column at 17 digits.
  const std::vector<std::string> command_lines = {
      "",
      std::string("\x02,\x03\x01\x02\x03\x04\x08", 7),
      std::string("\x0b\x03\x01\x02\x03\x04\x07", 7),
      std::string("\x06\x07\x03\x01\x02\x03\x04", 7),
      std::string("\x00\x11\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                  "\x11\x01\x11",
                  22),
  };
  // Each file of the directory serves as text, the expected outputs included, since the contract
  // covers any bytes.
  for (const auto& entry : std::filesystem::directory_iterator(FIXTURES)) {
    const std::string text = read_file(entry.path().string());
    for (const std::string& command_line : command_lines) {
      // Seven values are tried, 0 to 222. They are starting points only: decode takes them modulo
      // the text size plus one and moves on to a line end. The cut has no effect on cases with a
      // header or a strict stop, for which the contract skips the comparison of two chunks.
      for (unsigned cut = 0; cut < 256; cut += 37) {
        // These are the two leading bytes decode expects, the cut and the length of the options. A
        // command line must therefore stay within 255 bytes; the longest here has 22.
        std::string bytes{static_cast<char>(cut), static_cast<char>(command_line.size())};
        // Appending a std::string goes by its length, so a zero byte within the options is carried
        // over.
        bytes += command_line;
        bytes += text;
        keeps_the_contract(bytes);
      }
    }
  }
}

}  // namespace
