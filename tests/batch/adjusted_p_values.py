"""The adjusted P-value columns of quadrantial-batch equal R's p.adjust of
its p_value column: over all records of several inputs in input order, with
ties, NA rows that stay NA and are not counted, for each alternative.

    python3 tests/batch/adjusted_p_values.py BATCH_PROGRAM

Exits 77 (skipped) when Rscript is not installed.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

program = sys.argv[1]
if shutil.which("Rscript") is None:
    print("Rscript not found: skipped")
    sys.exit(77)

METHODS = {"bonferroni": "bonferroni", "holm": "holm", "hochberg": "hochberg",
           "bh": "BH", "by": "BY"}
rng = random.Random(20261226)


def random_input(rows):
    """A header, comments, repeated tables (ties) and bad records."""
    lines = ["id,a,b,c,d"]
    seen = []
    for k in range(rows):
        roll = rng.random()
        if roll < 0.08:
            lines.append(f"r{k},x,1,2,3")
        elif roll < 0.1:
            lines.append("# a comment")
        elif roll < 0.35 and seen:
            lines.append(f"r{k}," + rng.choice(seen))
        else:
            counts = ",".join(str(rng.randrange(0, 40)) for _ in range(4))
            seen.append(counts)
            lines.append(f"r{k},{counts}")
    return "\n".join(lines) + "\n"


def r_adjusted(p_values):
    """p.adjust of each method, as 17-digit numbers (NA kept)."""
    script = ("p <- as.numeric(readLines(file('stdin')));"
              "for (m in c(%s)) cat(formatC(p.adjust(p, m), digits = 17, format = 'g'), "
              "sep = '\\n')") % ",".join(f"'{m}'" for m in METHODS.values())
    result = subprocess.run(["Rscript", "-e", script], input="\n".join(p_values) + "\n",
                            capture_output=True, text=True, check=True)
    values = result.stdout.split()
    n = len(p_values)
    return [values[m * n:(m + 1) * n] for m in range(len(METHODS))]


def as_number(text):
    return None if text.strip() == "NA" else float(text)


failures = 0
with tempfile.TemporaryDirectory() as directory:
    paths = []
    for k, rows in enumerate((300, 1, 120)):
        path = os.path.join(directory, f"screen{k}.csv")
        with open(path, "w") as file:
            file.write(random_input(rows))
        paths.append(path)
    for alternative in ("two-sided", "less", "greater"):
        run = subprocess.run(
            [program, "-d", ",", "--header", "-c", "a,b,c,d", "--digits", "17", "-r", "p_value",
             "--alternative", alternative, "--adjust", ",".join(METHODS), *paths],
            capture_output=True, text=True)
        assert run.returncode == 1, run.stderr
        lines = [line for line in run.stdout.splitlines() if not line.startswith("#")]
        headers = [line for line in lines if line.startswith("id,")]
        assert headers == ["id,a,b,c,d,p_value," + ",".join(f"p_value_{m}" for m in METHODS)] * 3
        rows = [line.split(",")[5:] for line in lines if not line.startswith("id,")]
        expected = r_adjusted([row[0] for row in rows])
        for m, method in enumerate(METHODS):
            got = [as_number(row[1 + m]) for row in rows]
            want = [as_number(v) for v in expected[m]]
            if got != want:
                failures += 1
                bad = next(i for i in range(len(got)) if got[i] != want[i])
                print(f"{alternative} {method}: row {bad}: {got[bad]} != {want[bad]}")
        na_rows = [row for row in rows if row[0] == "NA"]
        assert na_rows and all(set(row) == {"NA"} for row in na_rows)

print(f"{1 if failures == 0 else 0} passed, {failures} failed")
sys.exit(1 if failures else 0)
