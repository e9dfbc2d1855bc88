// The command line of quadrantial-batch.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "record_processor.hpp"

namespace quadrantial::batch {

// The longest line read as a record, unless --max-line says otherwise.
inline constexpr std::size_t DEFAULT_MAX_LINE = std::size_t{4} << 20U;
inline constexpr std::size_t MAX_MAX_LINE = std::size_t{1} << 30U;

struct batch_options {
  record_settings records;
  bool header = false;
  // -c by names: each input's header gives the fields of its counts.
  std::optional<std::array<std::string, 4>> count_field_names;
  unsigned jobs = 0;  // 0: one per available core
  // Bytes of a line without its line end; a longer line is a bad record.
  std::size_t max_line = DEFAULT_MAX_LINE;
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
