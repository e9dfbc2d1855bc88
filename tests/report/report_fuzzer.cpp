// libFuzzer target: quadrantial-report's argument reading and both report
// forms on arbitrary argument vectors (arguments separated by zero bytes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "report_options.hpp"
#include "report_writer.hpp"

namespace {

// Turns the fuzzer's bytes into a command line, parses it and, if it asks for a run, computes the
// report and writes it as JSON and as text. A broken promise between these steps ends in abort(),
// which libFuzzer records as a crash. Input that the parser refuses with a message is a normal
// outcome. Each zero byte ends an argument, so k zero bytes give k + 1 arguments after the program
// name.
std::vector<std::string> arguments_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"quadrantial-report"};
  std::string current;
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[k]));
    }
  }
  // Keeps the last argument, which no zero byte ends; empty input thus gives one empty argument.
  arguments.push_back(current);
  return arguments;
}

[[noreturn]] void broken(const char* problem) {
  std::fprintf(stderr, "contract broken: %s\n", problem);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = arguments_of(data, size);
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    // These pointers stay valid because arguments is not changed after this loop.
    argv.push_back(argument.c_str());
  }
  using quadrantial::report::parsed_command_line;
  const parsed_command_line parsed =
      quadrantial::report::parse_command_line(static_cast<int>(argv.size()), argv.data());
  if (parsed.what == parsed_command_line::action::usage_error && parsed.problem.empty()) {
    broken("a usage error without a message");
  }
  if (parsed.what != parsed_command_line::action::run) {
    return 0;
  }
  const std::optional<quadrantial::request::table_values> result =
      quadrantial::report::compute_report(parsed.options);
  // Whatever the parser accepts, the engine must be able to compute.
  if (!result) {
    broken("the engine refused options the reader accepted");
  }
  const std::string json = quadrantial::report::json_report(parsed.options, *result);
  const std::string text = quadrantial::report::text_report(parsed.options, *result);
  if (json.front() != '{' || json.back() != '\n') {
    broken("malformed JSON");
  }
  if (text.empty()) {
    broken("an empty report");
  }
  return 0;
}
