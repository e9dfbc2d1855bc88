#include <cstdio>

#include "command_line.hpp"

int main(int argc, char** argv) {
  const quadrantial::run_outcome outcome = quadrantial::run_command_line(argc, argv);
  std::fwrite(outcome.standard_output.data(), 1, outcome.standard_output.size(), stdout);
  std::fwrite(outcome.standard_error.data(), 1, outcome.standard_error.size(), stderr);
  // A result that never reached its reader must not be reported as success.
  // A full disk or a broken device is reported here. A closed pipe never gets
  // here: SIGPIPE ends the process at the write (status 141, as for other
  // filters), which tells the caller as plainly that the result was lost.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("quadrantial: cannot write to standard output\n", stderr);
    return 1;
  }
  return outcome.exit_status;
}
