#!/usr/bin/env bash
# Whole runs of the program, beside a statically linked process that does
# nothing, with hyperfine: the small example, a few more small tables (the
# point probability from four arguments, a tail from five), and the worst
# tables at the largest classic grand total, one in each mode. The machine's
# speed drifts, so the commands are timed in several short rounds, one after
# another in each round, and the ratios are formed within a round; the table
# gives the median over the rounds of each command's median time and of its
# ratios to the empty process and to the small example.
#   bench/whole_runs.sh BUILD_DIR [ROUNDS]   (configured with -DQUADRANTIAL_BUILD_BENCHMARKS=ON)
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-7}
program="$build/quadrantial"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commands=(
  "$build/bench/empty_program"
  "$program 4 50 5 10 3"
  "$program 3 1 1 3"
  "$program 20 30 25 25 1"
  "$program 700 800 760 740 3"
  "$program 100 49900 49900 99 3"
  "$program 25000 25000 25000 24999 3"
  "$program 25002 24994 24998 25005 3"
  "$program 50000 0 0 49999 1"
  "$program 1 49999 49999 0 2"
)
for round in $(seq "$rounds"); do
  hyperfine --warmup 10 --runs 100 -N --style none --export-json "$work/round$round.json" \
    "${commands[@]}" >/dev/null
done
python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
per_round = [json.load(open(f"{work}/round{r}.json"))["results"] for r in range(1, rounds + 1)]
print("| command | median | / empty process | / small example |")
print("|---|---:|---:|---:|")
for k, result in enumerate(per_round[0]):
    times = [r[k]["median"] for r in per_round]
    to_empty = [r[k]["median"] / r[0]["median"] for r in per_round]
    to_small = [r[k]["median"] / r[1]["median"] for r in per_round]
    print(f"| `{result['command']}` | {statistics.median(times) * 1e3:.3f} ms "
          f"| {statistics.median(to_empty):.2f} | {statistics.median(to_small):.2f} |")
EOF
