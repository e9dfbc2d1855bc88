// quadrantial-report: Fisher's exact test on one table, every result labelled.
#include <cstdio>
#include <optional>
#include <string>

#include "quadrantial/version.hpp"
#include "report_options.hpp"
#include "report_writer.hpp"

namespace {

// The count from fwrite is not needed: a short write sets the stream's error flag, which ferror
// reads. Small texts may sit in the buffer, so only the flush shows a full disk, and it must come
// before the status is chosen.
int write_to_standard_output(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fputs("quadrantial-report: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using quadrantial::report::parsed_command_line;
  const parsed_command_line parsed = quadrantial::report::parse_command_line(argc, argv);
  // Help and version go to standard output and return 1 if that fails, like a report; a usage
  // error writes to standard error alone and returns 2. Only the run action leaves the switch, so
  // parsed.options is used just for a complete command line.
  switch (parsed.what) {
    case parsed_command_line::action::show_help:
      return write_to_standard_output(quadrantial::report::help_text());
    case parsed_command_line::action::show_version:
      return write_to_standard_output("quadrantial-report " QUADRANTIAL_VERSION_STRING "\n");
    case parsed_command_line::action::usage_error:
      std::fprintf(stderr, "quadrantial-report: %s (see --help)\n", parsed.problem.c_str());
      return 2;
    case parsed_command_line::action::run:
      break;
  }
  const std::optional<quadrantial::request::table_values> result =
      quadrantial::report::compute_report(parsed.options);
  if (!result) {
    std::fputs("quadrantial-report: the engine refused the table\n", stderr);
    return 2;
  }
  return write_to_standard_output(parsed.options.json
                                      ? quadrantial::report::json_report(parsed.options, *result)
                                      : quadrantial::report::text_report(parsed.options, *result));
}
