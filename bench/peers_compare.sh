#!/usr/bin/env bash
# The engine beside general statistics packages, per quantity (the one-sided
# P-value alone, the two-tailed P-value alone, the four values) and per size
# range of the grand total (n <= 100, 1000, 1e5, 1e7), on the same seeded
# random tables in one run:
#   engine        fisher_test in-process (peers_engine)
#   batch         quadrantial-batch -j 1 on the tables repeated to BATCH_LINES
#                 lines, whole run (reading and writing included)
#   python        the quadrantial module, vectorised, one thread
#   R_fisher      a loop of R's fisher.test;  R_phyper  vectorised phyper
#   scipy_fisher  a loop of SciPy's fisher_exact;  scipy_hypergeom  vectorised hypergeom.cdf
#   htslib        kt_fisher_exact (Debian's libhts-dev), which gives all of its values in one call
# Every tool is run REPEATS times (default 5), round-robin; the summary gives
# medians and the median of the ratios measured in the same repeat. Not part
# of CI.
#   bench/peers_compare.sh BUILD_DIR   (configured with -DQUADRANTIAL_BUILD_BENCHMARKS=ON
#                                       -DQUADRANTIAL_BUILD_PYTHON=ON)
# PYTHON names an interpreter with SciPy and NumPy (default /usr/bin/python3); TOOLS
# limits the tools (default: all of the above).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/peers_compare.sh BUILD_DIR}" && pwd)
python=${PYTHON:-/usr/bin/python3}
repeats=${REPEATS:-5}
batch_lines=${BATCH_LINES:-100000}
tools=${TOOLS:-"engine batch python R_fisher R_phyper scipy_fisher scipy_hypergeom htslib"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" "$here/peers.py" generate "$work"
cc -O2 "$here/peers_htslib.c" -lhts -o "$work/peers_htslib"
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"

batch_columns() {
  case $1 in
    one_sided) echo lower ;;
    two_sided) echo two_tail ;;
    four) echo point,lower,upper,two_tail ;;
  esac
}

# Seconds per table of quadrantial-batch on one thread, start-up included.
time_batch() {
  local tables=$1 quantity=$2 input="$work/batch-$(basename "$1")" start end lines
  if [ ! -f "$input" ]; then
    lines=$(wc -l <"$tables")
    for ((k = 0; k < (batch_lines + lines - 1) / lines; ++k)); do cat "$tables"; done >"$input"
  fi
  start=$(date +%s.%N)
  "$build/quadrantial-batch" -j 1 -r "$(batch_columns "$quantity")" "$input" >/dev/null
  end=$(date +%s.%N)
  echo "($end - $start) / $(wc -l <"$input")" | bc -l
}

time_tool() {
  local tool=$1 quantity=$2 tables=$3
  case $tool in
    engine) "$build/bench/peers_engine" "$quantity" "$tables" ;;
    batch) time_batch "$tables" "$quantity" ;;
    python) "$python" "$here/peers.py" time quadrantial "$quantity" "$tables" ;;
    R_fisher) Rscript "$here/peers.R" fisher "$quantity" "$tables" ;;
    R_phyper) Rscript "$here/peers.R" phyper "$quantity" "$tables" ;;
    scipy_fisher) "$python" "$here/peers.py" time fisher_exact "$quantity" "$tables" 2>/dev/null ;;
    scipy_hypergeom) "$python" "$here/peers.py" time hypergeom "$quantity" "$tables" ;;
    htslib) "$work/peers_htslib" "$tables" ;;
  esac
}

for ((repeat = 1; repeat <= repeats; ++repeat)); do
  for range in "n<=100" "n<=1000" "n<=1e5" "n<=1e7"; do
    for quantity in one_sided two_sided four; do
      for tool in $tools; do
        echo "repeat $repeat: $range $quantity $tool" >&2
        printf '%s %s %s %s %s\n' "$repeat" "$range" "$quantity" "$tool" \
          "$(time_tool "$tool" "$quantity" "$work/$range.txt")" >>"$work/results"
      done
    done
  done
done
"$python" "$here/peers.py" report "$work/results"
