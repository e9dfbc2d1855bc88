#!/usr/bin/env python3
"""Helpers of peers_compare.sh.

    peers.py generate DIR              seeded random tables per size range: DIR/RANGE.txt
    peers.py time TOOL QUANTITY FILE   seconds per table for one tool ("-" if it has no such form)
    peers.py report RESULTS            the summary, from lines "repeat range quantity tool seconds"

TOOL is quadrantial (the Python module, vectorised, one thread), fisher_exact
(a loop of SciPy's fisher_exact calls) or hypergeom (SciPy's vectorised
hypergeom.cdf: one-sided only, as SciPy has no vectorised two-tailed value).
QUANTITY is one_sided (P(t <= a)), two_sided or four (point, lower, upper and
two-tailed).
"""

import statistics
import sys
import time
from pathlib import Path

# Size ranges (largest grand total) and how many tables each has: few enough
# that the slowest peer, a loop of R's fisher.test, finishes in seconds.
RANGES = {"n<=100": (100, 4000), "n<=1000": (1000, 2000), "n<=1e5": (100000, 200),
          "n<=1e7": (10000000, 12)}
QUANTITIES = ["one_sided", "two_sided", "four"]
MIN_SECONDS = 0.3


def generate(directory):
    import numpy as np

    rng = np.random.default_rng(20261225)
    for name, (max_total, count) in RANGES.items():
        totals = rng.integers(1, max_total + 1, size=count)
        cuts = np.sort(rng.integers(0, totals[:, None] + 1, size=(count, 3)), axis=1)
        cells = np.diff(cuts, axis=1, prepend=0, append=totals[:, None])
        lines = "".join("%d %d %d %d\n" % tuple(row) for row in cells)
        (Path(directory) / (name + ".txt")).write_text(lines)


def read_tables(path):
    import numpy as np

    cells = np.loadtxt(path, dtype=np.int64, ndmin=2)
    return [np.ascontiguousarray(cells[:, i], dtype=np.int32) for i in range(4)]


def seconds_per_table(run, count):
    repetitions = 1
    while True:
        start = time.perf_counter()
        for _ in range(repetitions):
            run()
        seconds = time.perf_counter() - start
        if seconds > MIN_SECONDS:
            return seconds / repetitions / count
        repetitions *= 4


def runner(tool, quantity, a, b, c, d):
    if tool == "quadrantial":
        import quadrantial
        from quadrantial import _core

        forms = {
            "one_sided": lambda: quadrantial.p_value(a, b, c, d, alternative="less", threads=1),
            "two_sided": lambda: quadrantial.p_value(a, b, c, d, threads=1),
            "four": lambda: _core.evaluate(a, b, c, d, ["point", "lower", "upper", "two_tail"],
                                           threads=1),
        }
        return forms[quantity]
    if tool == "fisher_exact":
        from scipy.stats import fisher_exact, hypergeom

        tables = [[[int(x), int(y)], [int(z), int(w)]] for x, y, z, w in zip(a, b, c, d)]
        n, r1, c1 = a + b + c + d, a + b, a + c
        forms = {
            "one_sided": lambda: [fisher_exact(t, alternative="less")[1] for t in tables],
            "two_sided": lambda: [fisher_exact(t)[1] for t in tables],
            "four": lambda: (hypergeom.pmf(a, n, r1, c1),
                             [fisher_exact(t, alternative="less")[1] for t in tables],
                             [fisher_exact(t, alternative="greater")[1] for t in tables],
                             [fisher_exact(t)[1] for t in tables]),
        }
        return forms[quantity]
    if tool == "hypergeom" and quantity == "one_sided":
        from scipy.stats import hypergeom

        n, r1, c1 = a + b + c + d, a + b, a + c
        return lambda: hypergeom.cdf(a, n, r1, c1)
    return None


def time_tool(tool, quantity, path):
    a, b, c, d = read_tables(path)
    run = runner(tool, quantity, a, b, c, d)
    print("-" if run is None else "%.6g" % seconds_per_table(run, len(a)))


def report(path):
    results = {}  # (range, quantity) -> tool -> repeat -> seconds
    for line in open(path):
        repeat, size, quantity, tool, seconds = line.split()
        if seconds != "-":
            results.setdefault((size, quantity), {}).setdefault(tool, {})[repeat] = float(seconds)
    tools = []
    for per_tool in results.values():
        tools += [t for t in per_tool if t not in tools]
    peers = [t for t in tools if t != "engine"]
    print("Time per table (ns, median of the repeats) and, in brackets, the peer's time over the")
    print("engine's, the median of the ratios measured in the same repeat.\n")
    print("| range | quantity | engine | " + " | ".join(peers) + " |")
    print("|---|---|---:|" + "---:|" * len(peers))
    for size in RANGES:
        for quantity in QUANTITIES:
            per_tool = results.get((size, quantity), {})
            engine = per_tool.get("engine", {})
            if not engine:
                continue
            cells = []
            for tool in peers:
                times = per_tool.get(tool)
                if not times:
                    cells.append("—")
                    continue
                ratios = [s / engine[r] for r, s in times.items() if r in engine]
                cells.append("%.4g (%.2g×)" % (1e9 * statistics.median(times.values()),
                                               statistics.median(ratios)))
            print("| %s | %s | %.4g | %s |" % (size, quantity.replace("_", "-"),
                                               1e9 * statistics.median(engine.values()),
                                               " | ".join(cells)))


def main():
    command = sys.argv[1]
    if command == "generate":
        generate(sys.argv[2])
    elif command == "time":
        time_tool(*sys.argv[2:5])
    elif command == "report":
        report(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
