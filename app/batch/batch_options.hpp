// The command line of quadrantial-batch.
#pragma once

#include <string>
#include <vector>

#include "record_processor.hpp"

namespace quadrantial::batch {

struct batch_options {
  record_settings records;
  bool header = false;
  unsigned jobs = 0;                // 0: one per available core
  std::vector<std::string> inputs;  // "-" is standard input; none means standard input
};

struct parsed_command_line {
  enum class action { run, show_help, show_version, usage_error };
  action what = action::run;
  batch_options options;
  std::string problem;  // for usage_error: one line, without the program's name
};

// argv[0] is the program's name.
parsed_command_line parse_command_line(int argc, const char* const* argv);

// The text of --help.
std::string help_text();

}  // namespace quadrantial::batch
