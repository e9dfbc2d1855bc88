/*
 * Turns the argument vector into one parsed_command_line, or into a usage error with a one-line
 * problem. The main loop sorts each argument into input, flag or option with a value;
 * argument_reader recognises the last kind in its spellings, and apply converts the value with
 * small parsers that return nullopt on bad text. Checks that involve several options wait until
 * the loop has ended, so the order of options on the command line does not matter to them. The
 * first problem found ends the parse.
 */
#include "batch_options.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "evaluation.hpp"
#include "quantity.hpp"

namespace quadrantial::batch {

namespace {

// The message for a bad --jobs spells this number out, so the two must change together.
constexpr unsigned MAX_JOBS = 1024;

// Whole refers to the text, not to the number: it is used for double too. from_chars skips no
// white space and takes no leading plus sign, and empty text is an error. For double it also reads
// "inf" and "nan", so callers must check the range themselves.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const std::from_chars_result parsed =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer shows whether anything was left over: "12x" parses as 12 but stops before the
  // x, so it is refused. A number too large for the type sets ec.
  if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Numbers count from 1 on the command line and from 0 in the result: "1,2,3,4" gives {0, 1, 2, 3}.
// A nullopt is not yet an error, because apply then tries the list as names.
std::optional<std::array<std::uint32_t, 4>> count_fields_of(std::string_view list) {
  std::array<std::uint32_t, 4> fields{};
  std::size_t start = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t comma = list.find(',', start);
    // A comma must follow each of the first three fields and none the fourth. "1,2,3" fails at k =
    // 2, where no comma is found, and "1,2,3,4,5" fails at k = 3, where one is.
    if ((comma == std::string_view::npos) != (k == 3)) {
      return std::nullopt;
    }
    // For the fourth field comma is npos, so the length is far too large and substr cuts it to the
    // end of the list.
    const std::optional<std::uint32_t> field =
        whole_number<std::uint32_t>(list.substr(start, comma - start));
    // Zero must be refused before the subtraction below, which would wrap it to the largest
    // uint32.
    if (!field || *field == 0) {
      return std::nullopt;
    }
    fields[k] = *field - 1;
    start = comma + 1;
  }
  return fields;
}

// Four names separated by commas, none empty.
std::optional<std::array<std::string, 4>> count_names_of(std::string_view list) {
  std::array<std::string, 4> names;
  std::size_t start = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t comma = list.find(',', start);
    // Besides the comma count, this refuses empty names: comma == start catches one before a
    // comma, as in "a,,c,d", and start == list.size() catches an empty last one, as in "a,b,c,".
    if ((comma == std::string_view::npos) != (k == 3) || comma == start || start == list.size()) {
      return std::nullopt;
    }
    names[k] = list.substr(start, comma - start);
    start = comma + 1;
  }
  return names;
}

// The two characters backslash and t stand for a tab, which is awkward to type in a shell.
// Otherwise the text must be exactly one byte, so a character that UTF-8 encodes in several bytes
// is refused. Line feed and carriage return are refused because they end lines.
std::optional<char> delimiter_of(std::string_view text) {
  if (text == "\\t") {
    return '\t';
  }
  if (text.size() != 1 || text[0] == '\n' || text[0] == '\r') {
    return std::nullopt;
  }
  return text[0];
}

// A number of bytes, with K, M or G for binary multiples: "4M".
std::optional<std::size_t> byte_count_of(std::string_view text) {
  unsigned shift = 0;
  if (!text.empty()) {
    const std::string_view units = "KMG";
    const std::size_t unit = units.find(text.back());
    if (unit != std::string_view::npos) {
      // The position in "KMG" gives the power of 1024: for "4M" the unit is 1, the shift 20 and
      // the result 4 << 20 = 4194304. A lone "M" leaves empty text, which whole_number refuses.
      shift = 10U * static_cast<unsigned>(unit + 1);
      text.remove_suffix(1);
    }
  }
  const auto count = whole_number<std::size_t>(text);
  // The limit is shifted down instead of the count up, so the comparison cannot overflow. With M
  // the limit becomes 1024: "1024M" passes as exactly 1G and "1025M" is refused. Zero passes here
  // and is refused by apply.
  if (!count || *count > (MAX_MAX_LINE >> shift)) {
    return std::nullopt;
  }
  return *count << shift;
}

