// quadrantial-batch: Fisher's exact test on every table of a file or a
// pipeline.
#include <cstdio>
#include <new>
#include <string>

#include "batch_options.hpp"
#include "quadrantial/version.hpp"
#include "stream_runner.hpp"

namespace {

int write_to_standard_output(const std::string& text) {
  // The result of fwrite needs no check here: a failed write sets the stream's error flag, which
  // ferror reads after fflush has pushed out what was still buffered. A full disk thus gives 2,
  // not 0.
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("quadrantial-batch: cannot write to standard output\n", stderr);
    return 2;
  }
  return 0;
}

int run(int argc, char** argv) {
  using quadrantial::batch::parsed_command_line;
  const parsed_command_line parsed = quadrantial::batch::parse_command_line(argc, argv);
  switch (parsed.what) {
    case parsed_command_line::action::show_help:
      return write_to_standard_output(quadrantial::batch::help_text());
    case parsed_command_line::action::show_version:
      // The literals are joined at compile time, so the macro must expand to a string literal.
      return write_to_standard_output("quadrantial-batch " QUADRANTIAL_VERSION_STRING "\n");
    case parsed_command_line::action::usage_error:
      std::fprintf(stderr, "quadrantial-batch: %s (see --help)\n", parsed.problem.c_str());
      return 2;
    case parsed_command_line::action::run:
      break;
  }
  return quadrantial::batch::run_batch(parsed.options);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // A fixed literal, so the message needs no string built when memory has run out. Exceptions of
    // other types are not caught here and end the program.
    std::fputs("quadrantial-batch: out of memory\n", stderr);
    return 2;
  }
}
