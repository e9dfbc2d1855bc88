#!/usr/bin/env bash
# Throughput and peak memory of quadrantial-batch on generated files of random
# tables, beside the loops users run today: SciPy's fisher_exact and R's
# fisher.test over the same file, and a shell loop over the four-argument
# program. Every run writes the four P-values of every table. Not part of CI.
#   bench/batch_compare.sh [BUILD_DIR]            (default: build)
#   bench/batch_compare.sh --scaling [BUILD_DIR]  thread scaling (see below)
# Environment:
#   SIZES        table counts for quadrantial-batch (default 1e4 ... 1e7)
#   CLASSIC_MAX  largest count for --classic on one core (default 1000000)
#   PEER_SIZES   table counts for the SciPy and R loops (default 10000)
#   SHELL_SIZE   tables for the shell loop (default 1000)
#   MAX_TOTAL    largest grand total of a table (default 100)
#   PYTHON       an interpreter with SciPy and NumPy (default /usr/bin/python3)
# With --scaling: the seconds of quadrantial-batch at each of THREADS (default
# 1 2 4 8 and every core) on SCALING_TABLES tables (default 4e6) with grand
# totals up to 100, and a tenth as many up to 1e5, the thread counts
# interleaved in ROUNDS rounds (default 7); speed-ups are formed within a
# round, and the table gives the medians. BASELINE, another build of the
# program, runs beside it in every round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scaling=false
if [ "${1:-}" = --scaling ]; then
  scaling=true
  shift
fi
build=$(cd "${1:-build}" && pwd)
batch="$build/quadrantial-batch"
single="$build/quadrantial"
python=${PYTHON:-/usr/bin/python3}
sizes=${SIZES:-"10000 100000 1000000 10000000"}
classic_max=${CLASSIC_MAX:-1000000}
peer_sizes=${PEER_SIZES:-10000}
shell_size=${SHELL_SIZE:-1000}
max_total=${MAX_TOTAL:-100}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input_for() {
  local file="$work/tables-$1.txt"
  [ -f "$file" ] || "$python" "$here/batch_generate.py" "$1" "$max_total" >"$file"
  echo "$file"
}

# Runs a command with its standard output in a file; prints "seconds peak_KiB"
# (wall-clock seconds from the shell's clock, peak resident size from time).
measure() {
  local out=$1 start end
  shift
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$out" 2>/dev/null || true
  end=$(date +%s.%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(tail -1 "$work/time")"
}

row() {  # name, tables, "seconds KiB"
  local name=$1 count=$2 seconds kib
  read -r seconds kib <<<"$3"
  awk -v n="$name" -v c="$count" -v s="$seconds" -v k="$kib" 'BEGIN {
    rate = s > 0 ? c / s : 0
    printf "| %-42s | %10d | %9.3f | %14.0f | %8.1f |\n", n, c, s, rate, k / 1024 }'
}

shell_loop() {
  while read -r a b c d; do
    printf '%s %s %s %s' "$a" "$b" "$c" "$d"
    for mode in "" 1 2 3; do
      # shellcheck disable=SC2086
      printf '\t%s' "$("$single" "$a" "$b" "$c" "$d" $mode)"
    done
    printf '\n'
  done <"$1"
}
export -f shell_loop
export single

scaling_table() {  # max_total tables
  local total=$1 count=$2 file="$work/scaling-$1.txt" round j program seconds
  "$python" "$here/batch_generate.py" "$count" "$total" >"$file"
  local programs=("$batch")
  [ -z "${BASELINE:-}" ] || programs+=("$BASELINE")
  : >"$work/times"
  for round in $(seq "${ROUNDS:-7}"); do
    for j in ${THREADS:-1 2 4 8 $cores}; do
      for program in "${programs[@]}"; do
        read -r seconds _ <<<"$(measure /dev/null "$program" -j "$j" "$file")"
        echo "$round $j $program $seconds" >>"$work/times"
      done
    done
  done
  "$python" - "$work/times" "$total" "$count" <<'EOF'
import collections, statistics, sys
times = collections.defaultdict(dict)  # (program, threads) -> round -> seconds
for line in open(sys.argv[1]):
    round_, threads, program, seconds = line.split()
    times[(program, int(threads))][round_] = float(seconds)
for program in dict.fromkeys(p for p, _ in times):
    print(f"\n{program}: {sys.argv[3]} tables, grand totals up to {sys.argv[2]}\n")
    print("| threads | median seconds | speed-up | of linear |")
    print("|---:|---:|---:|---:|")
    one = times[(program, 1)]
    for (p, threads), by_round in sorted(times.items()):
        if p == program:
            speedup = statistics.median(one[r] / s for r, s in by_round.items())
            print(f"| {threads} | {statistics.median(by_round.values()):.3f} | {speedup:.2f} "
                  f"| {speedup / threads:.2f} |")
EOF
}

if $scaling; then
  tables=${SCALING_TABLES:-4000000}
  echo "$cores cores; $(date -u +%Y-%m-%d); load average $(cut -d' ' -f1-3 /proc/loadavg)"
  scaling_table 100 "$tables"
  scaling_table 100000 "$((tables / 10))"
  exit 0
fi

echo "tables with grand totals up to $max_total; $cores cores; $(date -u +%Y-%m-%d)"
echo
printf '| %-42s | %10s | %9s | %14s | %8s |\n' program tables seconds tables/second "peak MiB"
echo "|--------------------------------------------|-----------:|----------:|---------------:|---------:|"
for n in $sizes; do
  file=$(input_for "$n")
  row "quadrantial-batch -j 1" "$n" "$(measure "$work/out" "$batch" -j 1 "$file")"
  row "quadrantial-batch (all $cores cores)" "$n" "$(measure "$work/out" "$batch" "$file")"
  if [ "$n" -le "$classic_max" ]; then
    row "quadrantial-batch --classic -j 1" "$n" \
      "$(measure "$work/out" "$batch" --classic -j 1 "$file")"
  fi
  row "quadrantial-batch --classic (all $cores cores)" "$n" \
    "$(measure "$work/out" "$batch" --classic "$file")"
done
for n in $peer_sizes; do
  file=$(input_for "$n")
  row "SciPy fisher_exact, Python loop" "$n" \
    "$(measure "$work/out" "$python" "$here/batch_peers.py" "$file" /dev/stdout)"
  row "R fisher.test, R loop" "$n" \
    "$(measure "$work/out" Rscript "$here/batch_peers.R" "$file" /dev/stdout)"
done
file=$(input_for "$shell_size")
# shellcheck disable=SC2016  # $1 is the inner shell's
row "shell loop over quadrantial" "$shell_size" \
  "$(measure "$work/out" bash -c 'shell_loop "$1"' _ "$file")"
