/*
 * Turns the arguments into a parsed_command_line in one pass from left to right. The reader keeps
 * its position and its result as members, because an option may take the next argument as its
 * value and so move the loop on. Small converters return nullopt for bad text, and their callers
 * word the message. The first problem ends the pass, and the number of counts is checked only if
 * there was none.
 */
#include "report_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "count_text.hpp"
#include "evaluation.hpp"
#include "quantity.hpp"

namespace quadrantial::report {

namespace {

// In the order of report_options::counts, so one index serves both the stored count and its name
// in a message.
constexpr std::array<const char*, 4> COUNT_NAMES{"a", "b", "c", "d"};

std::optional<double> level_of(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double level = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "0.9x" stops at the x and is refused. The range test is
  // negated as a whole so that "nan", for which both comparisons are false, is refused too.
  if (*end != '\0' || !(level > 0.0 && level < 1.0)) {
    return std::nullopt;
  }
  return level;
}

// Works like level_of, but leaves the range to the request layer's own test.
std::optional<double> null_odds_ratio_of(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double odds_ratio = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !request::accepts_null_odds_ratio(odds_ratio)) {
    return std::nullopt;
  }
  return odds_ratio;
}

std::optional<int> digits_of(std::string_view text) {
  int digits = 0;
  const std::from_chars_result parsed =
      std::from_chars(text.data(), text.data() + text.size(), digits);
  // from_chars reports an overflow through ec and trailing text through ptr: "12x" parses as 12
  // but stops before the x. It takes neither leading blanks nor a plus sign.
  if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size() || digits < 1 ||
      digits > MAX_DIGITS) {
    return std::nullopt;
  }
  return digits;
}

// A bare "--" and single-dash texts such as "-5" are not options; they are read as counts, so the
// message about them speaks of a count.
bool is_option(std::string_view argument) {
  return argument.size() > 2 && argument.starts_with("--");
}

// Serves one command line: read() is called once, as index_ and result_ carry the state of that
// pass.
class reader {
 public:
  reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  parsed_command_line read() {
    std::size_t counts_seen = 0;
    for (index_ = 1; index_ < argc_ && result_.problem.empty(); ++index_) {
      const std::string_view argument = argv_[index_];
      if (is_option(argument)) {
        // False means --help or --version: the rest of the arguments is left unread and missing
        // counts are no error.
        if (!read_option(argument)) {
          return result_;
        }
      } else if (counts_seen < 4) {
        // The index passed is the number of counts before this one, so the first count gets 0 and
        // is stored and named as a.
        read_count(argument, counts_seen++);
      } else {
        fail("more than four counts: '" + std::string(argument) + "'");
      }
    }
    // Without the test for an earlier problem, the complaint about missing counts would replace
    // the message that ended the loop.
    if (result_.problem.empty() && counts_seen < 4) {
      fail(counts_seen == 0
               ? std::string("four counts a b c d are needed")
               : "four counts a b c d are needed, " + std::to_string(counts_seen) + " given");
    }
    return result_;
  }

 private:
  // Only records the problem; the caller must still return. The loop in read() stops on a problem
  // that is not empty, so every message needs some text.
  void fail(std::string problem) {
    result_.what = parsed_command_line::action::usage_error;
    result_.problem = std::move(problem);
  }

  void read_count(std::string_view argument, std::size_t index) {
    std::int32_t count = 0;
    if (request::read_count(argument, count) != request::count_reading::count) {
      fail(std::string("count ") + COUNT_NAMES[index] +
           " is not an integer from 0 to 2147483647: '" + std::string(argument) + "'");
      return;
    }
    result_.options.counts[index] = count;
  }

