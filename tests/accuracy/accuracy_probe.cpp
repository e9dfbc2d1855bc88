// Prints, losslessly, everything the accurate interface computes about each
// table read from standard input, for the accuracy checks to compare with
// their oracles. One input line per table:
//
//     a b c d [level [alternative]] [psi=X]
//
// alternative is two_sided, less or greater (or 0, 1, 2); the defaults are
// 0.95 and two_sided. psi=X sets the null odds ratio of the P-values (1
// unless given). One output line per table, as space-separated
// name=value fields: each wide probability as mantissa:exponent with the
// mantissa in hexadecimal floating point, each double in hexadecimal floating
// point, each P-value also as write_p_value writes it with 6 and with 17
// digits (or the digit counts given as arguments), and for grand totals up to MAX_GRAND_TOTAL the
// classic doubles of exact_test in the order of its modes. A table that fisher_test rejects prints
// "rejected". A line that cannot be read stops the probe with exit status 1.
#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"

namespace {

using quadrantial::fisher_result;
using quadrantial::p_value_kind;
using quadrantial::wide_probability;

struct probe_line {
  std::array<std::int64_t, 4> counts{};
  double level = 0.95;
  quadrantial::alternative side = quadrantial::alternative::two_sided;
  double null_odds_ratio = 1.0;
};

bool read_alternative(const std::string& word, quadrantial::alternative& side) {
  if (word == "two_sided" || word == "0") {
    side = quadrantial::alternative::two_sided;
  } else if (word == "less" || word == "1") {
    side = quadrantial::alternative::less;
  } else if (word == "greater" || word == "2") {
    side = quadrantial::alternative::greater;
  } else {
    return false;
  }
  return true;
}

bool fits_count(std::int64_t count) { return count >= INT32_MIN && count <= INT32_MAX; }

// Reads one table line; false when it is malformed.
bool read_line(const std::string& text, probe_line& line) {
  std::istringstream in(text);
  for (std::int64_t& count : line.counts) {
    if (!(in >> count) || !fits_count(count)) {
      return false;
    }
  }
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  constexpr std::string_view PSI = "psi=";
  if (!words.empty() && words.back().compare(0, PSI.size(), PSI) == 0) {
    std::istringstream psi_in(words.back().substr(PSI.size()));
    if (!(psi_in >> line.null_odds_ratio) || !psi_in.eof()) {
      return false;
    }
    words.pop_back();
  }
  if (words.size() > 2) {
    return false;
  }
  if (!words.empty()) {
    std::istringstream level_in(words[0]);
    if (!(level_in >> line.level) || !level_in.eof()) {
      return false;
    }
  }
  return words.size() < 2 || read_alternative(words[1], line.side);
}

void print_double(const char* name, double value) { std::printf(" %s=%a", name, value); }

void print_wide(const char* name, wide_probability p) {
  std::printf(" %s=%a:%lld", name, p.mantissa, static_cast<long long>(p.exponent));
}

void print_written(const char* name, const fisher_result& result, p_value_kind kind, int digits) {
  std::array<char, quadrantial::FORMATTED_SIZE> text{};
  const std::size_t length = quadrantial::write_p_value(result, kind, digits, text.data());
  std::printf(" %s.%d=%.*s", name, digits, static_cast<int>(length), text.data());
}

struct named_p_value {
  const char* name;
  p_value_kind kind;
  wide_probability fisher_result::*member;
};

constexpr std::array<named_p_value, 7> P_VALUES{{
    {"point", p_value_kind::point, &fisher_result::point},
    {"lower", p_value_kind::lower, &fisher_result::lower},
    {"upper", p_value_kind::upper, &fisher_result::upper},
    {"two_tail", p_value_kind::two_tail, &fisher_result::two_tail},
    {"mid_lower", p_value_kind::mid_lower, &fisher_result::mid_lower},
    {"mid_upper", p_value_kind::mid_upper, &fisher_result::mid_upper},
    {"mid_two_tail", p_value_kind::mid_two_tail, &fisher_result::mid_two_tail},
}};

void print_classic(const std::array<std::int32_t, 4>& t) {
  const std::int64_t total = std::int64_t{t[0]} + t[1] + t[2] + t[3];
  if (total > quadrantial::MAX_GRAND_TOTAL) {
    return;
  }
  std::printf(" classic=");
  for (std::int32_t mode = 0; mode < 4; ++mode) {
    std::printf(mode == 0 ? "%a" : ",%a", quadrantial::exact_test(t[0], t[1], t[2], t[3], mode));
  }
}

void probe(const probe_line& line, const std::vector<int>& digit_counts) {
  const std::array<std::int32_t, 4> t{
      static_cast<std::int32_t>(line.counts[0]), static_cast<std::int32_t>(line.counts[1]),
      static_cast<std::int32_t>(line.counts[2]), static_cast<std::int32_t>(line.counts[3])};
  quadrantial::fisher_request request;
  request.p_values = true;
  request.mid_p_values = true;
  request.odds_ratio = true;
  request.conditional_odds_ratio = true;
  request.confidence_interval = true;
  request.confidence_level = line.level;
  request.interval_alternative = line.side;
  request.null_odds_ratio = line.null_odds_ratio;
  fisher_result result;
  if (!quadrantial::fisher_test(t[0], t[1], t[2], t[3], request, result)) {
    std::printf("rejected\n");
    return;
  }
  for (const named_p_value& p : P_VALUES) {
    print_wide(p.name, result.*p.member);
  }
  print_double("odds_ratio", result.odds_ratio);
  print_double("conditional_odds_ratio", result.conditional_odds_ratio);
  print_double("ci_low", result.ci_low);
  print_double("ci_high", result.ci_high);
  for (const named_p_value& p : P_VALUES) {
    for (const int digits : digit_counts) {
      print_written(p.name, result, p.kind, digits);
    }
  }
  print_classic(t);
  std::printf("\n");
}

// The digit counts of the written P-values: the arguments, or 6 and 17.
bool read_digit_counts(int argc, char** argv, std::vector<int>& digit_counts) {
  digit_counts.clear();
  for (int k = 1; k < argc; ++k) {
    std::istringstream in(argv[k]);
    int digits = 0;
    if (!(in >> digits) || !in.eof() || digits < 1 || digits > quadrantial::MAX_DIGITS) {
      return false;
    }
    digit_counts.push_back(digits);
  }
  if (digit_counts.empty()) {
    digit_counts = {6, quadrantial::MAX_DIGITS};
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> digit_counts;
  if (!read_digit_counts(argc, argv, digit_counts)) {
    std::fprintf(stderr, "usage: accuracy_probe [DIGITS...] (each from 1 to %d)\n",
                 quadrantial::MAX_DIGITS);
    return 2;
  }
  std::string text;
  long line_number = 0;
  while (std::getline(std::cin, text)) {
    ++line_number;
    probe_line line;
    if (!read_line(text, line)) {
      std::fflush(stdout);
      std::fprintf(stderr, "accuracy_probe: line %ld is not 'a b c d [level [alternative]]': %s\n",
                   line_number, text.c_str());
      return 1;
    }
    probe(line, digit_counts);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
