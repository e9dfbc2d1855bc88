// A chunk of input on its way through a run, and the memory plan that bounds
// the chunks in flight.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_options.hpp"
#include "record_processor.hpp"
#include "stream_runner.hpp"

namespace quadrantial::batch {

constexpr std::size_t KIB = 1024;
// A chunk of short lines holds about this much text: a few thousand
// records, enough that waking a thread for it costs next to nothing beside
// them.
constexpr std::size_t CHUNK_BYTES = 64 * KIB;
constexpr std::size_t READ_BYTES = 64 * KIB;
// The rows and messages of one chunk stay below this, which bounds its
// number of lines.
constexpr std::size_t RESULT_BYTES = 2048 * KIB;
// The chunks in flight stay within this, unless --max-line needs more.
constexpr std::size_t MEMORY_BUDGET = 64 * KIB * KIB;
constexpr std::string_view OUT_OF_MEMORY = "quadrantial-batch: out of memory\n";

// The bounds that keep a run's memory within its budget whatever the input.
// A chunk of short lines is charged for the most its text, rows and messages
// can take until it is processed, then for the bytes its buffers hold (see
// held_bytes); such chunks take at most seven eighths of the budget. A line
// longer than a chunk is charged as it is read, and waits until its charge
// fits beside the chunks in flight (or until it is alone).
struct memory_plan {
  std::size_t max_line = DEFAULT_MAX_LINE;
  std::size_t max_lines = 1;      // in one chunk
  std::size_t chunk_charge = 0;   // of a chunk of short lines
  std::size_t row_bytes = 0;      // the most a line adds to its output
  std::size_t message_bytes = 0;  // the longest message about a line
  std::size_t budget = MEMORY_BUDGET;
  std::size_t max_chunks = 1;  // in flight, whatever their charges

  // A long line's text, its copy in the output and their spare capacity.
  static std::size_t long_line_charge(std::size_t bytes) { return 4 * bytes; }
};

memory_plan plan_memory(const batch_options& options, const std::vector<stream_input>& inputs,
                        unsigned workers);

// The message for a read of the named input that failed with error.
std::string cannot_read(std::string_view name, int error);

enum class chunk_kind {
  lines,        // whole lines, to be processed
  unread_line,  // a line longer than the limit, read past
  read_error,   // reading failed after the lines before it
  end,          // the input is at its end
};

// A chunk on its way from the reader through a worker to the writer.
struct work_item {
  chunk_kind kind = chunk_kind::lines;
  std::string text;
  chunk_origin origin;
  bool crlf = false;             // of an unread line
  std::size_t lines = 0;         // at most, in a chunk of lines
  std::uint64_t end_offset = 0;  // bytes of the input up to the chunk's end
  std::optional<std::uint64_t> source_size;
  // The settings of the chunk's input (its header may have chosen the count
  // fields).
  std::shared_ptr<const record_settings> settings;
  chunk_result result;
  // A message that ends the run: a read error, or a strict run's unread
  // line.
  std::string fatal_error;
  bool out_of_memory = false;
  std::size_t extra_charge = 0;  // for a line longer than a chunk
  // Against the budget while the item is in flight or kept for reuse; and
  // the most its messages have held since its buffers were made.
  std::size_t charge = 0;
  std::size_t diagnostics_held = 0;
  bool done = false;  // processed; guarded by the pipeline's lock
};

// Releases the buffers of an item that held a long line, so that the items
// kept for reuse stay within their charge.
inline void trim(work_item& item) {
  if (item.extra_charge > 0) {
    std::string().swap(item.text);
    std::string().swap(item.result.output);
    std::string().swap(item.result.diagnostics);
    item.extra_charge = 0;
    item.diagnostics_held = 0;
  }
}

// Asks for bytes beyond a chunk's charge; false when the run is stopping.
using charge_request = std::function<bool(std::size_t bytes)>;

// The bytes an item's buffers hold for it: all they were given, but of the
// messages' reserve, mostly never written, only what was written.
inline std::size_t held_bytes(work_item& item) {
  chunk_result& result = item.result;
  item.diagnostics_held = std::max(item.diagnostics_held, result.diagnostics.size());
  return item.text.capacity() + result.output.capacity() + item.diagnostics_held +
         result.p_values.capacity() * sizeof(chunk_result::adjusted_record);
}

}  // namespace quadrantial::batch
