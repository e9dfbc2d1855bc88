#pragma once

#include <string>

namespace quadrantial {

// What one run of the program writes and returns. The output is collected
// whole before anything reaches the streams, so a rejected run leaves
// standard output untouched.
struct run_outcome {
  int exit_status = 0;
  std::string standard_output;
  std::string standard_error;
};

// The whole program: argv[0] is the program's name, argv[1 ... argc - 1] its
// arguments.
run_outcome run_command_line(int argc, const char* const* argv);

}  // namespace quadrantial
