// Runs a program of the project as a user does: a separate process with its
// own streams and exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace program_runner {

struct process_result {
  int exit_status = -1;  // also where the program could not be started
  std::string standard_output;
  std::string standard_error;
};

struct run_options {
  const char* program = QUADRANTIAL_PROGRAM;
  std::string standard_input = "/dev/null";  // a path
  std::string directory;                     // the working directory, if not this one
  std::string standard_output;               // a path, instead of a pipe
};

inline std::string read_all(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

inline process_result run(const std::vector<std::string>& arguments,
                          const run_options& options = {}) {
  std::vector<std::string> words{options.program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.standard_input.c_str(), O_RDONLY, 0);
  if (options.standard_output.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, options.standard_output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  process_result result;
  // Both pipes are drained at once, so that neither can fill and stall the
  // program.
  std::thread error_reader([&] { result.standard_error = read_all(err[0]); });
  result.standard_output = read_all(out[0]);
  error_reader.join();
  if (spawned != 0) {
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace program_runner
