#!/usr/bin/env bash
# The accurate interface's time per table beside two general statistics
# packages, R's fisher.test and SciPy's fisher_exact (Debian's r-base-core and
# python3-scipy), on the same tables in one run, with each tool's two-sided
# P-value. Prints two markdown tables: the named and random tables, and the
# growth of time with the grand total. Not part of CI.
#   bench/accurate_compare.sh BUILD_DIR   (configured with -DQUADRANTIAL_BUILD_BENCHMARKS=ON)
# PYTHON names the interpreter that has SciPy (default: python3). PEER_SECONDS
# caps each peer's run on one table (default 60); PEER_MEMORY_KB caps R's
# memory (default 8 GB), which otherwise grows with the grand total.
set -euo pipefail
build=${1:?usage: bench/accurate_compare.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
cap=${PEER_SECONDS:-60}
memory=${PEER_MEMORY_KB:-8000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/accurate_bench" --list-tables >"$work/tables"
names=$(cut -d' ' -f1 "$work/tables" | uniq)

echo "quadrantial ..." >&2
"$build/bench/accurate_bench" --benchmark_filter='^(p_values|growth)/' \
  --benchmark_min_time=0.5 --benchmark_format=json >"$work/quadrantial.json" 2>/dev/null

# R on the tables of one name: seconds per table and the P-value (or, for a
# set, the largest difference from quadrantial's), one tab-separated line.
r_on() {
  grep "^$1 " "$work/tables" >"$work/current"
  (
    ulimit -v "$memory"
    timeout "$cap" Rscript -e "
      rows <- read.table('$work/current', colClasses = c('character', rep('numeric', 4), 'character'))
      tables <- lapply(seq_len(nrow(rows)), function(k) matrix(unlist(rows[k, c(2, 4, 3, 5)]), nrow = 2))
      run <- function() sapply(tables, function(m) fisher.test(m)\$p.value)
      result <- tryCatch({
        n <- 1
        repeat { s <- system.time(for (k in 1:n) p <- run())[['elapsed']]
                 if (s > 0.5) break; n <- n * 4 }
        if (length(tables) == 1) sprintf('%.6g\t%.6g', s / n, p) else {
          ours <- as.numeric(rows[[6]]); kept <- ours >= 1e-300 & !is.nan(p)
          sprintf('%.6g\tmax rel. diff %.1e, %d NaN', s / n / length(tables),
                  max(abs(p[kept] - ours[kept]) / ours[kept]), sum(is.nan(p)))
        }
      }, error = function(e) sprintf('failed\t%s', gsub('[\t\n]', ' ', conditionMessage(e))))
      cat('$1', result, '\n', sep = '\t')" 2>/dev/null
  ) | sed 's/\t$//' || true
}

# A tool's line, or a note when it gave none within the cap.
line_or_note() {
  local name=$1 line=$2
  if [ -n "$line" ]; then
    echo "$line"
  else
    printf '%s\tdid not finish in %s s\t—\n' "$name" "$cap"
  fi
}

echo "R ..." >&2
: >"$work/r"
skip_family=""
for name in $names; do
  family=${name%%_n=*}
  if [ -n "$skip_family" ] && [ "$family" = "$skip_family" ]; then
    printf '%s\tnot run (a smaller one did not finish)\t—\n' "$name" >>"$work/r"
    continue
  fi
  line=$(r_on "$name")
  line_or_note "$name" "$line" >>"$work/r"
  if [ -z "$line" ] || [[ $line == *$'\t'failed* ]]; then
    case $name in growth/*) skip_family=$family ;; esac
  fi
done

echo "SciPy ..." >&2
: >"$work/scipy"
for name in $names; do
  # OpenBLAS settings that slow a current numpy are left out of this command alone.
  line=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE timeout "$cap" \
    "$python" -W ignore "$here/accurate_peers.py" scipy "$work/tables" "$name" 2>/dev/null || true)
  line_or_note "$name" "$line" >>"$work/scipy"
done

echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg);" \
  "R $(Rscript -e 'cat(format(getRversion()))'), SciPy $("$python" -c 'import scipy; print(scipy.__version__)')."
echo
"$python" "$here/accurate_peers.py" report "$work/tables" "$work/quadrantial.json" "$work/r" "$work/scipy"
