#!/usr/bin/env python3
"""quadrantial-batch built as if a long had 32 bits writes what the program
itself writes, for tables whose counts, sums and factors pass 2^31 and 2^32
and whose probabilities lie below 2^-(2^30), where MPFR's exponents end with
a 32-bit long, and around the powers of two where the narrow way starts.

    narrow_long_test.py QUADRANTIAL_BATCH QUADRANTIAL_BATCH_NARROW
"""
import random
import subprocess
import sys

LARGEST = 2**31 - 1

FIXED_TABLES = [
    (LARGEST, LARGEST, LARGEST, LARGEST),
    (2000000000, 0, 0, 2000000000),
    (LARGEST, 0, 0, LARGEST),
    (0, LARGEST, LARGEST, 0),
    (LARGEST, LARGEST, LARGEST, 0),
    (LARGEST, 1, 0, LARGEST),
    (1, LARGEST, LARGEST, 1),
    (1500000000, 1, 2, 1800000000),
    (LARGEST, 2**31 - 2, 5, 7),
    # P(observed) around 2^-(2^29) and 2^-(2^30), where the enclosures start
    # to scale and where MPFR's narrow exponents end.
    (2**28 - 64, 0, 0, 2**28 - 64),
    (2**28 + 64, 0, 0, 2**28 + 64),
    (2**29 - 64, 0, 0, 2**29 - 64),
    (2**29 + 64, 0, 0, 2**29 + 64),
    (2**29, 3, 1, 2**29),
    # Small tables, for the exact rationals.
    (3, 1, 1, 3),
    (4, 50, 5, 10),
    (0, 0, 0, 0),
    (20, 0, 0, 20),
]


def random_tables(count):
    rng = random.Random(20261226)
    shapes = [
        # a and d large, b and c small: probabilities far below 2^-(2^30).
        lambda: (rng.randint(2**30, LARGEST), rng.randint(0, 50), rng.randint(0, 50),
                 rng.randint(2**30, LARGEST)),
        # every count large: grand totals past 2^32.
        lambda: tuple(rng.randint(2**30, LARGEST) for _ in range(4)),
        # one small cell among large ones.
        lambda: (rng.randint(0, 5), rng.randint(2**30, LARGEST), rng.randint(2**30, LARGEST),
                 rng.randint(2**30, LARGEST)),
    ]
    return [shapes[k % len(shapes)]() for k in range(count)]


P_COLUMNS = "point,lower,upper,two_tail,mid_lower,mid_upper,mid_two_tail"
SETTINGS = [
    ["--digits", "17", "-r", P_COLUMNS + ",log10_point,log10_two_tail,odds_ratio,"
                                         "cond_odds_ratio,ci_low,ci_high"],
    ["--digits", "6", "-r", P_COLUMNS],
    ["--digits", "1", "-r", P_COLUMNS],
    ["--digits", "17", "--alternative", "less", "-r", "p_value,ci_low,ci_high"],
    ["--digits", "17", "--odds-ratio", "3", "-r", P_COLUMNS],
    ["--digits", "6", "--odds-ratio", "0.25", "-r", P_COLUMNS],
]


def run(program, settings, text):
    result = subprocess.run([program, "-d", "\t"] + settings, input=text, capture_output=True,
                            text=True, timeout=240, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


def main():
    wide, narrow = sys.argv[1], sys.argv[2]
    tables = FIXED_TABLES + random_tables(30)
    text = "".join("\t".join(map(str, t)) + "\n" for t in tables)
    failures = 0
    for settings in SETTINGS:
        expected = run(wide, settings, text)
        found = run(narrow, settings, text)
        if expected[0] != found[0] or expected[2] != found[2]:
            print(f"{' '.join(settings)}: status {found[0]} and messages {found[2]!r}, "
                  f"not {expected[0]} and {expected[2]!r}")
            failures += 1
        for want, got in zip(expected[1], found[1]):
            if want != got:
                print(f"{' '.join(settings)}:\n  narrow: {got}\n  wide:   {want}")
                failures += 1
        if len(expected[1]) != len(found[1]):
            print(f"{' '.join(settings)}: {len(found[1])} lines, not {len(expected[1])}")
            failures += 1
    cases = len(SETTINGS) * len(tables)
    print(f"{cases - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