  // Returns false when the option ends the reading (--help, --version).
  bool read_option(std::string_view argument) {
    // Without an equals sign the position is npos, and substr then takes the whole argument as the
    // name. "--level=0.9" splits into "--level" and, further down, "0.9".
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (name == "--help" || name == "--version") {
      result_.what = name == "--help" ? parsed_command_line::action::show_help
                                      : parsed_command_line::action::show_version;
      return false;
    }
    if (name == "--json") {
      if (equals != std::string_view::npos) {
        fail("--json takes no value");
      }
      result_.options.json = true;
      return true;
    }
    if (name != "--level" && name != "--alternative" && name != "--digits" &&
        name != "--odds-ratio") {
      // The true returned after a failure only means that no help or version was asked for; the
      // recorded problem is what ends the loop.
      fail("unknown option '" + std::string(name) + "'");
      return true;
    }
    std::string value;
    // An equals sign settles where the value comes from: "--level=" has an empty value and does
    // not take the next argument.
    if (equals != std::string_view::npos) {
      value = std::string(argument.substr(equals + 1));
    } else if (index_ + 1 < argc_) {
      // The next argument is taken whatever it looks like: in "--level --json" the value is
      // "--json", which level_of refuses. Moving index_ here keeps the loop from reading the value
      // again as a count.
      value = argv_[++index_];
    } else {
      fail(std::string(name) + " needs a value");
      return true;
    }
    read_valued_option(name, value);
    return true;
  }

  // Each option is stored only after its value was accepted. A repeated option overwrites the
  // earlier one, so the last counts.
  void read_valued_option(std::string_view name, const std::string& value) {
    report_options& options = result_.options;
    if (name == "--level") {
      const std::optional<double> level = level_of(value);
      if (!level) {
        fail("--level must be a number between 0 and 1, not '" + value + "'");
        return;
      }
      options.level = *level;
    } else if (name == "--alternative") {
      const std::optional<alternative> chosen = request::alternative_named(value);
      if (!chosen) {
        fail("--alternative must be two-sided, less or greater, not '" + value + "'");
        return;
      }
      options.chosen_alternative = *chosen;
    } else if (name == "--odds-ratio") {
      const std::optional<double> odds_ratio = null_odds_ratio_of(value);
      if (!odds_ratio) {
        fail("--odds-ratio must be a positive finite number, not '" + value + "'");
        return;
      }
      options.null_odds_ratio = *odds_ratio;
    } else {
      // Only --digits is left here, since read_option lets four names through. A new valued option
      // needs both its name there and a branch above this one.
      const std::optional<int> digits = digits_of(value);
      if (!digits) {
        fail("--digits must be an integer from 1 to 17, not '" + value + "'");
        return;
      }
      options.digits = *digits;
    }
  }

  int argc_;
  const char* const* argv_;
  // Shared by the loop in read() and by read_option, which advances it past a separate value.
  int index_ = 1;
  parsed_command_line result_;
};

}  // namespace

parsed_command_line parse_command_line(int argc, const char* const* argv) {
  return reader(argc, argv).read();
}

// The defaults and limits in this text are typed by hand; they have to follow report_options and
// the converters above when those change.
const char* help_text() {
  return "Usage: quadrantial-report [OPTION]... A B C D\n"
         "Fisher's exact test on one 2x2 table, every result labelled.\n"
         "\n"
         "           group A  group B\n"
         "    live      A        B\n"
         "    dead      C        D\n"
         "\n"
         "Counts are integers from 0 to 2147483647. The test statistic is the first\n"
         "cell A; all tables with the same margins are compared with the observed one.\n"
         "\n"
         "  --alternative ALT  two-sided (default), less or greater: the P-value\n"
         "                     reported first and the side of the interval\n"
         "  --level X          confidence level of the interval, in (0, 1); default 0.95\n"
         "  --odds-ratio X     the odds ratio that the P-values test against, positive\n"
         "                     and finite; default 1 (independence)\n"
         "  --digits N         significant digits, 1 to 17; default 6\n"
         "  --json             one JSON object instead of the labelled text\n"
         "  --help             this text\n"
         "  --version          the version\n"
         "\n"
         "P-values are correctly rounded from their exact values, also far below the\n"
         "range of a double. Exit status: 0 for a report, 2 for a usage error, 1 when\n"
         "the report cannot be written.\n";
}

}  // namespace quadrantial::report
