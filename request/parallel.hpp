// Many tables on several threads: the blocks of a range handed out to a
// pool, with a hook that can stop the work between blocks.
#pragma once

#include <cstddef>
#include <functional>

namespace quadrantial::request {

// Tables per block that a thread takes: small enough that tables of very
// different cost still share out evenly, large enough that the threads
// rarely meet on the shared counter or on each other's output.
inline constexpr std::size_t BLOCK_SIZE = 256;
// Tables per call of the work: a stop takes effect after at most this many
// tables on each thread, even where one table takes milliseconds.
inline constexpr std::size_t STEP_SIZE = 8;

// How often the calling thread asks cancelled().
inline constexpr int CANCEL_POLL_MILLISECONDS = 10;

// Runs work(begin, end) over [0, count), in steps of blocks, on up to threads
// threads (fewer when the system refuses more). Without cancelled, the
// calling thread is one of them. With it, the calling thread only watches: it
// asks cancelled() every CANCEL_POLL_MILLISECONDS, and once that says so no
// step starts. Every thread has ended when the call returns. An exception from
// work or cancelled stops the blocks not yet started and is rethrown here.
// Returns false when cancelled. At most one step is done on the calling
// thread alone, without asking cancelled(); at most one block on the calling
// thread alone, asking before each step.
bool run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t, std::size_t)>& work,
                     const std::function<bool()>& cancelled = {});

}  // namespace quadrantial::request
