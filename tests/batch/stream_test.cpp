// quadrantial-batch on hostile streams: FIFOs, closed and shared
// descriptors, slow producers, read errors, carriage returns, overlong lines
// and endless input; and the stream runner in-process on the stream corpus.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../program_runner.hpp"
#include "stream_contract.hpp"

namespace {

// A scratch directory that lives as long as the test.
class scratch_directory {
 public:
  scratch_directory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quadrantial-stream-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  ~scratch_directory() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& text = "") const {
    std::string written = path(name);
    std::ofstream(written, std::ios::binary) << text;
    return written;
  }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The program as a child process whose standard streams are descriptors of
// the test's (-1: closed), or for the output a pipe the test reads (-2).
class child_program : public program_runner::child_process {
 public:
  struct streams {
    int input = program_runner::stream_choice::CLOSED;
    int output = program_runner::stream_choice::PIPE;
  };

  child_program(const std::vector<std::string>& arguments, streams chosen)
      : child_process(QUADRANTIAL_BATCH_PROGRAM, arguments, {{}, chosen.input},
                      {{}, chosen.output}) {}
};

constexpr std::chrono::seconds PATIENCE{20};

int open_file(const std::string& path, int flags = O_RDONLY) {
  return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
}

TEST(BatchStreams, FifosAreOpenedOnceAndReadInTurn) {
  const scratch_directory directory;
  const std::string first = directory.path("first");
  const std::string second = directory.path("second");
  ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
  // One writer after the other, as a script writes them: more than a pipe
  // holds into the first, then a pause before the second is closed.
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    lines += "4 50 5 10\n";
  }
  std::thread writer([&] {
    for (const std::string& fifo : {first, second}) {
      const int fd = open_file(fifo, O_WRONLY);
      const std::string& text = fifo == first ? lines : std::string("3 1 1 3\n");
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::close(fd);
    }
  });
  child_program program({"--classic", "-r", "two_tail", first, second}, {});
  EXPECT_EQ(program.finish(PATIENCE), 0) << program.error();
  writer.join();
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    expected += "4 50 5 10\t0.0191171\n";
  }
  EXPECT_TRUE(program.output() == expected + "3 1 1 3\t0.485714\n");
}

TEST(BatchStreams, StandardDescriptorsAreNotTakenByInputs) {
  const scratch_directory directory;
  const std::string file = directory.file("tables", "4 50 5 10\n");
  {
    // Standard input closed: the file once, and - cannot be read.
    child_program program({"-r", "two_tail", file, "-"}, {});
    EXPECT_EQ(program.finish(PATIENCE), 2);
    EXPECT_EQ(program.output(), "");
    EXPECT_EQ(program.error(), "quadrantial-batch: cannot read (standard input): " +
                                   std::string(std::strerror(EBADF)) + "\n");
  }
  {
    child_program program({"--classic", "-r", "two_tail", file}, {});
    EXPECT_EQ(program.finish(PATIENCE), 0) << program.error();
    EXPECT_EQ(program.output(), "4 50 5 10\t0.0191171\n");
  }
  {
    // Standard output closed.
    const int input = open_file(file);
    child_program program({file}, {input, -1});
    ::close(input);
    EXPECT_EQ(program.finish(PATIENCE), 2);
    EXPECT_EQ(program.error().rfind("quadrantial-batch: cannot write to standard output: ", 0), 0U);
  }
}

TEST(BatchStreams, AnInputThatIsTheOutputFileIsRefused) {
  const scratch_directory directory;
  const std::string text = "4 50 5 10\n";
  const std::string file = directory.file("tables", text);
  for (const bool as_standard_input : {false, true}) {
    const int output = open_file(file, O_WRONLY | O_APPEND);
    const int input = as_standard_input ? open_file(file) : open_file("/dev/null");
    child_program program({as_standard_input ? "-" : file}, {input, output});
    ::close(output);
    ::close(input);
    EXPECT_EQ(program.finish(PATIENCE), 2);
    const std::string name = as_standard_input ? "(standard input)" : file;
    EXPECT_EQ(program.error(), "quadrantial-batch: " + name + ": input file is output file\n");
    EXPECT_EQ(read_file(file), text);
  }
}

// Writes text to fd, then waits for pause.
void write_then_wait(int fd, const std::string& text, std::chrono::milliseconds pause) {
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::this_thread::sleep_for(pause);
}

TEST(BatchStreams, ResultsOfASlowProducerAppearAsItsLinesArrive) {
  for (const char* jobs : {"-j1", "-j4"}) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    child_program program({jobs, "--classic", "-r", "two_tail"}, {pipe_ends[0], -2});
    ::close(pipe_ends[0]);
    // The first result is there before the second line is written; a
    // carriage return at the end of one write is a line end whether or not
    // a line feed follows in the next.
    write_then_wait(pipe_ends[1], "4 50 5 10\r", std::chrono::milliseconds(0));
    EXPECT_TRUE(program.output_reaches("0.0191171\r\n", PATIENCE)) << jobs;
    write_then_wait(pipe_ends[1], "\n3 1 1 3\n", std::chrono::milliseconds(0));
    EXPECT_TRUE(program.output_reaches("0.485714\n", PATIENCE)) << jobs;
    ::close(pipe_ends[1]);
    EXPECT_EQ(program.finish(PATIENCE), 0) << jobs;
    EXPECT_EQ(program.output(), "4 50 5 10\t0.0191171\r\n3 1 1 3\t0.485714\n") << jobs;
  }
}

