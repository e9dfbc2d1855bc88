#include <cstdio>

#include "command_line.hpp"

int main(int argc, char** argv) {
  const quadrantial::run_outcome outcome = quadrantial::run_command_line(argc, argv);
  std::fwrite(outcome.standard_output.data(), 1, outcome.standard_output.size(), stdout);
  std::fwrite(outcome.standard_error.data(), 1, outcome.standard_error.size(), stderr);
  // A result that never reached its reader (a full disk, a closed pipe) must
  // not be reported as success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("quadrantial: cannot write to standard output\n", stderr);
    return 1;
  }
  return outcome.exit_status;
}
