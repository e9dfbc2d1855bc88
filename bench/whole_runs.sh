#!/usr/bin/env bash
# Whole runs of the program, beside a process that does nothing, with hyperfine.
#   bench/whole_runs.sh BUILD_DIR   (configured with -DQUADRANTIAL_BUILD_BENCHMARKS=ON)
set -euo pipefail
build=${1:-build-bench}
program="$build/quadrantial"
hyperfine --warmup 20 --min-runs 200 -N --export-markdown "${2:-/dev/stdout}" \
  "$build/bench/empty_program" \
  "$program 4 50 5 10 3" \
  "$program 700 800 760 740 3" \
  "$program 100 49900 49900 99 3" \
  "$program 25000 25000 25000 24999 3"
