// Runs quadrantial-batch (or, by its options, the four-argument program) as a
// user does: a separate process with its own streams and exit status.
#pragma once

#include <string>
#include <vector>

#include "../program_runner.hpp"

namespace batch_test {

using program_runner::process_result;

struct run_options : program_runner::run_options {
  run_options() { program = QUADRANTIAL_BATCH_PROGRAM; }
};

inline process_result run(const std::vector<std::string>& arguments,
                          const run_options& options = {}) {
  return program_runner::run(arguments, options);
}

}  // namespace batch_test
