"""Quoted CSV as Python's csv module and spreadsheets write it gives the
values of the same tables written plainly.

    python3 tests/batch/quoted_csv.py BATCH_PROGRAM
"""

import csv
import io
import random
import subprocess
import sys

program = sys.argv[1]
rng = random.Random(20261225)
NAMES = ['APOE, isoform 3', 'say "hi"', 'plain', '', ' spaced ', 'a,b,"c"', 'semi;colon']


def random_rows(count):
    rows = []
    for k in range(count):
        counts = [rng.choice([0, 1, 7, 50, 999, 2147483647]) if rng.random() < 0.1
                  else rng.randrange(0, 300) for _ in range(4)]
        rows.append([f"r{k}", rng.choice(NAMES), *map(str, counts), rng.choice(NAMES)])
    return rows


def run(text, *options):
    result = subprocess.run([program, "-d", ",", "-c", "3,4,5,6", "-r",
                             "point,two_tail,cond_odds_ratio", *options],
                            input=text.encode(), capture_output=True)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode()


def results_of(output):
    """The three result columns of each output line."""
    return [line.rsplit(",", 3)[1:] for line in output.splitlines()]


rows = random_rows(2000)
plain = "".join(",".join([r[0], "x", *r[2:6], "y"]) + "\n" for r in rows)
expected = results_of(run(plain))

for quoting, terminator in ((csv.QUOTE_MINIMAL, "\n"), (csv.QUOTE_ALL, "\r\n"),
                            (csv.QUOTE_NONNUMERIC, "\n")):
    buffer = io.StringIO()
    csv.writer(buffer, quoting=quoting, lineterminator=terminator).writerows(rows)
    quoted = buffer.getvalue()
    output = run(quoted)
    lines = output.splitlines(keepends=True)
    assert len(lines) == len(rows), (quoting, len(lines))
    # Each input line is kept as it was, the results after it.
    for line, written in zip(quoted.splitlines(keepends=True), lines):
        body = line.rstrip("\r\n")
        assert written.startswith(body + ","), (line, written)
        assert written.endswith(line[len(body):]), (line, written)
    got = [line.rstrip("\r\n").rsplit(",", 3)[1:] for line in lines]
    assert got == expected, next((g, e) for g, e in zip(got, expected) if g != e)

with_header = 'id,gene,a,b,c,d,note\n"r1","APOE, isoform 3","5","9","3879","8457",""\n'
out = run(with_header, "--header")
assert out.splitlines()[0] == "id,gene,a,b,c,d,note,point,two_tail,cond_odds_ratio", out
assert out.splitlines()[1].startswith('"r1","APOE, isoform 3","5","9","3879","8457","",'), out

# A doubled quote inside a count field is not a count.
bad = subprocess.run([program, "-d", ",", "-r", "two_tail"], input=b'"1""2",3,4,5\n',
                     capture_output=True)
assert bad.returncode == 1 and b"NA" in bad.stdout, bad
print("1 passed, 0 failed")
