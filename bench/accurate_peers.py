"""Helpers of accurate_compare.sh.

  accurate_peers.py scipy TABLES NAME       times SciPy's fisher_exact on the table(s) of that name
  accurate_peers.py report TABLES QUADRANTIAL_JSON R_RESULTS SCIPY_RESULTS

TABLES is the listing of accurate_bench --list-tables (name a b c d two-tailed-P).
Result lines, for R and SciPy alike: name <TAB> seconds per table <TAB> P-value or note;
for a set of random tables the third field is the largest relative difference from
quadrantial's two-tailed P-values and the number of NaN results.
"""

import json
import math
import sys
import timeit

# Where the listed P-value lies below this, no double holds it and relative
# differences mean nothing.
SMALLEST_COMPARED = 1e-300


def read_tables(path):
    tables = {}
    for line in open(path):
        name, a, b, c, d, p = line.split()
        tables.setdefault(name, []).append(((int(a), int(b), int(c), int(d)), p))
    return tables


def seconds_per_call(call, budget=0.5):
    repetitions = 1
    while True:
        seconds = timeit.timeit(call, number=repetitions)
        if seconds > budget or repetitions >= 1 << 20:
            return seconds / repetitions
        repetitions *= 4


def relative_difference(ours, theirs):
    if math.isnan(theirs):
        return math.nan
    return abs(theirs - ours) / ours


def time_scipy(tables, name):
    from scipy.stats import fisher_exact

    rows = tables[name]
    cells = [[[a, b], [c, d]] for (a, b, c, d), _ in rows]
    if len(rows) == 1:
        seconds = seconds_per_call(lambda: fisher_exact(cells[0]))
        print("%s\t%.6g\t%.6g" % (name, seconds, fisher_exact(cells[0])[1]))
        return
    seconds = seconds_per_call(lambda: [fisher_exact(t) for t in cells]) / len(cells)
    theirs = [fisher_exact(t)[1] for t in cells]
    print("%s\t%.6g\t%s" % (name, seconds, agreement(rows, theirs)))


def agreement(rows, theirs):
    nans = sum(math.isnan(p) for p in theirs)
    worst = max(
        (relative_difference(float(ours), p) for (_, ours), p in zip(rows, theirs)
         if float(ours) >= SMALLEST_COMPARED and not math.isnan(p)),
        default=0.0,
    )
    return "max rel. diff %.1e, %d NaN" % (worst, nans)


def read_results(path):
    results = {}
    for line in open(path):
        name, seconds, value = line.rstrip("\n").split("\t")
        results[name] = (seconds, value)
    return results


def read_quadrantial(path):
    times = {}
    for run in json.load(open(path))["benchmarks"]:
        if "error_occurred" in run and run["error_occurred"]:
            continue
        name = run["name"].split("/", 1)[1]
        if "per_table" in run:
            times[name] = run["per_table"]
        else:
            times[name] = run["real_time"] * 1e-6  # the benchmark reports microseconds
    return times


def shown_time(seconds):
    if seconds is None:
        return "—"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.3g ns" % (seconds / 1e-9)


def peer_cells(results, name, ours):
    """The time, the value and the time's ratio to ours of one peer."""
    if name not in results:
        return "—", "—", "—"
    seconds, value = results[name]
    try:
        t = float(seconds)
    except ValueError:
        return seconds, value, "—"
    return shown_time(t), value, shown_ratio(t / ours) if ours else "—"


def shown_ratio(ratio):
    return ("%.0f×" if ratio >= 100 else "%.3g×") % ratio


def time_and_ratio(time, ratio):
    return time if ratio == "—" else "%s (%s)" % (time, ratio)


def report(tables_path, quadrantial_path, r_path, scipy_path):
    tables = read_tables(tables_path)
    ours = read_quadrantial(quadrantial_path)
    r_results = read_results(r_path)
    scipy_results = read_results(scipy_path)
    print("| table | quadrantial | R fisher.test | SciPy fisher_exact | "
          "two-sided P: quadrantial / R / SciPy |")
    print("| --- | ---: | ---: | ---: | --- |")
    for name, rows in tables.items():
        if name.startswith("growth/"):
            continue
        label = " ".join(map(str, rows[0][0])) if len(rows) == 1 else \
            "%s (mean of %d seeded tables)" % (name, len(rows))
        our_p = shorten(rows[0][1]) if len(rows) == 1 else "reference"
        ours_s = ours.get(name)
        r_time, r_value, r_ratio = peer_cells(r_results, name, ours_s)
        s_time, s_value, s_ratio = peer_cells(scipy_results, name, ours_s)
        print("| %s | %s | %s | %s | %s / %s / %s |" %
              (label, shown_time(ours_s), time_and_ratio(r_time, r_ratio),
               time_and_ratio(s_time, s_ratio), our_p, r_value, s_value))
    print()
    print("| growth | table | quadrantial | R fisher.test | SciPy fisher_exact | "
          "two-sided P: quadrantial / R / SciPy |")
    print("| --- | --- | ---: | ---: | ---: | --- |")
    for name, rows in tables.items():
        if not name.startswith("growth/"):
            continue
        short = name.split("/", 1)[1]
        ours_s = ours.get(short)
        r_time, r_value, r_ratio = peer_cells(r_results, name, ours_s)
        s_time, s_value, s_ratio = peer_cells(scipy_results, name, ours_s)
        print("| %s | %s | %s | %s | %s | %s / %s / %s |" %
              (short.replace("_n=", " n = "), " ".join(map(str, rows[0][0])),
               shown_time(ours_s), time_and_ratio(r_time, r_ratio),
               time_and_ratio(s_time, s_ratio), shorten(rows[0][1]), r_value, s_value))


def shorten(p):
    """The listed 17-digit P-value to six digits, exponent kept as it is."""
    mantissa, _, exponent = p.partition("e")
    shown = "%.6g" % float(mantissa)
    if not exponent:
        return shown
    if float(shown) >= 10.0:  # 9.9999996e-5 rounds up to 1e-4
        shown, exponent = "1", "%+04d" % (int(exponent) + 1)
    return shown + "e" + exponent


def main(argv):
    if len(argv) == 3 and argv[0] == "scipy":
        time_scipy(read_tables(argv[1]), argv[2])
    elif len(argv) == 5 and argv[0] == "report":
        report(*argv[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
