"""Checks the accurate interface against the independent oracles of
fisher_oracle.py.

    check_accuracy.py CHECK PROBE [DIGITS...]

CHECK is one of the checks below; PROBE is the accuracy_probe program; the
written P-values are checked at DIGITS significant digits (6 and 17 unless
given). Exits 0 when every comparison holds, 1 on a failure (each one
printed with the table, the quantity, both values and the relative error),
and 77 (skipped) when mpmath is missing.

    exhaustive_small  every table with a grand total up to 40, exact
    sampled_exact     seeded tables up to a few thousand, and rounding
                      boundaries, exact
    sampled_huge      seeded tables up to four counts of 2^31 - 1, 60 digits
    wide_grid         wide families (n from 10^8 to 8.6e9) at the peak, one and
                      several standard deviations off, far out and with skewed
                      margins, where runs are summed without walking: 60 digits
    statistics        odds ratios and intervals, every alternative, a few
                      confidence levels, 60 digits
    noncentral        P-values against hypothesised odds ratios other than 1,
                      seeded tables up to four counts of 2^31 - 1, 60 digits
"""

from __future__ import annotations

import math
import os
import queue
import random
import subprocess
import sys
import threading
from collections import Counter
from fractions import Fraction

SKIPPED = 77
try:
    import mpmath
    from mpmath import mpf
except ImportError:
    print("mpmath is not available: accuracy checks skipped")
    sys.exit(SKIPPED)

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fisher_oracle as oracle  # noqa: E402

P_VALUE_TOLERANCE = 1e-14
# The precise walk with run sums: 29u, and the 17 written digits.
WIDE_RUN_TOLERANCE = 29 * 2.0**-53 + 1e-16
STATISTIC_TOLERANCE = 1e-10
CLASSIC_TOLERANCE = 1e-9  # the classic doubles are not meant to be accurate
CLASSIC_SMALLEST = 1e-290  # below this the classic doubles leave the normal range
CLASSIC_LARGEST_TOTAL = 99999
EXHAUSTIVE_TOTAL = 40
WIDE_DIGITS = (6, 17)
LEVELS = (0.95, 0.9, 0.99, 0.5)
ALTERNATIVES = ("two_sided", "less", "greater")
MAX_COUNT = 2**31 - 1
FAILURES_SHOWN = 5  # of each quantity


# ---------------------------------------------------------------------------
# Running the probe


STALLED = {"stalled": ""}  # the fields of a table the probe did not answer in time
NOT_RUN = {"not run": ""}  # the fields of the tables left after too many stalls
ANSWER_SECONDS = 15  # per table; the slowest should take well under a second
MAX_STALLS = 4


def run_probe(probe: str, lines: list[str]) -> list[dict[str, str] | None]:
    """The probe's fields for each line; None where it rejected the table,
    STALLED where it gave no answer within ANSWER_SECONDS (the probe is then
    restarted after that table)."""
    results: list[dict[str, str] | None] = []
    stalls = 0
    while len(results) < len(lines):
        if _run_probe_until_stall(probe, lines[len(results):], results) is None:
            results.append(STALLED)
            stalls += 1
            if stalls == MAX_STALLS:
                print(f"the probe stalled {stalls} times: {len(lines) - len(results)} tables "
                      "left unchecked")
                results += [NOT_RUN] * (len(lines) - len(results))
    return results


