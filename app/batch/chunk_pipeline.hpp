// Processing a run's chunks: on the calling thread alone, or read in order
// on the calling thread, processed on a pool of workers and written in order
// by a writer thread.
#pragma once

#include <vector>

#include "batch_options.hpp"
#include "output_writer.hpp"
#include "quadrantial/fisher.hpp"
#include "stream_runner.hpp"
#include "work_item.hpp"

namespace quadrantial::batch {

struct run_context {
  const batch_options& options;
  const std::vector<stream_input>& inputs;
  fisher_request request;
  memory_plan plan;
};

// Every input in turn on the calling thread; returns the exit status so far.
int run_sequentially(const run_context& context, output_writer& writer);

// The inputs through the reader, workers threads and the writer thread;
// false when no thread could be started, before anything was read.
bool run_in_pipeline(const run_context& context, output_writer& writer, unsigned workers);

}  // namespace quadrantial::batch
