// The whole run of quadrantial-batch over its inputs: chunks of lines are read
// in order, processed on a pool of threads and written in input order, with
// the chunks in flight bounded in number and in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_options.hpp"

namespace quadrantial::batch {

// One input as the runner reads it.
struct stream_input {
  std::string name;  // as messages show it
  // Reads up to size bytes into buffer: their count, 0 at the end, or -1
  // with errno set (EPIPE: the output has gone away meanwhile).
  std::function<std::ptrdiff_t(char* buffer, std::size_t size)> read;
  // Whether a read would return at once. When it would not, the lines read
  // so far are processed and written before waiting. None: always.
  std::function<bool()> more_ready;
  std::optional<std::uint64_t> size;  // of a regular file, for the progress line
};

struct stream_output {
  // Writes all of text; returns the reason ("No space left on device") when
  // it could not.
  std::function<std::string(std::string_view text)> write;
  // Standard error: messages and the progress line.
  std::function<void(std::string_view text)> message;
  // Called, on any thread, when the run stops before its inputs end (the
  // output failed, a strict run met a bad record), so that a read waiting
  // for input can end. None: reads are not waited out.
  std::function<void()> stopped;
  bool show_progress = false;
};

// Processes the inputs in order with options.jobs threads (0 is taken as 1)
// and returns the exit status: 0 when every record was good, 1 when some
// were bad, 2 when an input could not be read, the output could not be
// written or memory ran out.
int run_streams(const batch_options& options, const std::vector<stream_input>& inputs,
                const stream_output& output);

// The program's run: opens the named inputs, reads them, writes to standard
// output and standard error, and returns the exit status.
int run_batch(const batch_options& options);

}  // namespace quadrantial::batch
