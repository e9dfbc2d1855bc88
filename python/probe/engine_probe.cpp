// Reads tables "a b c d" from standard input and writes, for each, every
// quantity that the Python module computes, straight from the engine, as
// hexadecimal doubles in the order of the header line. The Python tests
// compare the module's arrays with these bit for bit.
//   quadrantial_engine_probe CONFIDENCE_LEVEL two-sided|less|greater
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"

namespace {

using quadrantial::fisher_result;
using quadrantial::wide_probability;

// One array of columns drives both the header and the rows, so the two agree in order as long as
// write_header and write_row loop over PROBABILITIES and test classic_mode in the same way. main
// builds a single request from the command line, prints the header, then reads four counts at a
// time, runs fisher_test and hands the result to write_row. A refused table or unreadable input
// ends the run with status 1 after earlier rows have been written, so the output is complete only
// when the status is 0.
struct probability_column {
  const char* name;
  wide_probability fisher_result::*field;
  std::int32_t classic_mode;  // -1: no classic value
};

constexpr probability_column PROBABILITIES[] = {
    {"point", &fisher_result::point, quadrantial::point_probability},
    {"lower", &fisher_result::lower, quadrantial::lower_tail},
    {"upper", &fisher_result::upper, quadrantial::upper_tail},
    {"two_tail", &fisher_result::two_tail, quadrantial::two_tail},
    {"mid_lower", &fisher_result::mid_lower, -1},
    {"mid_upper", &fisher_result::mid_upper, -1},
    {"mid_two_tail", &fisher_result::mid_two_tail, -1},
};

void write_header() {
  for (const probability_column& p : PROBABILITIES) {
    std::printf("%s log10_%s ", p.name, p.name);
    if (p.classic_mode >= 0) {
      std::printf("classic_%s ", p.name);
    }
  }
  std::printf("odds_ratio conditional_odds_ratio ci_low ci_high\n");
}

void write_row(const fisher_result& r) {
  // The first cell is widened so that the whole sum runs in 64 bits: two cells of 2000000000
  // already make 4000000000, past the 32-bit limit.
  const std::int64_t total = std::int64_t{r.a} + r.b + r.c + r.d;
  for (const probability_column& p : PROBABILITIES) {
    const wide_probability w = r.*(p.field);
    // The logarithm is taken from the wide value, not from the double printed beside it.
    std::printf("%a %a ", quadrantial::to_double(w), quadrantial::decimal_log(w));
    if (p.classic_mode >= 0) {
      // Past MAX_GRAND_TOTAL exact_test is not called and the accurate value is printed again,
      // which keeps the number of columns equal to the header's.
      const double classic = total <= quadrantial::MAX_GRAND_TOTAL
                                 ? quadrantial::exact_test(r.a, r.b, r.c, r.d, p.classic_mode)
                                 : quadrantial::to_double(w);
      std::printf("%a ", classic);
    }
  }
  std::printf("%a %a %a %a\n", r.odds_ratio, r.conditional_odds_ratio, r.ci_low, r.ci_high);
}

bool parse_alternative(const char* text, quadrantial::alternative& side) {
  if (std::strcmp(text, "two-sided") == 0) {
    side = quadrantial::alternative::two_sided;
  } else if (std::strcmp(text, "less") == 0) {
    side = quadrantial::alternative::less;
  } else if (std::strcmp(text, "greater") == 0) {
    side = quadrantial::alternative::greater;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quadrantial::fisher_request request;
  // write_row prints all the fields whatever was asked for, so each optional part is switched on
  // here.
  request.mid_p_values = true;
  request.odds_ratio = true;
  request.conditional_odds_ratio = true;
  request.confidence_interval = true;
  // argc is tested first, so argv[2] is read only when it exists.
  if (argc != 3 || !parse_alternative(argv[2], request.interval_alternative)) {
    std::fputs("usage: quadrantial_engine_probe CONFIDENCE_LEVEL two-sided|less|greater\n", stderr);
    return 2;
  }
  request.confidence_level = std::strtod(argv[1], nullptr);
  write_header();
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  std::int32_t d = 0;
  while (std::cin >> a >> b >> c >> d) {
    fisher_result result;
    if (!quadrantial::fisher_test(a, b, c, d, request, result)) {
      std::fprintf(stderr, "quadrantial_engine_probe: the engine refused %d %d %d %d\n", a, b, c,
                   d);
      return 1;
    }
    write_row(result);
  }
  // The loop stops on any failed read. A word such as x in the middle of the input fails without
  // reaching the end, and that is what this test tells apart from a normal finish.
  if (!std::cin.eof()) {
    std::fputs("quadrantial_engine_probe: expected four 32-bit counts per table\n", stderr);
    return 1;
  }
  return 0;
}
