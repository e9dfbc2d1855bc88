"""--odds-ratio of quadrantial-batch and quadrantial-report against exact
fractions.

Each P-value written at six digits is the exact value correctly rounded; at
seventeen digits it lies within the engine's relative bound (1e-14) of it,
and its log10 within 1e-14 relative. The report's JSON carries the same
values and the ratio, its text the ratio as the null odds ratio. With
--odds-ratio 1 the output is byte for byte that of no option. Bad values,
and --classic with a ratio other than 1, are usage errors that name the value.

Run: null_odds_ratio_programs.py BATCH_PROGRAM REPORT_PROGRAM ORACLE_DIR
"""
import json
import subprocess
import sys
from decimal import Context, Decimal, ROUND_HALF_EVEN
from fractions import Fraction

import mpmath

batch, report = sys.argv[1:3]
sys.path.insert(0, sys.argv[3])
from exact_oracle import exact_p_values  # noqa: E402

KINDS = ["point", "lower", "upper", "two_tail", "mid_lower", "mid_upper", "mid_two_tail"]
# Small tables, ties under psi0 (0 1 1 1 at 2, 0 1 1 2 at 3, 0 1 4 0 at 1/4),
# large odds ratios, and P-values far below the double range.
TABLES = [(3, 1, 1, 3), (0, 1, 1, 1), (0, 1, 1, 2), (0, 1, 4, 0), (10, 2, 3, 15),
          (12, 5, 7, 30), (0, 0, 0, 0), (5, 0, 0, 9), (100, 1, 1, 100), (0, 400, 400, 0)]
RATIOS = ["2", "0.25", "3", "1e-3", "1000"]


def run(*arguments, stdin="", program=batch):
    return subprocess.run([program, *arguments], input=stdin, capture_output=True, text=True)


def log10_of(p: Fraction) -> float:
    with mpmath.workdps(40):
        return float(mpmath.log10(mpmath.mpf(p.numerator) / p.denominator))


def rounded(p: Fraction, digits: int) -> Decimal:
    context = Context(prec=digits, rounding=ROUND_HALF_EVEN)
    return context.divide(Decimal(p.numerator), Decimal(p.denominator))


def check_against_oracle(ratio: str) -> None:
    psi = Fraction(float(ratio))  # the double the program reads
    text = "".join(f"{a} {b} {c} {d}\n" for a, b, c, d in TABLES)
    logs = ",".join("log10_" + k for k in KINDS)
    six = run("--odds-ratio", ratio, "-r", ",".join(KINDS), stdin=text)
    many = run("--odds-ratio", ratio, "--digits", "17", "-r", ",".join(KINDS) + "," + logs,
               stdin=text)
    assert six.returncode == 0 and many.returncode == 0, (six.stderr, many.stderr)
    for table, short, long in zip(TABLES, six.stdout.splitlines(), many.stdout.splitlines()):
        exact = exact_p_values(*table, null_odds_ratio=psi)
        shown = short.split("\t")[1:]
        fields = long.split("\t")[1:]
        for k, kind in enumerate(KINDS):
            where = (ratio, table, kind)
            assert Decimal(shown[k]) == rounded(exact[kind], 6), (where, shown[k])
            value, log10 = float(fields[k]), float(fields[len(KINDS) + k])
            exact_log = log10_of(exact[kind])
            assert abs(log10 - exact_log) <= 1e-14 * max(1.0, abs(exact_log)), (where, log10)
            if exact_log > -300:
                assert abs(Fraction(value) - exact[kind]) <= exact[kind] * Fraction(1, 10**14), \
                    (where, value)


def check_one_is_no_option() -> None:
    text = "".join(f"{a} {b} {c} {d}\n" for a, b, c, d in TABLES)
    everything = ["-r", "point,two_tail,mid_two_tail,log10_two_tail,cond_odds_ratio,ci_low"]
    for extra in ([], ["--classic", "-r", "point,lower,upper,two_tail"]):
        plain = run(*everything, *extra, stdin=text)
        with_one = run(*everything, *extra, "--odds-ratio", "1", stdin=text)
        assert plain.returncode == 0 and plain.stdout == with_one.stdout, (extra, with_one.stderr)


def check_usage_errors() -> None:
    for value in ["0", "-2", "nan", "inf", "1e400", "two", ""]:
        result = run("--odds-ratio", value)
        assert result.returncode == 2 and f"'{value}'" in result.stderr, (value, result.stderr)
        assert result.stdout == ""
    result = run("--classic", "--odds-ratio", "2")
    assert result.returncode == 2 and "--odds-ratio" in result.stderr, result.stderr


def check_report(ratio: str) -> None:
    psi = Fraction(float(ratio))
    chosen = {"two-sided": "two_tail", "less": "lower", "greater": "upper"}
    for table in TABLES[:6]:
        counts = [str(n) for n in table]
        exact = exact_p_values(*table, null_odds_ratio=psi)
        for alternative, kind in chosen.items():
            options = ["--odds-ratio", ratio, "--alternative", alternative]
            shown = json.loads(run("--json", *options, *counts, program=report).stdout)
            assert shown["null_odds_ratio"] == float(ratio), shown
            assert shown["p_value"] == shown[kind], (ratio, table, alternative)
            for name in KINDS:
                assert Decimal(shown[name]["text"]) == rounded(exact[name], 6), (ratio, table, name)
            text = run(*options, *counts, program=report).stdout
            relation = {"two-sided": "not equal to", "less": "less than",
                        "greater": "greater than"}[alternative]
            assert f"true odds ratio is {relation} {shown['null_odds_ratio']:g}" in text, text
            assert "  null odds ratio " in text and shown[kind]["text"] in text, text


def check_report_one_is_no_option() -> None:
    for extra in ([], ["--json"], ["--alternative", "less", "--digits", "17"]):
        plain = run(*extra, "12", "5", "7", "30", program=report)
        with_one = run(*extra, "--odds-ratio=1", "12", "5", "7", "30", program=report)
        assert plain.returncode == 0 and plain.stdout == with_one.stdout, extra
        assert "null odds ratio" not in plain.stdout
    shown = json.loads(run("--json", "3", "1", "1", "3", program=report).stdout)
    assert shown["null_odds_ratio"] == 1


def check_report_usage_errors() -> None:
    for value in ["0", "-1", "nan", "inf", "1e999", "2x", ""]:
        result = run("--odds-ratio", value, "3", "1", "1", "3", program=report)
        assert result.returncode == 2 and f"'{value}'" in result.stderr, (value, result.stderr)
        assert result.stdout == ""


for ratio in RATIOS:
    check_against_oracle(ratio)
    check_report(ratio)
check_one_is_no_option()
check_usage_errors()
check_report_one_is_no_option()
check_report_usage_errors()
