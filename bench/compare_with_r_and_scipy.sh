#!/usr/bin/env bash
# In-process time of one two-tailed P-value, beside two general statistics
# packages: R's fisher.test and SciPy's fisher_exact (Debian's r-base-core and
# python3-scipy). Not part of CI.
#   bench/compare_with_r_and_scipy.sh BUILD_DIR   (configured with -DQUADRANTIAL_BUILD_BENCHMARKS=ON)
# PYTHON names the interpreter that has SciPy (default: python3).
set -euo pipefail
build=${1:-build-bench}
tables=("25000 25000 25000 24999" "100 49900 49900 99" "700 800 760 740" "4 50 5 10")

echo "quadrantial (sweep, widest lanes), CPU time per call:"
"$build/bench/quadrantial_bench" --benchmark_filter='sweep_widest/.*two_tail' \
  --benchmark_min_time=0.5 2>/dev/null | grep sweep_widest

for t in "${tables[@]}"; do
  read -r a b c d <<<"$t"
  Rscript -e "
    m <- matrix(c($a, $c, $b, $d), nrow = 2)
    n <- 1; repeat { s <- system.time(for (k in 1:n) p <- fisher.test(m)\$p.value)[['elapsed']]
                     if (s > 0.5) break; n <- n * 4 }
    cat(sprintf('R fisher.test        %-24s %10.3f ms  p = %.6g\n', '$t', 1000 * s / n, p))"
  "${PYTHON:-python3}" -c "
import timeit
from scipy.stats import fisher_exact
table = [[$a, $b], [$c, $d]]
n = 1
while True:
    s = timeit.timeit(lambda: fisher_exact(table), number=n)
    if s > 0.5:
        break
    n *= 4
print('SciPy fisher_exact   %-24s %10.3f ms  p = %.6g' % ('$t', 1000 * s / n, fisher_exact(table)[1]))"
done
