#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "command_line.hpp"

namespace {

// Writes all of text to the descriptor; false if it could not. The result is
// one short text: writing it directly spares the run the standard streams'
// buffer and its set-up, a good part of a small run's work.
bool write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(descriptor, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const quadrantial::run_outcome outcome = quadrantial::run_command_line(argc, argv);
  // A result that never reached its reader must not be reported as success.
  // A full disk or a broken device is reported here. A closed pipe never gets
  // here: SIGPIPE ends the process at the write (status 141, as for other
  // filters), which tells the caller as plainly that the result was lost.
  if (!write_all(STDOUT_FILENO, outcome.standard_output)) {
    write_all(STDERR_FILENO, "quadrantial: cannot write to standard output\n");
    return 1;
  }
  write_all(STDERR_FILENO, outcome.standard_error);
  return outcome.exit_status;
}