def _run_probe_until_stall(probe: str, lines: list[str], results: list) -> int | None:
    """Appends the probe's answers to results; None when it stalled."""
    process = subprocess.Popen([probe, *map(str, WIDE_DIGITS)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    answers: queue.Queue = queue.Queue()

    def feed():
        try:
            for line in lines:
                process.stdin.write(line + "\n")
            process.stdin.close()
        except (BrokenPipeError, ValueError):
            pass

    def read():
        for text in process.stdout:
            answers.put(text)
        answers.put(None)

    threads = [threading.Thread(target=feed, daemon=True),
               threading.Thread(target=read, daemon=True)]
    for thread in threads:
        thread.start()
    count = 0
    while True:
        try:
            text = answers.get(timeout=ANSWER_SECONDS)
        except queue.Empty:
            process.kill()
            process.wait()
            return None
        if text is None:
            break
        results.append(None if text.strip() == "rejected"
                       else dict(field.split("=", 1) for field in text.split()))
        count += 1
    errors = process.stderr.read()
    status = process.wait()
    if status != 0 or count != len(lines):
        table = lines[count] if count < len(lines) else "?"
        sys.exit(f"accuracy_probe failed (status {status}) after {count} of "
                 f"{len(lines)} tables, at table {table}: {errors.strip()}")
    return count


def answered(report: "Report", table, fields) -> bool:
    """False, with the failure recorded, where the probe rejected the table or
    did not answer it."""
    report.compared["result"] += 1
    if fields is None:
        report.fail(table, "result", "a result", "rejected")
        return False
    if fields is STALLED:
        report.fail(table, "result", "a result", f"no answer in {ANSWER_SECONDS} s")
        return False
    if fields is NOT_RUN:
        report.fail(table, "result", "a result", "not run after the stalls")
        return False
    return True


def wide_parts(text: str) -> tuple[float, int]:
    mantissa, exponent = text.split(":")
    return float.fromhex(mantissa), int(exponent)


def wide_fraction(text: str) -> Fraction:
    mantissa, exponent = wide_parts(text)
    return Fraction(mantissa) * Fraction(2) ** exponent


def wide_mpf(text: str) -> mpf:
    mantissa, exponent = wide_parts(text)
    return mpmath.ldexp(mpf(mantissa), exponent)


# ---------------------------------------------------------------------------
# Recording failures


class Report:
    def __init__(self, check: str):
        self.check = check
        self.failures = Counter()
        self.compared = Counter()
        self.undecided = 0
        self.worst: dict[str, float] = {}

    def measure(self, quantity: str, error) -> None:
        """Keeps the largest relative error of each kind of quantity."""
        kind = quantity.split(" (")[0]
        self.worst[kind] = max(self.worst.get(kind, 0.0), float(error))

    def fail(self, table, quantity: str, expected, got, error=None):
        self.failures[quantity] += 1
        if self.failures[quantity] <= FAILURES_SHOWN:
            detail = f" relative error {float(error):.3g}" if error is not None else ""
            print(f"FAIL {' '.join(map(str, table))}: {quantity} expected {expected} got {got}"
                  f"{detail}")

    def finish(self) -> int:
        total = sum(self.compared.values())
        failed = sum(self.failures.values())
        print(f"{self.check}: {total} comparisons, {failed} failures"
              + (f", {self.undecided} roundings left open by the oracle" if self.undecided else ""))
        for quantity, count in sorted(self.failures.items()):
            print(f"  {quantity}: {count} of {self.compared[quantity]} failed")
        if self.worst:
            print("  largest relative errors: " + ", ".join(
                f"{kind} {error:.2g}" for kind, error in sorted(self.worst.items())))
        return 1 if failed else 0


def relative_error(got, expected):
    if expected == got:
        return 0
    return abs(got - expected) / abs(expected)


def show(value) -> str:
    """A value at 20 digits, a small fraction also as itself."""
    if isinstance(value, Fraction):
        text = mpmath.nstr(mpf(value.numerator) / value.denominator, 20)
        return f"{text} ({value})" if value.denominator.bit_length() < 64 else text
    if isinstance(value, mpf):
        return mpmath.nstr(value, 20)
    return repr(value) if isinstance(value, float) else str(value)


# ---------------------------------------------------------------------------
# Comparisons


def check_wide_shape(report: Report, table, name: str, text: str) -> bool:
    mantissa, _ = wide_parts(text)
    if not (mantissa == 0 or 0.5 <= mantissa < 1):
        report.fail(table, name + " mantissa", "0 or in [0.5, 1)", text)
        return False
    return True


def exact_relative_error(text: str, num: int, den: int) -> float:
    """|w - num / den| / (num / den) for the wide probability w written as
    text, num > 0, in exact integers."""
    mantissa, exponent = wide_parts(text)
    scaled = int(mantissa * 2.0**53) * den  # w * den * 2^(53 - exponent)
    reference = num
    if exponent >= 53:
        scaled <<= exponent - 53
    else:
        reference <<= 53 - exponent
    return abs(scaled - reference) / reference


def check_exact_p_values(report: Report, table, fields, exact: dict[str, tuple[int, int]]):
    """exact holds each P-value as a numerator and a denominator."""
    for name in oracle.P_VALUE_NAMES:
        num, den = exact[name]
        report.compared[name] += 1
        if not check_wide_shape(report, table, name, fields[name]):
            continue
        error = exact_relative_error(fields[name], num, den)
        report.measure(name, error)
        if error > P_VALUE_TOLERANCE:
            report.fail(table, name, show(Fraction(num, den)),
                        show(wide_fraction(fields[name])) + f" [{fields[name]}]", error)
        for digits in WIDE_DIGITS:
            key = f"{name}.{digits}"
            quantity = f"{name} written to {digits} digits"
            report.compared[quantity] += 1
            form = oracle.general_form(*oracle.round_ratio(num, den, digits), digits)
            if fields[key] != form:
                report.fail(table, quantity, form, repr(fields[key]))


def as_ratios(values: dict[str, Fraction]) -> dict[str, tuple[int, int]]:
    return {name: (value.numerator, value.denominator) for name, value in values.items()}


def check_wide_p_values(report: Report, table, fields, wide: dict[str, mpf], error_bound):
    for name in oracle.P_VALUE_NAMES:
        expected = wide[name]
        report.compared[name] += 1
        if not check_wide_shape(report, table, name, fields[name]):
            continue
        got = wide_mpf(fields[name])
        error = relative_error(got, expected)
        report.measure(name, error)
        if error > P_VALUE_TOLERANCE:
            report.fail(table, name, show(expected), show(got) + f" [{fields[name]}]", error)
        for digits in WIDE_DIGITS:
            form = oracle.wide_form(expected, digits, error_bound)
            if form is None:
                report.undecided += 1
                continue
            key = f"{name}.{digits}"
            quantity = f"{name} written to {digits} digits"
            report.compared[quantity] += 1
            if fields[key] != form:
                report.fail(table, quantity, form, repr(fields[key]))


def check_classic(report: Report, table, fields, expected: dict[str, object]):
    """The classic doubles, within CLASSIC_TOLERANCE where they are normal."""
    if sum(table) > CLASSIC_LARGEST_TOTAL:
        if "classic" in fields:
            report.fail(table, "classic", "no classic doubles above the classic range", "some")
        return
    values = [float.fromhex(v) for v in fields["classic"].split(",")]
    for name, got in zip(("point", "lower", "upper", "two_tail"), values):
        quantity = f"classic {name}"
        report.compared[quantity] += 1
        value = expected[name]
        value = value[0] / value[1] if isinstance(value, tuple) else float(value)
        if value >= CLASSIC_SMALLEST:
            error = relative_error(got, value)
            report.measure(quantity, error)
            if error > CLASSIC_TOLERANCE:
                report.fail(table, quantity, show(value), repr(got), error)
        elif not 0 <= got <= CLASSIC_SMALLEST:
            report.fail(table, quantity, show(value), repr(got))


def same_special(expected: float, got: float) -> bool:
    return (math.isnan(expected) and math.isnan(got)) or expected == got


def check_statistic(report: Report, table, quantity: str, expected, got: float):
    report.compared[quantity] += 1
    expected = float(expected) if not isinstance(expected, float) else expected
    if math.isnan(expected) or math.isinf(expected) or expected == 0:
        if not same_special(expected, got):
            report.fail(table, quantity, expected, got)
        return
    if math.isnan(got) or math.isinf(got):
        report.fail(table, quantity, expected, got)
        return
    error = abs(got - expected) / abs(expected)
    report.measure(quantity, error)
    if error > STATISTIC_TOLERANCE:
        report.fail(table, quantity, expected, got, error)


def check_conventions(report: Report, table, fields):
    """The odds ratios and interval ends that the support alone settles."""
    a, b, c, d = table
    got = {name: float.fromhex(fields[name])
           for name in ("odds_ratio", "conditional_odds_ratio", "ci_low", "ci_high")}
    check_statistic(report, table, "odds_ratio", oracle.sample_odds_ratio(a, b, c, d),
                    got["odds_ratio"])
    f = oracle.family_of(a, b, c, d)
    if f.lo == f.hi:
        expected = {"conditional_odds_ratio": math.nan, "ci_low": 0.0, "ci_high": math.inf}
    else:
        expected = {}
        if a == f.lo:
            expected.update(conditional_odds_ratio=0.0, ci_low=0.0)
        if a == f.hi:
            expected.update(conditional_odds_ratio=math.inf, ci_high=math.inf)
    for name, value in expected.items():
        check_statistic(report, table, name, value, got[name])


# ---------------------------------------------------------------------------
# Tables


def table_line(table, level=None, alternative=None) -> str:
    parts = list(map(str, table))
    if level is not None:
        parts.append(repr(level))
        if alternative is not None:
            parts.append(alternative)
    return " ".join(parts)


def table_with_margins(r1: int, r2: int, c1: int, a: int) -> tuple[int, int, int, int]:
    return a, r1 - a, c1 - a, r2 - c1 + a


def within_support(r1: int, r2: int, c1: int, a: int) -> tuple[int, int, int, int]:
    f = oracle.Family(r1, r2, c1)
    return table_with_margins(r1, r2, c1, min(max(a, f.lo), f.hi))


def log_uniform(rng: random.Random, low: int, high: int) -> int:
    return min(high, max(low, int(math.exp(rng.uniform(math.log(low), math.log(high + 1))))))


def random_table(rng: random.Random, n: int) -> tuple[int, int, int, int]:
    """A table of grand total near n, of one of the shapes that matter. In a
    family with equal rows or equal columns every table but the centre ties
    exactly with its mirror image."""
    shape = rng.randrange(8)
    if shape in (2, 3) and n % 2:
        n -= 1
    if shape == 0:  # a margin of 1 or n - 1
        r1 = rng.choice([1, n - 1]) if n >= 2 else n
        c1 = rng.randint(0, n)
    elif shape == 1:  # both margins skewed
        r1 = rng.choice([1, n - 1, 0, n]) if n >= 2 else n
        c1 = rng.choice([1, n - 1, rng.randint(0, n)]) if n >= 2 else n
    elif shape == 2:  # equal rows: mirror ties
        r1 = n // 2
        c1 = rng.randint(0, n)
    elif shape == 3:  # equal columns: mirror ties
        r1 = rng.randint(0, n)
        c1 = n // 2
    else:
        r1, c1 = rng.randint(0, n), rng.randint(0, n)
    r2 = n - r1
    f = oracle.Family(r1, r2, c1)
    where = rng.randrange(6)
    if where == 0:
        a = f.lo
    elif where == 1:
        a = f.hi
    elif where in (2, 3):  # at or near the peak
        a = f.mode + rng.randint(-3, 3)
    else:
        a = rng.randint(f.lo, f.hi)
    table = within_support(r1, r2, c1, a)
    if shape == 4 and rng.random() < 0.5:  # a zero cell
        table = zero_cell(rng, table)
    return table


def zero_cell(rng: random.Random, table) -> tuple[int, int, int, int]:
    cells = list(table)
    cells[rng.randrange(4)] = 0
    return tuple(cells)


# ---------------------------------------------------------------------------
# The checks


def rejected_lines() -> list[str]:
    return ["-1 2 3 4", "1 -2 3 4", "1 2 -3 4", "1 2 3 -4", "1 2 3 4 0", "1 2 3 4 1",
            "1 2 3 4 1.5", "1 2 3 4 -0.5"]


def check_rejections(report: Report, probe: str):
    lines = rejected_lines()
    for line, fields in zip(lines, run_probe(probe, lines)):
        report.compared["rejection"] += 1
        if fields is not None:
            report.fail(line.split(), "rejection", "rejected", "a result")


def check_exhaustive_small(probe: str) -> int:
    report = Report("exhaustive_small")
    check_rejections(report, probe)
    tables, exact = [], []
    for n in range(EXHAUSTIVE_TOTAL + 1):
        for r1 in range(n + 1):
            for c1 in range(n + 1):
                family = oracle.ExactFamily(oracle.Family(r1, n - r1, c1))
                for a in range(family.family.lo, family.family.hi + 1):
                    tables.append(table_with_margins(r1, n - r1, c1, a))
                    den = 2 * family.total
                    exact.append({name: (num, den) for name, num in family.numerators(a).items()})
    print(f"{len(tables)} tables")
    results = run_probe(probe, [table_line(t) for t in tables])
    check_against_exact(report, tables, results, exact)
    return report.finish()


def check_against_exact(report: Report, tables, results, exact):
    """Every answered table's P-values, digits, classic doubles and
    conventions against its exact values."""
    for table, fields, values in zip(tables, results, exact):
        if not answered(report, table, fields):
            continue
        check_exact_p_values(report, table, fields, values)
        check_classic(report, table, fields, values)
        check_conventions(report, table, fields)


def boundary_tables(rng: random.Random) -> list[tuple[int, int, int, int]]:
    """Tables whose exact P-values lie on a rounding boundary of 6 or 17
    digits (ties to even), beside the published ones."""
    tables = [(1, 0, 81, 174), (11, 706, 886, 69), (0, 540, 540, 0), (3, 1, 1, 3)]
    # With a row total of 1 the P-values are c1 / n and (n - c1) / n; over a
    # power of two they end in a 5, and some sit exactly on a boundary. The
    # same fractions recur with every larger power of two as grand total.
    for digits, powers in ((6, range(7, 13)), (17, (20, 22, 24))):
        for k in powers:
            n, found = 2**k, 0
            for _ in range(20000):
                c1 = rng.randrange(1, n)
                q, e = oracle.round_ratio(c1, n, digits + 1)
                if q % 10 == 5 and Fraction(q) * Fraction(10) ** (e - digits) == Fraction(c1, n):
                    for scale in (1, 2 ** (31 - k)):
                        m, column = n * scale, c1 * scale
                        tables += [(1, 0, column - 1, m - column), (0, 1, m - column, column - 1)]
                    found += 1
                    if found == 3:
                        break
    return tables


def check_sampled_exact(probe: str) -> int:
    report = Report("sampled_exact")
    rng = random.Random(20261222)
    tables = boundary_tables(rng)
    for _ in range(3000):
        tables.append(random_table(rng, log_uniform(rng, EXHAUSTIVE_TOTAL + 1, 3000)))
    for _ in range(100):
        tables.append(random_table(rng, log_uniform(rng, 3000, 20000)))
    exact = [as_ratios(oracle.exact_p_values(*t)) for t in tables]
    results = run_probe(probe, [table_line(t) for t in tables])
    check_against_exact(report, tables, results, exact)
    # The two oracles agree where both reach.
    for table, values in list(zip(tables, exact))[::15]:
        wide = oracle.wide_p_values(*table)
        for name in oracle.P_VALUE_NAMES:
            report.compared["oracle agreement " + name] += 1
            expected = mpf(values[name][0]) / values[name][1]
            error = relative_error(wide[name], expected)
            report.measure("oracle agreement", error)
            if error > 1e-25:
                report.fail(table, "oracle agreement " + name, show(expected), show(wide[name]),
                            error)
    return report.finish()


def huge_tables(rng: random.Random) -> list[tuple[int, int, int, int]]:
    tables = [
        (14500, 20000, 30000, 40000),
        (18000, 80000, 20000, 90000),
        (5829225, 5692693, 5760959, 5760959),
        (13492, 28566, 16110, 32268),
        (10544, 10549, 31637, 31644),
        (17405, 29289, 17362, 29222),
        (MAX_COUNT, MAX_COUNT, MAX_COUNT, MAX_COUNT),
        (MAX_COUNT - 3, MAX_COUNT, MAX_COUNT, MAX_COUNT - 1),
        (0, MAX_COUNT, MAX_COUNT, 0),
        (MAX_COUNT, 0, 0, MAX_COUNT),
        (1, MAX_COUNT, MAX_COUNT, 0),
        (0, 0, 0, MAX_COUNT),
        (1, 0, 0, MAX_COUNT),
        (0, 1, 1, MAX_COUNT - 1),
        (5, MAX_COUNT, 7, MAX_COUNT),
        (1250000000, 1250000000, 1250000000, 1250000000),
    ]
    for _ in range(150):
        n = log_uniform(rng, 20000, 10**7)
        tables.append(random_table(rng, n))
    tables += [giant_table(rng) for _ in range(80)]
    return tables


def giant_table(rng: random.Random) -> tuple[int, int, int, int]:
    """A table with a grand total from 10^7 up to four counts of 2^31 - 1."""
    while True:
        kind = rng.randrange(4)
        if kind == 0:  # any four counts, perhaps a zero among them
            table = tuple(log_uniform(rng, 1, MAX_COUNT) for _ in range(4))
            if rng.random() < 0.3:
                table = zero_cell(rng, table)
        elif kind == 1:  # near balanced, the observed table near the peak or a mirror
            n = log_uniform(rng, 10**7, 4 * MAX_COUNT)
            n -= n % 2
            r1 = n // 2
            c1 = rng.randint(n // 2 - n // 20, n // 2 + n // 20)
            f = oracle.Family(r1, n - r1, c1)
            table = within_support(r1, n - r1, c1, f.mode + rng.randint(-5000, 5000))
        elif kind == 2:  # a row total of a few
            r1 = rng.choice([1, 2, 3, 10, 1000])
            r2 = rng.randint(10**7, 2 * MAX_COUNT - 2)
            c = rng.randint(max(0, r2 - MAX_COUNT), min(r2, MAX_COUNT))
            a = rng.randint(0, r1)
            table = (a, r1 - a, c, r2 - c)
        else:  # the observed table at an end of its support
            cells = [log_uniform(rng, 1, MAX_COUNT) for _ in range(4)]
            f = oracle.family_of(*cells)
            table = within_support(f.r1, f.r2, f.c1, rng.choice([f.lo, f.hi]))
        if max(table) <= MAX_COUNT and sum(table) >= 10**7:
            return table


# Six-digit values quoted for the engine's known cases, which the oracles must
# reproduce too: table, P-value, value.
QUOTED_VALUES = [
    ((11, 706, 886, 69), "point", "2.45953e-370"),
    ((11, 706, 886, 69), "lower", "2.46251e-370"),
    ((0, 540, 540, 0), "point", "3.18037e-324"),
    ((1, 0, 81, 174), "upper", "0.320312"),
    ((14500, 20000, 30000, 40000), "two_tail", "0.0110551"),
    ((18000, 80000, 20000, 90000), "two_tail", "0.275148"),
    ((13492, 28566, 16110, 32268), "point", "2.79009e-006"),
    ((10544, 10549, 31637, 31644), "two_tail", "0.987314"),
    ((17405, 29289, 17362, 29222), "two_tail", "0.989195"),
]


def check_quoted_values(report: Report, probe: str):
    tables = [table for table, _, _ in QUOTED_VALUES]
    for (table, name, quoted), fields in zip(QUOTED_VALUES,
                                             run_probe(probe, [table_line(t) for t in tables])):
        if not answered(report, table, fields):
            continue
        form = oracle.wide_form(oracle.wide_p_values(*table)[name], 6)
        if form is None:  # on a rounding boundary: settle it exactly
            form = oracle.exact_form(oracle.exact_p_values(*table)[name], 6)
        values = {"oracle": form, "engine": fields.get(f"{name}.6")}
        for source, value in values.items():
            quantity = f"quoted {name} ({source})"
            report.compared[quantity] += 1
            if value != quoted:
                report.fail(table, quantity, quoted, value)


HUGE_PARTS = 3


def check_sampled_huge(probe: str, part: int) -> int:
    """One of HUGE_PARTS interleaved shares of the sample, run in parallel."""
    report = Report(f"sampled_huge part {part + 1} of {HUGE_PARTS}")
    if 6 in WIDE_DIGITS and part == 0:
        check_quoted_values(report, probe)
    rng = random.Random(86)
    tables = huge_tables(rng)[part::HUGE_PARTS]
    results = run_probe(probe, [table_line(t) for t in tables])
    for table, fields in zip(tables, results):
        if not answered(report, table, fields):
            continue
        wide = oracle.wide_p_values(*table)
        bound = oracle.wide_error_bound(oracle.family_of(*table))
        check_wide_p_values(report, table, fields, wide, bound)
        if sum(table) <= CLASSIC_LARGEST_TOTAL:
            check_classic(report, table, fields, wide)
        check_conventions(report, table, fields)
    return report.finish()


def wide_grid_tables() -> list[tuple[int, int, int, int]]:
    """Margins of balanced and skewed wide families, each observed at the
    peak and at a few standard deviations from it (the far ones in a tail
    beyond the bulk, whose other side is then a run)."""
    # every count stays below 2^31 within 12 standard deviations
    near_largest = 2 * (MAX_COUNT - 300000)
    margins = [(n // 2, n - n // 2, n // 2) for n in (10**8, 10**9)]
    margins += [(near_largest, near_largest, near_largest), (10**9, 3 * 10**9, 2 * 10**9),
                (4 * 10**8, 36 * 10**8, 2 * 10**9 + 7)]
    tables = []
    for r1, r2, c1 in margins:
        n = r1 + r2
        mean = r1 * c1 / n
        sd = math.sqrt(mean * (n - r1) / n * (n - c1) / (n - 1))
        for offset in (0.0, 1.0, -3.0, 6.0, -12.0):
            tables.append(within_support(r1, r2, c1, round(mean + offset * sd)))
    return tables


def check_wide_grid(probe: str) -> int:
    report = Report("wide_grid")
    tables = wide_grid_tables()
    for table, fields in zip(tables, run_probe(probe, [table_line(t) for t in tables])):
        if not answered(report, table, fields):
            continue
        wide = oracle.wide_p_values(*table)
        check_wide_p_values(report, table, fields, wide, oracle.wide_error_bound(oracle.family_of(*table)))
        for name in oracle.P_VALUE_NAMES:
            if check_wide_shape(report, table, name, fields[name]):
                report.compared[f"{name} within the run bound"] += 1
                error = relative_error(wide_mpf(fields[name]), wide[name])
                if error > WIDE_RUN_TOLERANCE:
                    report.fail(table, f"{name} within the run bound", show(wide[name]),
                                fields[name], error)
    return report.finish()


def published_cases(report: Report, probe: str):
    """R's fisher.test on its tea-tasting table, to R's precision (its root
    finder stops near 1e-4, absolutely in 1/psi for the upper limit)."""
    table = (3, 1, 1, 3)
    published = [  # level, alternative, estimate, low, high
        (0.95, "two_sided", 6.408309, 0.2117329, 621.9337505),
        (0.9, "two_sided", 6.408309, 0.3135693, 306.2468625),
        (0.95, "greater", 6.408309, 0.3135693, math.inf),
    ]
    lines = [table_line(table, level, alternative) for level, alternative, *_ in published]
    for (level, alternative, estimate, low, high), fields in zip(published,
                                                                run_probe(probe, lines)):
        if not answered(report, table, fields):
            continue
        expected_low, expected_high = oracle.confidence_interval(*table, level, alternative)
        values = [("conditional_odds_ratio", estimate, oracle.conditional_mle(*table)),
                  ("ci_low", low, expected_low), ("ci_high", high, expected_high)]
        for name, r_value, oracle_value in values:
            tolerance = 2e-4 * max(1.0, r_value * r_value / 1e3) if name == "ci_high" else 2e-4
            got = float.fromhex(fields[name])
            for source, value in (("oracle", float(oracle_value)), ("engine", got)):
                quantity = f"{name} beside R ({source})"
                report.compared[quantity] += 1
                if math.isinf(r_value):
                    if not math.isinf(value):
                        report.fail(table, quantity, r_value, value)
                elif not abs(value - r_value) <= tolerance * r_value:
                    report.fail(table, quantity, r_value, value,
                                abs(value - r_value) / r_value)
        report.compared["two_tail beside R (oracle)"] += 1
        two_tail = oracle.exact_p_values(*table)["two_tail"]
        if oracle.exact_form(two_tail, 4) != "0.4857":
            report.fail(table, "two_tail beside R (oracle)", 0.4857, two_tail)


def statistics_cases(rng: random.Random):
    """(table, level, alternative) triples."""
    cases = []
    fixed = [(3, 1, 1, 3), (0, 5, 5, 0), (5, 0, 0, 5), (0, 0, 0, 0), (0, 0, 3, 4), (2, 3, 0, 0),
             (0, 3, 0, 4), (3, 0, 4, 0), (0, 1, 1, 0), (1, 0, 0, 1), (2, 5, 5, 2),
             (1, 0, 81, 174), (11, 706, 886, 69), (14500, 20000, 30000, 40000),
             (18000, 80000, 20000, 90000), (5829225, 5692693, 5760959, 5760959),
             (1, MAX_COUNT, MAX_COUNT, 0), (5, MAX_COUNT, 7, MAX_COUNT), (1, 2, 3, 4)]
    for table in fixed:
        for level in LEVELS:
            for alternative in ALTERNATIVES:
                cases.append((table, level, alternative))
    samples = ([log_uniform(rng, 1, 100) for _ in range(200)]
               + [log_uniform(rng, 100, 10**5) for _ in range(60)]
               + [log_uniform(rng, 10**5, 10**8) for _ in range(30)])
    tables = [random_table(rng, n) for n in samples] + [giant_table(rng) for _ in range(12)]
    for table in tables:
        for alternative in rng.sample(ALTERNATIVES, 2):
            cases.append((table, rng.choice(LEVELS), alternative))
    # A balanced table near the largest counts, once.
    cases.append(((MAX_COUNT, MAX_COUNT - 47, MAX_COUNT - 647, MAX_COUNT), 0.95, "two_sided"))
    return cases


STATISTICS_PARTS = 6


def check_published_statistics(probe: str) -> int:
    report = Report("statistics: published cases")
    published_cases(report, probe)
    return report.finish()


def check_statistics(probe: str, part: int) -> int:
    """One of STATISTICS_PARTS interleaved shares of the sample, so that the
    slow high-precision roots run in parallel. A table's estimate is checked
    once, in the part after the one that holds its first case, so that the
    estimate and the interval of a giant table are not solved in one part."""
    report = Report(f"statistics part {part + 1} of {STATISTICS_PARTS}")
    rng = random.Random(9)
    all_cases = statistics_cases(rng)
    first_case = {}
    for k, (table, _, _) in enumerate(all_cases):
        first_case.setdefault(table, k)
    interval_cases = [all_cases[k] for k in range(part, len(all_cases), STATISTICS_PARTS)]
    estimate_cases = [all_cases[k] for k in sorted(first_case.values())
                      if (k + 1) % STATISTICS_PARTS == part]
    results = run_probe(probe, [table_line(*case) for case in interval_cases + estimate_cases])
    for (table, level, alternative), fields in zip(interval_cases, results):
        if not answered(report, table, fields):
            continue
        check_conventions(report, table, fields)
        low, high = oracle.confidence_interval(*table, level, alternative)
        where = f" ({level} {alternative})"
        check_statistic(report, table, "ci_low" + where, low, float.fromhex(fields["ci_low"]))
        check_statistic(report, table, "ci_high" + where, high, float.fromhex(fields["ci_high"]))
    for (table, _, _), fields in zip(estimate_cases, results[len(interval_cases):]):
        if answered(report, table, fields):
            check_statistic(report, table, "conditional_odds_ratio", oracle.conditional_mle(*table),
                            float.fromhex(fields["conditional_odds_ratio"]))
    return report.finish()


NONCENTRAL_RATIOS = (2.0, 0.25, 0.3, 37.5, 1e-3, 1.5, 1.0 + 2.0 ** -40, 1e6)


def noncentral_cases(rng: random.Random):
    """(table, psi0) pairs: fixed tables at every ratio, then seeded tables
    each at a ratio from the list or drawn log-uniformly."""
    fixed = [(3, 1, 1, 3), (0, 5, 5, 0), (5, 0, 0, 5), (0, 0, 0, 0), (2, 5, 5, 2), (1, 2, 3, 4),
             (11, 706, 886, 69), (14500, 20000, 30000, 40000), (1, MAX_COUNT, MAX_COUNT, 0),
             (MAX_COUNT, MAX_COUNT - 47, MAX_COUNT - 647, MAX_COUNT)]
    cases = [(table, psi) for table in fixed for psi in NONCENTRAL_RATIOS]
    samples = ([log_uniform(rng, 1, 200) for _ in range(150)]
               + [log_uniform(rng, 200, 10**5) for _ in range(50)]
               + [log_uniform(rng, 10**5, 10**9) for _ in range(20)])
    tables = [random_table(rng, n) for n in samples] + [giant_table(rng) for _ in range(4)]
    for table in tables:
        psi = (rng.choice(NONCENTRAL_RATIOS) if rng.random() < 0.5
               else math.exp(rng.uniform(-8.0, 8.0)))
        cases.append((table, psi))
    return cases


def exact_digits_affordable(table, psi: float) -> bool:
    """Whether write_p_value refines against psi from exact rationals (the
    engine's rule: the support times the bits of a weight up to 2^26)."""
    f = oracle.family_of(*table)
    _, den = psi.as_integer_ratio()
    num, _ = psi.as_integer_ratio()
    exponent = (den.bit_length() - 1) if den > 1 else (num & -num).bit_length() - 1
    width = f.hi - f.lo + 1
    return width * (2 * f.n + width * (53 + exponent)) <= 2 ** 26


def check_noncentral(probe: str) -> int:
    global WIDE_DIGITS
    report = Report("noncentral")
    cases = noncentral_cases(random.Random(20))
    lines = [table_line(table) + f" psi={psi!r}" for table, psi in cases]
    results = run_probe(probe, lines)
    all_digits = WIDE_DIGITS
    for (table, psi), fields in zip(cases, results):
        if not answered(report, table, fields):
            continue
        values, bound = oracle.noncentral_p_values(*table, psi)
        # Digits beyond what the computed value settles are correctly
        # rounded only where the exact rationals are affordable.
        WIDE_DIGITS = all_digits if exact_digits_affordable(table, psi) else (6,)
        check_wide_p_values(report, (*table, f"psi={psi!r}"), fields, values, bound)
    WIDE_DIGITS = all_digits
    return report.finish()


CHECKS = {
    "exhaustive_small": check_exhaustive_small,
    "sampled_exact": check_sampled_exact,
    **{f"sampled_huge_{part + 1}": (lambda probe, part=part: check_sampled_huge(probe, part))
       for part in range(HUGE_PARTS)},
    "wide_grid": check_wide_grid,
    "statistics_published": check_published_statistics,
    "noncentral": check_noncentral,
    **{f"statistics_{part + 1}": (lambda probe, part=part: check_statistics(probe, part))
       for part in range(STATISTICS_PARTS)},
}


def main(argv: list[str]) -> int:
    global WIDE_DIGITS
    if len(argv) < 3 or argv[1] not in CHECKS or not all(d.isdigit() for d in argv[3:]):
        print(f"usage: {argv[0]} {{{','.join(CHECKS)}}} PROBE [DIGITS...]", file=sys.stderr)
        return 2
    if argv[3:]:
        WIDE_DIGITS = tuple(int(d) for d in argv[3:])
    return CHECKS[argv[1]](argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