TEST(BatchStreams, AFailedOutputEndsARunWaitingForInput) {
  // The input stays open and quiet after its first line.
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  {
    child_program program({"-r", "two_tail"}, {pipe_ends[0], -2});
    write_then_wait(pipe_ends[1], "4 50 5 10\n", std::chrono::milliseconds(0));
    ASSERT_TRUE(program.output_reaches("\n", PATIENCE));
    // The reader of the output goes away, as head(1) does.
    program.close_output();
    program.finish(PATIENCE);
    EXPECT_TRUE(program.killed_by(SIGPIPE));
  }
  for (const char* jobs : {"-j1", "-j3"}) {
    const int full = open_file("/dev/full", O_WRONLY);
    child_program program({jobs, "-r", "two_tail"}, {pipe_ends[0], full});
    ::close(full);
    write_then_wait(pipe_ends[1], "4 50 5 10\n", std::chrono::milliseconds(0));
    EXPECT_EQ(program.finish(PATIENCE), 2) << jobs;
    EXPECT_EQ(program.error(), "quadrantial-batch: cannot write to standard output: " +
                                   std::string(std::strerror(ENOSPC)) + "\n")
        << jobs;
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(BatchStreams, LinesReadBeforeAReadErrorAreWritten) {
  for (const char* jobs : {"-j1", "-j3"}) {
    // A socket whose peer closes with data unread fails with a connection
    // reset once the data sent before it is read.
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const std::string lines = "4 50 5 10\n3 1 1 3\n9 1 1";
    ASSERT_EQ(::write(sockets[0], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_EQ(::write(sockets[1], "x", 1), 1);
    child_program program({jobs, "--classic", "-r", "two_tail"}, {sockets[1], -2});
    ::close(sockets[1]);
    ::close(sockets[0]);
    EXPECT_EQ(program.finish(PATIENCE), 2) << jobs;
    // The unfinished last line goes with the error.
    EXPECT_EQ(program.output(), "4 50 5 10\t0.0191171\n3 1 1 3\t0.485714\n") << jobs;
    EXPECT_EQ(program.error(), "quadrantial-batch: cannot read (standard input): " +
                                   std::string(std::strerror(ECONNRESET)) + "\n")
        << jobs;
  }
}

TEST(BatchStreams, ALineOverTheLimitIsABadRecord) {
  const std::string long_line(300, 'v');
  const std::string at_limit = std::string(91, ' ') + "4 50 5 10";  // 100 bytes
  struct limit_case {
    std::string text;
    std::vector<std::string> options;
    std::string output;
    std::string messages;
    int status;
  };
  const std::string message =
      "quadrantial-batch: (standard input):2: the line is longer than 100 bytes (see --max-line)\n";
  const std::string summary =
      message + "quadrantial-batch: 1 of 3 records was bad, the first at (standard input):2\n";
  const std::vector<limit_case> cases = {
      {"3 1 1 3\n" + long_line + "\r\n" + at_limit + "\n",
       {},
       "3 1 1 3\t0.485714\n\tNA\r\n" + at_limit + "\t0.0191171\n",
       summary,
       1},
      {"3 1 1 3\r" + long_line + "\r" + at_limit,
       {},
       "3 1 1 3\t0.485714\r\n\tNA\r\n" + at_limit + "\t0.0191171\n",
       summary,
       1},
      {"3 1 1 3\n" + long_line,
       {},
       "3 1 1 3\t0.485714\n\tNA\n",
       message + "quadrantial-batch: 1 of 2 records was bad, the first at (standard input):2\n",
       1},
      {"3 1 1 3\n" + long_line + "\n" + at_limit + "\n",
       {"--strict"},
       "3 1 1 3\t0.485714\n",
       message,
       2},
  };
  const scratch_directory directory;
  for (const limit_case& c : cases) {
    for (const char* jobs : {"-j1", "-j2"}) {
      const int input = open_file(directory.file("input", c.text));
      std::vector<std::string> arguments{jobs, "--max-line", "100", "--classic", "-r", "two_tail"};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      child_program program(arguments, {input, -2});
      ::close(input);
      EXPECT_EQ(program.finish(PATIENCE), c.status) << c.text;
      EXPECT_EQ(program.output(), c.output) << c.text;
      EXPECT_EQ(program.error(), c.messages) << c.text;
    }
  }
}

TEST(BatchStreams, EndlessInputWithoutLineEndsStaysInBoundedMemory) {
  const int input = open_file("/dev/zero");
  child_program program({"-j4"}, {input, -2});
  ::close(input);
  // Still reading after a while, not grown to gigabytes nor ended by an
  // allocation failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(::waitpid(program.pid(), nullptr, WNOHANG), 0);
  ::kill(program.pid(), SIGTERM);
  program.finish(PATIENCE);
  EXPECT_TRUE(program.killed_by(SIGTERM));
  EXPECT_LT(program.peak_memory_kib(), 256 * 1024);
  EXPECT_EQ(program.output(), "");
}

TEST(BatchStreams, TheRunnerKeepsItsContractOnTheStreamCorpus) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUADRANTIAL_STREAM_CORPUS)) {
    const std::string bytes = read_file(entry.path().string());
    const stream_contract::stream_case c =
        stream_contract::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(stream_contract::contract_problem(c), "") << entry.path();
    ++replayed;
  }
  EXPECT_GT(replayed, 0U);
}

}  // namespace