// Methods separated by commas, each once.
std::optional<std::vector<adjustment>> adjustments_of(std::string_view list) {
  std::vector<adjustment> methods;
  // The condition is <= so that an empty list or a trailing comma still yields an empty name to
  // look up, instead of being ignored. For "holm,bh", of size 7, start goes 0, 5, 8 and the loop
  // ends; a returned list therefore holds at least one method.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::optional<adjustment> method = adjustment_named(list.substr(start, comma - start));
    // Duplicates are compared as methods, not as spelled, so two names of the same method count as
    // a repetition.
    if (!method || std::find(methods.begin(), methods.end(), *method) != methods.end()) {
      return std::nullopt;
    }
    methods.push_back(*method);
    start = comma + 1;
  }
  return methods;
}

// One option that takes a value, as its short and long names spell it.
struct valued_option {
  char short_name;  // 0 when there is none
  std::string_view long_name;
};

// apply tells these options apart by address, not by name. Pass the objects themselves by
// reference or pointer; a copy would match none of its comparisons.
constexpr valued_option FIELDS{'c', "--fields"};
constexpr valued_option DELIMITER{'d', "--delimiter"};
constexpr valued_option RESULTS{'r', "--results"};
constexpr valued_option JOBS{'j', "--jobs"};
constexpr valued_option DIGITS{0, "--digits"};
constexpr valued_option LEVEL{0, "--level"};
constexpr valued_option ALTERNATIVE{0, "--alternative"};
constexpr valued_option MAX_LINE{0, "--max-line"};
constexpr valued_option ODDS_RATIO{0, "--odds-ratio"};
constexpr valued_option ADJUST{0, "--adjust"};

// A cursor over argv that starts after the program's name. The views it returns point into argv
// and copy nothing, so the argument strings must outlive them. current may be called only while
// done is false.
class argument_reader {
 public:
  argument_reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  bool done() const { return index_ >= argc_; }
  std::string_view current() const { return argv_[index_]; }
  void advance() { ++index_; }

  // Takes the option's value when the current argument is that option: "-c
  // 1,2,3,4", "-c1,2,3,4", "--fields 1,2,3,4" or "--fields=1,2,3,4".
  // missing is set when the option is the last argument.
  std::optional<std::string_view> value_of(const valued_option& option, bool& missing) {
    // A nullopt means that the word is not this option, and the reader has not moved, so the
    // caller can try the next option on the same word. On a match the reader has moved past the
    // option and its value.
    const std::string_view word = current();
    std::string_view rest;
    // In the short form everything after the letter is the value, an equals sign included: "-d="
    // makes '=' the delimiter. A bare "-c" leaves rest empty and takes the next argument.
    if (option.short_name != 0 && word.size() >= 2 && word[0] == '-' &&
        word[1] == option.short_name) {
      rest = word.substr(2);
    } else if (word.substr(0, option.long_name.size()) == option.long_name) {
      rest = word.substr(option.long_name.size());
      // The prefix alone is not enough: without this test "--levels" would be taken for "--level".
      if (!rest.empty() && rest.front() != '=') {
        return std::nullopt;
      }
      // Returning here keeps an explicit empty value: "--digits=" yields empty text and does not
      // consume the next argument.
      if (!rest.empty()) {
        advance();
        return rest.substr(1);
      }
    } else {
      return std::nullopt;
    }
    advance();
    if (!rest.empty()) {
      return rest;
    }
    if (done()) {
      missing = true;
      return std::string_view{};
    }
    // The next argument is taken whatever it looks like, so in "--jobs --strict" the value is
    // "--strict", which apply then refuses.
    const std::string_view value = current();
    advance();
    return value;
  }

 private:
  int argc_;
  const char* const* argv_;
  int index_ = 1;
};

