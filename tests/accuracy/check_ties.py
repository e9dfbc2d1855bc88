"""Tables whose probability ties exactly with a table far away in their
family, through every interface, against the oracles of fisher_oracle.py.

    check_ties.py LIST PROBE PROGRAM BATCH

LIST prints the constructed tied tables (tied_tables_list), one per line as
"a b c d partner"; PROBE is accuracy_probe (fisher_test), PROGRAM the
four-argument program and BATCH the batch program. The tie of every table
with its partner is confirmed by the oracle's own exact comparison; each
table's P-values from fisher_test are checked against exact rationals where
the grand total allows and against the 60-digit oracle everywhere; the
six-digit P-values printed by the two programs against the oracle's
correctly rounded ones (the four-argument program above the classic range
only, where it prints the accurate values). Exits 0 when every comparison
holds, 1 on a failure, 77 (skipped) when mpmath is missing.
"""

from __future__ import annotations

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_accuracy as checks  # noqa: E402  (exits 77 without mpmath)

oracle = checks.oracle

EXACT_UP_TO = 20000  # grand totals whose exact rationals are quick to form
PROGRAM_SECONDS = 15

# Ties found otherwise: by random search (17734 apart), and constructed tables
# with larger counts from 10^4 to 10^8 apart, some near their peaks.
OTHER_TIES = [
    (31922, 49658, 30225, 12492, 49656),
    (25185341, 25195380, 50385739, 50375703, 25195379),
    (1024161929, 1025161965, 2049823789, 2048823756, 1025161964),
    (1054021429, 1064021466, 2123031109, 2113031075, 1064021465),
    (376470599, 476470602, 900000025, 800000025, 476470601),
]


def tied_tables(lister: str) -> list[tuple[tuple[int, int, int, int], int]]:
    lines = subprocess.run([lister], check=True, capture_output=True, text=True).stdout.split("\n")
    rows = [tuple(map(int, line.split())) for line in lines if line.strip()]
    return [(row[:4], row[4]) for row in rows + OTHER_TIES]


def check_the_ties_exist(report: checks.Report, cases):
    for table, partner in cases:
        f = oracle.family_of(*table)
        report.compared["tie by the oracle"] += 1
        if oracle.compare_points(f, table[0], partner) != 0:
            report.fail(table, "tie by the oracle", f"P({table[0]}) = P({partner})", "no tie")


def check_fisher_test(report: checks.Report, probe: str, cases, expected):
    tables = [table for table, _ in cases]
    for table, fields in zip(tables, checks.run_probe(probe, [checks.table_line(t) for t in tables])):
        if not checks.answered(report, table, fields):
            continue
        wide, bound = expected[table]
        checks.check_wide_p_values(report, table, fields, wide, bound)
        if sum(table) <= EXACT_UP_TO:
            exact = checks.as_ratios(oracle.exact_p_values(*table))
            checks.check_exact_p_values(report, table, fields, exact)


def printed_forms(wide, bound) -> dict[str, str | None]:
    return {name: oracle.wide_form(wide[name], 6, bound)
            for name in ("point", "lower", "upper", "two_tail")}


def compare_printed(report: checks.Report, table, quantity: str, form: str | None, got: str):
    if form is None:
        report.undecided += 1
        return
    report.compared[quantity] += 1
    if got != form:
        report.fail(table, quantity, form, repr(got))


def check_program(report: checks.Report, program: str, cases, expected):
    for table, _ in cases:
        if sum(table) <= checks.CLASSIC_LARGEST_TOTAL:
            continue  # the classic doubles, checked by the differential tests
        forms = printed_forms(*expected[table])
        for selector, name in (([], "point"), (["1"], "lower"), (["2"], "upper"),
                               (["3"], "two_tail")):
            run = subprocess.run([program, *map(str, table), *selector], capture_output=True,
                                 text=True, timeout=PROGRAM_SECONDS)
            compare_printed(report, table, f"four-argument program {name}", forms[name],
                            run.stdout if run.returncode == 0 else f"status {run.returncode}")


def check_batch(report: checks.Report, batch: str, cases, expected):
    lines = [checks.table_line(table) for table, _ in cases]
    run = subprocess.run([batch], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         timeout=PROGRAM_SECONDS * len(lines))
    rows = run.stdout.split("\n")[: len(lines)]
    for (table, _), row in zip(cases, rows + [""] * (len(lines) - len(rows))):
        forms = printed_forms(*expected[table])
        columns = row.split("\t")[1:]
        for k, name in enumerate(("point", "lower", "upper", "two_tail")):
            got = columns[k] if k < len(columns) else f"missing (status {run.returncode})"
            compare_printed(report, table, f"batch program {name}", forms[name], got)


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        print(f"usage: {argv[0]} LIST PROBE PROGRAM BATCH", file=sys.stderr)
        return 2
    lister, probe, program, batch = argv[1:]
    report = checks.Report("far_ties")
    cases = tied_tables(lister)
    print(f"{len(cases)} tied tables, first cells "
          f"{min(p - t[0] for t, p in cases)} to {max(p - t[0] for t, p in cases)} apart")
    check_the_ties_exist(report, cases)
    expected = {}
    for table, _ in cases:
        expected[table] = (oracle.wide_p_values(*table),
                           oracle.wide_error_bound(oracle.family_of(*table)))
    check_fisher_test(report, probe, cases, expected)
    check_program(report, program, cases, expected)
    check_batch(report, batch, cases, expected)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
