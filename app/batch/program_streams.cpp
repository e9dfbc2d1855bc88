// The program's own streams and files: standard input, output and error, the
// named inputs opened once, and a quiet pipe's read that ends when the run
// stops or the output goes away.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream_runner.hpp"
#include "work_item.hpp"

namespace quadrantial::batch {

namespace {

// Longer than the buffers of a chunk of short lines.
constexpr std::size_t MMAP_THRESHOLD = 1024 * KIB;
constexpr std::string_view STANDARD_INPUT_NAME = "(standard input)";

void write_error_text(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Empty, or the reason the write failed.
std::string write_standard_output(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::strerror(errno);
    }
    if (n == 0) {
      return std::strerror(EIO);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::ptrdiff_t read_retrying(int fd, char* buffer, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// A pipe that the run writes to when it stops early, so that a read
// waiting for a quiet input ends.
class stop_signal {
 public:
  stop_signal() {
    if (::pipe2(ends_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      ends_ = {-1, -1};
    }
  }
  stop_signal(const stop_signal&) = delete;
  stop_signal& operator=(const stop_signal&) = delete;
  ~stop_signal() {
    for (const int fd : ends_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  void raise() const {
    if (ends_[1] >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(ends_[1], "", 1);
    }
  }
  int watched() const { return ends_[0]; }

 private:
  std::array<int, 2> ends_{};
};

enum class wait_outcome { readable, output_gone, stopped };

// Waits until fd can be read, standard output has gone away (a pipe whose
// reader ended) or the run stops, so that a quiet input does not keep a
// finished run alive.
wait_outcome wait_for_input(int fd, const stop_signal& stop) {
  std::array<pollfd, 3> watched{
      {{fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {stop.watched(), POLLIN, 0}}};
  for (;;) {
    const int n = ::poll(watched.data(), watched.size(), -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || watched[0].revents != 0) {
      return wait_outcome::readable;
    }
    if (watched[2].revents != 0) {
      return wait_outcome::stopped;
    }
    return (watched[1].revents & (POLLERR | POLLHUP)) != 0 ? wait_outcome::output_gone
                                                           : wait_outcome::readable;
  }
}

bool input_ready(int fd) {
  pollfd watched{fd, POLLIN, 0};
  int n = 0;
  do {
    n = ::poll(&watched, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n != 0;
}

// A descriptor of 0, 1 or 2 that is closed gets /dev/null, so that no input
// opened later takes its place; returns which were closed.
std::array<bool, 3> hold_standard_descriptors() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    closed.at(static_cast<std::size_t>(fd)) = ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (closed.at(static_cast<std::size_t>(fd))) {
      const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (held >= 0 && held != fd) {
        ::close(held);
      }
    }
  }
  return closed;
}

// Many named inputs are all open at once.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// An open input; standard input is not closed.
class input_file {
 public:
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() {
    if (fd_ > STDERR_FILENO) {
      ::close(fd_);
    }
  }

  // Opens the input once; returns the message when it cannot be read.
  std::string open(const std::string& argument, bool standard_input_closed,
                   const std::optional<struct stat>& output) {
    name_ = argument == "-" ? std::string(STANDARD_INPUT_NAME) : argument;
    if (argument == "-") {
      if (standard_input_closed) {
        return cannot_read(name_, EBADF);
      }
      fd_ = STDIN_FILENO;
    } else {
      // A FIFO opens without waiting for its writer (a writer that fills
      // an earlier input first would wait for this run), and is waited for
      // when its turn comes.
      fd_ = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ >= 0 && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        return cannot_read(name_, errno);
      }
    }
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
      return cannot_read(name_, errno);
    }
    if (S_ISDIR(status.st_mode)) {
      return cannot_read(name_, EISDIR);
    }
    if (output && status.st_dev == output->st_dev && status.st_ino == output->st_ino) {
      // It would read its own results without end.
      return "quadrantial-batch: " + name_ + ": input file is output file\n";
    }
    if (S_ISREG(status.st_mode)) {
      size_ = static_cast<std::uint64_t>(status.st_size);
    }
    return {};
  }

  stream_input as_stream(const stop_signal& stop) const {
    stream_input input;
    input.name = name_;
    input.size = size_;
    const int fd = fd_;
    if (size_) {
      input.read = [fd](char* buffer, std::size_t size) { return read_retrying(fd, buffer, size); };
      return input;
    }
    // A pipe, terminal or device: what has arrived is written before
    // waiting for more.
    input.read = [fd, &stop](char* buffer, std::size_t size) -> std::ptrdiff_t {
      switch (wait_for_input(fd, stop)) {
        case wait_outcome::stopped:
          return 0;
        case wait_outcome::output_gone:
          ::raise(SIGPIPE);
          errno = EPIPE;
          return -1;
        case wait_outcome::readable:
          break;
      }
      return read_retrying(fd, buffer, size);
    };
    input.more_ready = [fd] { return input_ready(fd); };
    return input;
  }

 private:
  int fd_ = -1;
  std::string name_;
  std::optional<std::uint64_t> size_;
};

// Standard output's file when it is a regular one: an input must not be it.
std::optional<struct stat> regular_output_file() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    return status;
  }
  return std::nullopt;
}

}  // namespace

int run_batch(const batch_options& options) {
  // The buffers of long lines are mapped and unmapped whole. With the
  // allocator's sliding threshold, each worker's arena would keep the
  // largest it ever freed, and the budget would not hold.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD));
  const std::array<bool, 3> closed = hold_standard_descriptors();
  if (closed[1]) {
    write_error_text("quadrantial-batch: cannot write to standard output: " +
                     std::string(std::strerror(EBADF)) + "\n");
    return 2;
  }
  raise_open_file_limit();
  const std::optional<struct stat> output_file = regular_output_file();
  // Every input is opened once, before anything is written; a FIFO's writer
  // keeps its reader from then on.
  const stop_signal stop;
  std::deque<input_file> files;
  std::vector<stream_input> inputs;
  inputs.reserve(options.inputs.size());
  for (const std::string& argument : options.inputs) {
    const std::string problem = files.emplace_back().open(argument, closed[0], output_file);
    if (!problem.empty()) {
      write_error_text(problem);
      return 2;
    }
    inputs.push_back(files.back().as_stream(stop));
  }
  stream_output output;
  output.write = write_standard_output;
  output.message = write_error_text;
  output.stopped = [&stop] { stop.raise(); };
  output.show_progress = ::isatty(STDERR_FILENO) == 1;
  return run_streams(options, inputs, output);
}

}  // namespace quadrantial::batch
