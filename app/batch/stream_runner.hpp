// The whole run of quadrantial-batch over its inputs: chunks of lines are read
// in order, processed on a pool of threads and written in input order, with
// a bounded number of chunks in flight.
#pragma once

#include "batch_options.hpp"

namespace quadrantial::batch {

// Reads the inputs, writes to standard output and standard error, and
// returns the exit status: 0 when every record was good, 1 when some were
// bad, 2 when an input could not be read or the output could not be written.
int run_batch(const batch_options& options);

}  // namespace quadrantial::batch