bool is_p_value_column(result_column column) {
  return column == result_column::point || column == result_column::lower ||
         column == result_column::upper || column == result_column::two_tail;
}

// Starts from a fresh result, so the options read before the problem are dropped.
parsed_command_line usage_error(std::string problem) {
  parsed_command_line parsed;
  parsed.what = parsed_command_line::action::usage_error;
  parsed.problem = std::move(problem);
  return parsed;
}

std::string bad_value(std::string_view option, std::string_view value, std::string_view wanted) {
  return "invalid value '" + std::string(value) + "' for " + std::string(option) + ": " +
         std::string(wanted);
}

// Applies one option with its value; returns the problem, or an empty string.
std::string apply(const valued_option& option, std::string_view value, batch_options& options,
                  bool& digits_given, std::optional<std::string_view>& results) {
  record_settings& records = options.records;
  // Messages use the long name even when the short one was typed.
  const std::string_view name = option.long_name;
  if (&option == &FIELDS) {
    const auto fields = count_fields_of(value);
    // Numbers are tried first. Assigning in both cases lets a later --fields with numbers cancel
    // names given earlier.
    options.count_field_names = fields ? std::nullopt : count_names_of(value);
    if (!fields && !options.count_field_names) {
      return bad_value(name, value,
                       "four field numbers from 1, such as 1,2,3,4, or four header names");
    }
    // With names the present numbers stay for now; chunk_reader replaces them once it has read
    // each input's header.
    records.count_fields = fields.value_or(records.count_fields);
  } else if (&option == &DELIMITER) {
    const auto delimiter = delimiter_of(value);
    if (!delimiter) {
      return bad_value(name, value, "one character, or \\t for a tab");
    }
    records.delimiter = delimiter;
  } else if (&option == &RESULTS) {
    // Read once the alternative is known: p_value follows it.
    results = value;
  } else if (&option == &JOBS) {
    const auto jobs = whole_number<unsigned>(value);
    // Zero is refused because in batch_options it means one thread per available core, which is
    // asked for by leaving the option out.
    if (!jobs || *jobs == 0 || *jobs > MAX_JOBS) {
      return bad_value(name, value, "a number of threads from 1 to 1024");
    }
    options.jobs = *jobs;
  } else if (&option == &DIGITS) {
    const auto digits = whole_number<int>(value);
    if (!digits || *digits < 1 || *digits > MAX_DIGITS) {
      return bad_value(name, value, "a number of significant digits from 1 to 17");
    }
    records.digits = *digits;
    // Noted apart from the value, so that --classic can refuse --digits even when it repeats the
    // default.
    digits_given = true;
  } else if (&option == &LEVEL) {
    const auto level = whole_number<double>(value);
    // Written as a negated "inside the range" so that NaN, for which both comparisons are false,
    // is refused too.
    if (!level || !(*level > 0.0 && *level < 1.0)) {
      return bad_value(name, value, "a confidence level between 0 and 1, such as 0.95");
    }
    records.level = *level;
  } else if (&option == &ADJUST) {
    auto methods = adjustments_of(value);
    if (!methods) {
      return bad_value(name, value,
                       "methods separated by commas, each once: bonferroni, holm, hochberg, bh "
                       "(also BH, fdr), by (also BY)");
    }
    // A repeated --adjust replaces the earlier list; it does not add to it.
    records.adjustments = std::move(*methods);
  } else if (&option == &MAX_LINE) {
    const auto bytes = byte_count_of(value);
    if (!bytes || *bytes == 0) {
      return bad_value(name, value, "a number of bytes from 1 to 1G, such as 64M");
    }
    options.max_line = *bytes;
  } else if (&option == &ODDS_RATIO) {
    const auto odds_ratio = whole_number<double>(value);
    if (!odds_ratio || !request::accepts_null_odds_ratio(*odds_ratio)) {
      return bad_value(name, value, "a positive finite odds ratio, such as 2 or 0.25");
    }
    records.null_odds_ratio = *odds_ratio;
  } else {
    // Only --alternative is left for this branch. A new option needs a branch of its own above, or
    // its value would be read as an alternative.
    const auto chosen = request::alternative_named(value);
    if (!chosen) {
      return bad_value(name, value, "two-sided, less or greater");
    }
    records.interval_alternative = *chosen;
  }
  return {};
}

