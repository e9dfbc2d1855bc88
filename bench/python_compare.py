#!/usr/bin/env python3
"""The Python module against a Python loop over SciPy's fisher_exact, on the
same random tables (grand totals up to --max-total), and the binding's cost
beside the engine's own.

    bench/python_compare.py [--tables 1000000] [--scipy-sample 10000] [--repeat 5]

Run with the module importable (PYTHONPATH=BUILD/python, or installed).
SciPy is timed on a sample of the tables and scaled to the whole array. The
engine's own cost is a plain C++ loop of fisher_test calls over the same
tables on one thread (quadrantial._core.engine_loop_seconds); the binding's
overhead is what the single-threaded vectorised call takes beyond it.
"""

import argparse
import os
import platform
import time

import numpy as np
from scipy import stats

import quadrantial
from quadrantial import _core


def random_tables(count, max_total, seed):
    """count tables with grand totals uniform in [1, max_total], each cut into
    four cells at three uniform points."""
    rng = np.random.default_rng(seed)
    totals = rng.integers(1, max_total + 1, size=count)
    cuts = np.sort(rng.integers(0, totals[:, None] + 1, size=(count, 3)), axis=1)
    cells = np.diff(cuts, axis=1, prepend=0, append=totals[:, None])
    return [np.ascontiguousarray(cells[:, i], dtype=np.int32) for i in range(4)]


def best_time(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tables", type=int, default=1_000_000)
    parser.add_argument("--scipy-sample", type=int, default=10_000)
    parser.add_argument("--max-total", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()

    a, b, c, d = random_tables(args.tables, args.max_total, args.seed)
    n = args.tables
    # Interleaved, best of --repeat each, so that a passing load on the machine
    # weighs on the binding and the engine alike.
    one = every = engine = float("inf")
    for _ in range(args.repeat):
        one = min(one, best_time(lambda: quadrantial.p_value(a, b, c, d, threads=1), 1))
        engine = min(engine, _core.engine_loop_seconds(a, b, c, d, ["two_tail"]))
        every = min(every, best_time(
            lambda: quadrantial.p_value(a, b, c, d, threads=args.threads), 1))

    m = min(args.scipy_sample, n)
    sample = [[[int(a[i]), int(b[i])], [int(c[i]), int(d[i])]] for i in range(m)]
    scipy_loop = best_time(lambda: [stats.fisher_exact(t) for t in sample], 1) / m * n
    ours_loop = best_time(lambda: [quadrantial.fisher_exact(t) for t in sample], 1) / m * n

    # The two agree on the sample (the accurate P-value within SciPy's own error).
    theirs = np.array([stats.fisher_exact(t).pvalue for t in sample])
    ours = quadrantial.p_value(a[:m], b[:m], c[:m], d[:m])
    agreement = np.max(np.abs(ours - theirs) / np.maximum(theirs, 1e-300))

    per = lambda seconds: f"{seconds / n * 1e9:,.0f} ns"  # noqa: E731
    print(f"{n:,} tables, grand totals 1 ... {args.max_total}; {platform.processor() or platform.machine()}, "
          f"{args.threads} threads; NumPy {np.__version__}, SciPy {stats.__name__ and __import__('scipy').__version__}")
    print()
    print("| method | time for all tables | per table | speed-up over SciPy loop |")
    print("|---|---:|---:|---:|")
    rows = [
        (f"Python loop over scipy.stats.fisher_exact (sample of {m:,}, scaled)", scipy_loop),
        (f"Python loop over quadrantial.fisher_exact (sample of {m:,}, scaled)", ours_loop),
        ("quadrantial.p_value(a, b, c, d, threads=1)", one),
        (f"quadrantial.p_value(a, b, c, d, threads={args.threads})", every),
        ("engine alone: C++ loop of fisher_test, 1 thread", engine),
    ]
    for name, seconds in rows:
        print(f"| {name} | {seconds:.3f} s | {per(seconds)} | {scipy_loop / seconds:,.0f}x |")
    print()
    print(f"scaling with {args.threads} threads: {one / every:.1f}x "
          f"({one / every / args.threads:.2f} of the thread count)")
    counts = sorted({t for t in (2, 4, 8, args.threads) if t <= args.threads})
    speedups = []
    for t in counts:
        seconds = min(best_time(lambda: quadrantial.p_value(a, b, c, d, threads=t), 1)
                      for _ in range(args.repeat))
        speedups.append(f"{t} threads {one / seconds:.1f}x")
    print("scaling: " + ", ".join(speedups) + f" (load average {os.getloadavg()[0]:.1f})")
    overhead = one - engine
    print(f"binding overhead: {per(overhead)} per table, {overhead / engine:.3f} of the engine's cost")
    print(f"largest relative difference from SciPy on the sample: {agreement:.1e}")


if __name__ == "__main__":
    main()
