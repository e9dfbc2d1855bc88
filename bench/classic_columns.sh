#!/usr/bin/env bash
# quadrantial-batch --classic on one core: each P-value column alone beside
# all four, on generated files of random tables with grand totals up to each
# size. The runs of one round follow each other, and the rounds repeat, so
# that every ratio is formed side by side; prints the median seconds of each
# run and its ratio to the dearest single column. Not part of CI.
#   bench/classic_columns.sh [BUILD_DIR]          (default: build)
# Environment:
#   TABLES     tables in each file (default 20000)
#   MAX_TOTALS largest grand totals, one file each (default 100 1000 10000 99999)
#   ROUNDS     rounds (default 5)
#   PYTHON     an interpreter with NumPy (default /usr/bin/python3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
batch="$build/quadrantial-batch"
python=${PYTHON:-/usr/bin/python3}
tables=${TABLES:-20000}
max_totals=${MAX_TOTALS:-"100 1000 10000 99999"}
rounds=${ROUNDS:-5}
columns="point lower upper two_tail point,lower,upper,two_tail"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$batch" --classic -j 1 "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %-28s %10s %18s\n' "n up to" "columns" "seconds" "/ dearest single"
for max_total in $max_totals; do
  file="$work/tables-$max_total.txt"
  "$python" "$here/batch_generate.py" "$tables" "$max_total" >"$file"
  for round in $(seq "$rounds"); do
    for c in $columns; do
      seconds_of -r "$c" "$file" >>"$work/$max_total-$c-$round.s"
    done
  done
  dearest=0
  declare -A medians=()
  for c in $columns; do
    medians[$c]=$(cat "$work/$max_total-$c-"*.s | median)
    if [ "$c" != point,lower,upper,two_tail ] &&
      [ "$(echo "${medians[$c]} > $dearest" | bc)" = 1 ]; then
      dearest=${medians[$c]}
    fi
  done
  for c in $columns; do
    printf '%-8s %-28s %10.3f %18.2f\n' "$max_total" "$c" "${medians[$c]}" \
      "$(echo "${medians[$c]} / $dearest" | bc -l)"
  done
  unset medians
done
