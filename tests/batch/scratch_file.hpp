// Scratch files for the end-to-end tests: a text as a file that lives as
// long as the test, and the program run on it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace batch_test {

inline std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A scratch file that lives as long as the test.
class scratch_file {
 public:
  explicit scratch_file(const std::string& text) {
    static int counter = 0;
    path_ =
        (std::filesystem::temp_directory_path() /
         ("quadrantial-batch-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
            .string();
    std::ofstream(path_, std::ios::binary) << text;
  }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  ~scratch_file() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline process_result run_on_text(const std::vector<std::string>& arguments,
                                  const std::string& text) {
  const scratch_file input(text);
  run_options options;
  options.standard_input = input.path();
  return run(arguments, options);
}

}  // namespace batch_test