// Needs the final settings: it runs after the loop and after --results has been turned into
// columns, since it inspects those columns.
std::string conflict_problem(const batch_options& options, bool digits_given) {
  if (!options.records.classic) {
    return {};
  }
  if (!request::classic_accepts(options.records.null_odds_ratio)) {
    return "--classic tests against an odds ratio of 1 only; --odds-ratio does not apply";
  }
  for (const result_column column : options.records.columns) {
    if (!is_p_value_column(column)) {
      return "--classic writes only point, lower, upper and two_tail, not " +
             std::string(column_name(column));
    }
  }
  return digits_given ? "--classic writes six digits; --digits does not apply" : "";
}

}  // namespace

parsed_command_line parse_command_line(int argc, const char* const* argv) {
  parsed_command_line parsed;
  batch_options& options = parsed.options;
  bool digits_given = false;
  bool only_files = false;
  std::optional<std::string_view> results;
  argument_reader reader(argc, argv);
  while (!reader.done()) {
    const std::string_view word = reader.current();
    // The test for an empty word must come before word[0], which an empty view does not have.
    // After "--" even "--help" names a file.
    if (only_files || word == "-" || word.empty() || word[0] != '-') {
      options.inputs.emplace_back(word);
      reader.advance();
      continue;
    }
    if (word == "--") {
      only_files = true;
      reader.advance();
      continue;
    }
    // Returns at once, so arguments after it are not checked, while a problem before it has
    // already been reported.
    if (word == "--help" || word == "-h") {
      parsed.what = parsed_command_line::action::show_help;
      return parsed;
    }
    if (word == "--version") {
      parsed.what = parsed_command_line::action::show_version;
      return parsed;
    }
    if (word == "--header" || word == "--classic" || word == "--strict" || word == "--quiet") {
      // The conditional picks the flag itself, not a copy. Strict is the fallback, so a flag added
      // to the test above must also be added to this chain.
      bool& flag = word == "--header"    ? options.header
                   : word == "--classic" ? options.records.classic
                   : word == "--quiet"   ? options.records.quiet
                                         : options.records.strict;
      flag = true;
      reader.advance();
      continue;
    }
    bool matched = false;
    // Pointers keep the identity of the constants, which apply relies on. At most one option is
    // applied per pass, and a match moves the reader on, so the outer loop makes progress.
    for (const valued_option* option : {&FIELDS, &DELIMITER, &RESULTS, &JOBS, &DIGITS, &LEVEL,
                                        &ALTERNATIVE, &MAX_LINE, &ODDS_RATIO, &ADJUST}) {
      bool missing = false;
      const std::optional<std::string_view> value = reader.value_of(*option, missing);
      if (!value) {
        continue;
      }
      // Must be tested before apply, because a missing value comes back as an empty view, just
      // like an explicit empty one.
      if (missing) {
        return usage_error("option " + std::string(option->long_name) + " needs a value");
      }
      std::string problem = apply(*option, *value, options, digits_given, results);
      if (!problem.empty()) {
        return usage_error(std::move(problem));
      }
      matched = true;
      break;
    }
    if (!matched) {
      return usage_error("unknown option '" + std::string(word) + "'");
    }
  }
  // Delayed so that "-r p_value --alternative less" sees the alternative given after it. When
  // --results is repeated, only the last list is parsed. Without the option the default columns
  // stay.
  if (results) {
    std::string problem;
    auto columns = parse_column_list(*results, options.records.interval_alternative, problem);
    if (!columns) {
      return usage_error(std::move(problem));
    }
    options.records.columns = std::move(columns->columns);
    options.records.column_names = std::move(columns->names);
  }
  // Checked after the loop, so --header may come after --fields.
  if (options.count_field_names && !options.header) {
    return usage_error("--fields names header fields: it needs --header");
  }
  std::string conflict = conflict_problem(options, digits_given);
  if (!conflict.empty()) {
    return usage_error(std::move(conflict));
  }
  // Gives a run at least one input, so code that loops over the inputs needs no special case for
  // standard input.
  if (options.inputs.empty()) {
    options.inputs.emplace_back("-");
  }
  return parsed;
}

