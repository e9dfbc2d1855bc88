// Runs a program of the project as a user does: a separate process with its
// own streams and exit status. run() waits for the whole result; a
// child_process is watched while it runs, with standard streams the test
// chooses.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace program_runner {

// Where a standard stream of the child goes: a path, a descriptor of the
// test's (CLOSED: none at all), or, for the output, a pipe the test reads.
struct stream_choice {
  static constexpr int PIPE = -2;
  static constexpr int CLOSED = -1;
  std::string path;
  int fd = PIPE;
};

struct run_options {
  const char* program = QUADRANTIAL_PROGRAM;
  std::string standard_input = "/dev/null";  // a path
  std::string directory;                     // the working directory, if not this one
  std::string standard_output;               // a path, instead of a pipe
};

struct process_result {
  int exit_status = -1;  // also where the program could not be started
  std::string standard_output;
  std::string standard_error;
};

class child_process {
 public:
  using clock = std::chrono::steady_clock;

  child_process(const char* program, const std::vector<std::string>& arguments,
                const stream_choice& input, const stream_choice& output,
                const std::string& directory = {}) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    const bool output_piped = output.path.empty() && output.fd == stream_choice::PIPE;
    if ((output_piped && ::pipe2(out.data(), O_CLOEXEC) != 0) ||
        ::pipe2(err.data(), O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    place(actions, input, 0, O_RDONLY);
    place(actions, output_piped ? stream_choice{{}, out[1]} : output, 1,
          O_WRONLY | O_CREAT | O_TRUNC);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!directory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      status_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    output_ = out[0];
    error_ = err[0];
    if (out[1] >= 0) {
      ::close(out[1]);
    }
    ::close(err[1]);
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  ~child_process() {
    if (pid_ > 0 && status_ == NOT_WAITED) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    close_output();
    if (error_ >= 0) {
      ::close(error_);
    }
  }

  // Reads standard output until it holds wanted, or the deadline passes.
  bool output_reaches(const std::string& wanted, std::chrono::milliseconds within) {
    const clock::time_point deadline = clock::now() + within;
    while (output_text_.find(wanted) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0 || !read_some(output_, output_text_, static_cast<int>(left.count()))) {
        return false;
      }
    }
    return true;
  }

  void close_output() {
    if (output_ >= 0) {
      ::close(output_);
      output_ = -1;
    }
  }

  // Drains both streams at once, so that neither can fill and stall the
  // program, and waits for the end; the child is killed after within, and
  // the status is then -1.
  int finish(std::chrono::milliseconds within) {
    const clock::time_point deadline = clock::now() + within;
    while (output_ >= 0 || error_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0) {
        if (pid_ > 0) {
          ::kill(pid_, SIGKILL);
        }
        break;
      }
      std::array<pollfd, 2> watched{{{output_, POLLIN, 0}, {error_, POLLIN, 0}}};
      if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) <= 0) {
        continue;
      }
      for (std::size_t k = 0; k < 2; ++k) {
        int& fd = k == 0 ? output_ : error_;
        if (watched.at(k).revents != 0 && !read_some(fd, k == 0 ? output_text_ : error_text_, 0)) {
          ::close(fd);
          fd = -1;
        }
      }
    }
    if (status_ == NOT_WAITED) {
      wait();
    }
    return status_;
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_text_; }
  const std::string& error() const { return error_text_; }
  bool killed_by(int signal) const { return signal_ == signal; }
  long peak_memory_kib() const { return peak_memory_kib_; }

 private:
  static constexpr int NOT_WAITED = -3;

  static void place(posix_spawn_file_actions_t& actions, const stream_choice& choice, int target,
                    int open_flags) {
    if (!choice.path.empty()) {
      posix_spawn_file_actions_addopen(&actions, target, choice.path.c_str(), open_flags, 0644);
    } else if (choice.fd == stream_choice::CLOSED) {
      posix_spawn_file_actions_addclose(&actions, target);
    } else {
      // The same descriptor as the target loses its close-on-exec flag.
      posix_spawn_file_actions_adddup2(&actions, choice.fd, target);
    }
  }

  // False at the end of the stream or when nothing came within the wait.
  static bool read_some(int fd, std::string& text, int wait_ms) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, wait_ms) <= 0) {
      return false;
    }
    char buffer[1 << 16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  void wait() {
    int status = 0;
    rusage usage{};
    ::wait4(pid_, &status, 0, &usage);
    peak_memory_kib_ = usage.ru_maxrss;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
  int status_ = NOT_WAITED;
  int signal_ = 0;
  long peak_memory_kib_ = 0;
  std::string output_text_;
  std::string error_text_;
};

// Runs the program to its end, however long it takes.
inline process_result run(const std::vector<std::string>& arguments,
                          const run_options& options = {}) {
  const stream_choice output =
      options.standard_output.empty() ? stream_choice{} : stream_choice{options.standard_output};
  child_process child(options.program, arguments, stream_choice{options.standard_input}, output,
                      options.directory);
  process_result result;
  result.exit_status = child.finish(std::chrono::hours(24 * 365));
  result.standard_output = child.output();
  result.standard_error = child.error();
  return result;
}

}  // namespace program_runner
