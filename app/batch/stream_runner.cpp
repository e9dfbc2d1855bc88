/*
 * Settles the thread count, request and memory plan of a run, then processes the inputs in a
 * pipeline or on the calling thread. Both ways feed one output_writer, which afterwards writes the
 * adjusted results, summarizes and gives the exit status.
 */
#include "stream_runner.hpp"

#include <sched.h>

#include <algorithm>
#include <new>
#include <thread>

#include "chunk_pipeline.hpp"
#include "output_writer.hpp"
#include "work_item.hpp"

namespace quadrantial::batch {

namespace {

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the cores this process may use, which can be fewer than the machine
  // has.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

}  // namespace

int run_streams(const batch_options& options, const std::vector<stream_input>& inputs,
                const stream_output& output) {
  const unsigned jobs = options.jobs == 0 ? available_cores() : options.jobs;
  const record_settings& records = options.records;
  const run_context context{options, inputs, request_for(records),
                            plan_memory(options, inputs, jobs)};
  output_writer writer(output, records);
  try {
    // One job skips the pipeline; a false return falls back to the sequential run with the same
    // writer.
    if (jobs <= 1 || !run_in_pipeline(context, writer, jobs)) {
      run_sequentially(context, writer);
    }
  } catch (const std::bad_alloc&) {
    writer.fail(OUT_OF_MEMORY);
  }
  try {
    writer.write_adjusted();
  } catch (const std::bad_alloc&) {
    writer.fail(OUT_OF_MEMORY);
  }
  writer.summarize();
  return writer.exit_status();
}

}  // namespace quadrantial::batch
