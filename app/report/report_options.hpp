// The command line of quadrantial-report: one table and how to report it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quadrantial/fisher.hpp"

namespace quadrantial::report {

struct report_options {
  std::array<std::int32_t, 4> counts{};  // a, b, c, d
  double level = 0.95;
  alternative chosen_alternative = alternative::two_sided;
  double null_odds_ratio = 1.0;  // what the P-values test against
  int digits = 6;
  bool json = false;
};

struct parsed_command_line {
  enum class action { run, show_help, show_version, usage_error };
  action what = action::run;
  report_options options;
  std::string problem;  // for usage_error
};

parsed_command_line parse_command_line(int argc, const char* const* argv);

const char* help_text();

}  // namespace quadrantial::report
