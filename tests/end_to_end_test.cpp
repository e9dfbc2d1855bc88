// The installed program as a user runs it: a separate process, its real
// streams and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "usage.hpp"

namespace {

struct process_result {
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Runs the program; standard output goes to stdout_path when one is given.
process_result run_program(const std::vector<std::string>& arguments,
                           const char* stdout_path = nullptr) {
  std::vector<std::string> words{QUADRANTIAL_PROGRAM};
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
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  process_result result;
  result.standard_output = read_all(out[0]);
  result.standard_error = read_all(err[0]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Program, WritesOneNumberWithoutLineFeed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"4", "50", "5", "10"}, "0.0167578"},
      {{"4", "50", "5", "10", "3"}, "0.0191171"},
      {{"0", "100", "100", "0", "3"}, "2.20876e-059"},
      {{"12abc", " 7", "3", "1", "1.9"}, "0.565217"},
      {{"99999", "0", "0", "0"}, "1"},
      {{"2147483647", "2147483647", "2147483647", "2147483647", "1"}, "0.500009"},
  };
  for (const auto& [arguments, printed] : cases) {
    const process_result result = run_program(arguments);
    EXPECT_EQ(result.standard_output, printed);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(Program, ShowsTheUsageScreenForOtherArgumentCounts) {
  for (std::size_t count : {0U, 1U, 3U, 6U, 9U}) {
    const process_result result = run_program(std::vector<std::string>(count, "1"));
    EXPECT_EQ(result.standard_output, quadrantial::usage_screen()) << count;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(Program, RejectsNegativeCountsOnStandardError) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-1", "2", "3", "4"},
                                             {"50000", "50000", "0", "-1"},
                                             {"2147483647", "-2147483648", "1", "1", "2"}}) {
    const process_result result = run_program(arguments);
    EXPECT_EQ(result.standard_output, "") << arguments[0];
    EXPECT_EQ(result.exit_status, 1) << arguments[0];
    ASSERT_FALSE(result.standard_error.empty());
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1);
    EXPECT_EQ(result.standard_error.rfind("quadrantial: ", 0), 0U);
  }
}

TEST(Program, ReportsAResultThatCannotBeWritten) {
  const process_result result = run_program({"4", "50", "5", "10"}, "/dev/full");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_error, "quadrantial: cannot write to standard output\n");
}

}  // namespace