// The limits and defaults are written out in the text, not taken from the constants, so a change
// to MAX_DIGITS, DEFAULT_MAX_LINE or MAX_MAX_LINE has to be repeated here and in the messages of
// apply that state them.
std::string help_text() {
  return "Usage: quadrantial-batch [OPTION]... [FILE]...\n"
         "Fisher's exact test on every 2x2 table of the input, one table per line.\n"
         "Each line is written as it was, followed by the result columns. With no FILE,\n"
         "or where FILE is -, standard input is read.\n"
         "\n"
         "  -c, --fields A,B,C,D   the fields that hold the counts a, b, c, d: numbers\n"
         "                         from 1 (default 1,2,3,4), or with --header the names\n"
         "                         of header fields\n"
         "  -d, --delimiter CHAR   fields are separated by exactly one CHAR (\\t for a\n"
         "                         tab); by default by runs of tabs and spaces, and a\n"
         "                         tab goes before the results; with CHAR, fields\n"
         "                         may be quoted (\"a,b\"), across lines too\n"
         "  -r, --results LIST     the result columns, separated by commas (default\n"
         "                         point,lower,upper,two_tail)\n"
         "      --header           the first line that is neither empty nor a comment\n"
         "                         is a header: the column names are appended to it\n"
         "      --digits N         significant digits, 1 to 17 (default 6)\n"
         "      --level X          confidence level of ci_low and ci_high (default 0.95)\n"
         "      --alternative H    two-sided (default), less or greater: the interval's\n"
         "                         and p_value's alternative\n"
         "      --odds-ratio X     the odds ratio that the P-values and mid-P values\n"
         "                         test against, positive and finite (default 1)\n"
         "      --classic          write what the four-argument quadrantial program\n"
         "                         prints (point, lower, upper and two_tail only)\n"
         "      --strict           stop at the first bad record\n"
         "      --quiet            no message for each bad record, only the summary\n"
         "      --adjust METHODS   after the result columns, p_value adjusted for\n"
         "                         multiple testing over all records of all inputs,\n"
         "                         by each method: bonferroni, holm, hochberg, bh (also\n"
         "                         BH, fdr), by (also BY); columns p_value_bh and so on\n"
         "      --max-line BYTES   the longest line read as a record, with K, M or G\n"
         "                         for binary multiples (default 4M, at most 1G)\n"
         "  -j, --jobs N           threads (default: one per available core)\n"
         "  -h, --help             show this help and exit\n"
         "      --version          show the version and exit\n"
         "\n"
         "Result columns:\n"
         "  p_value log10_p_value                 two_tail, lower or upper by --alternative\n"
         "  point lower upper two_tail            P(t = a), P(t <= a), P(t >= a), two-tailed\n"
         "  mid_lower mid_upper mid_two_tail      the mid-P values\n"
         "  log10_point ... log10_mid_two_tail    log10 of each of the seven above\n"
         "  odds_ratio cond_odds_ratio            sample and conditional ML odds ratio\n"
         "                                        (cond_odds_ratio: also conditional_odds_ratio)\n"
         "  ci_low ci_high                        exact conditional interval for the odds ratio\n"
         "\n"
         "Lines that are empty or start with # are written unchanged. A record whose\n"
         "counts are not non-negative integers below 2^31 gets NA in every column and a\n"
         "message naming its file and line; so does a line longer than --max-line,\n"
         "which is written as the NA columns alone. At the end, one line counts the bad\n"
         "records and names the first, with a hint when it seems to be read with the\n"
         "wrong delimiter.\n"
         "Exit status: 0 when every record was good, 1 when some were bad, 2 for a usage\n"
         "error or a file that cannot be read or written.\n";
}

}  // namespace quadrantial::batch
