#!/usr/bin/env bash
# Whole runs of the program, beside a statically linked process that does
# nothing, with hyperfine: the small example and the worst tables at the
# largest classic grand total, one in each mode.
#   bench/whole_runs.sh BUILD_DIR [MARKDOWN_FILE]   (configured with -DQUADRANTIAL_BUILD_BENCHMARKS=ON)
set -euo pipefail
build=${1:-build-bench}
program="$build/quadrantial"
hyperfine --warmup 20 --min-runs 200 -N --export-markdown "${2:-/dev/stdout}" \
  "$build/bench/empty_program" \
  "$program 4 50 5 10 3" \
  "$program 700 800 760 740 3" \
  "$program 100 49900 49900 99 3" \
  "$program 25000 25000 25000 24999 3" \
  "$program 25002 24994 24998 25005 3" \
  "$program 50000 0 0 49999 1" \
  "$program 1 49999 49999 0 2"
