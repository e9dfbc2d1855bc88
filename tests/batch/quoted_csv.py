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

# Line breaks inside quoted fields: a record spans lines, its text is kept
# as it was with the results after its last line, and a message names the
# line where it starts.
MULTILINE = ['two\nlines', 'cr\r\nlf', 'a\n\nb,"c"', 'last\n']
spanning = [[r[0], rng.choice(MULTILINE) if k % 3 else r[1], *r[2:6], rng.choice(MULTILINE)]
            for k, r in enumerate(rows[:600])]
raw = []
for row in spanning:
    buffer = io.StringIO()
    csv.writer(buffer, lineterminator="\n").writerow(row)
    raw.append(buffer.getvalue())
bad_at = 400
raw[bad_at] = raw[bad_at].replace(f",{spanning[bad_at][2]},", ",x,", 1)
result = subprocess.run([program, "-d", ",", "-c", "3,4,5,6", "-r", "point,two_tail,cond_odds_ratio"],
                        input="".join(raw).encode(), capture_output=True)
assert result.returncode == 1, result.stderr.decode()
expected_text = "".join(record[:-1] + "," + ",".join(["NA"] * 3 if k == bad_at else expected[k]) + "\n"
                        for k, record in enumerate(raw))
assert result.stdout.decode() == expected_text
parsed = list(csv.reader(io.StringIO(result.stdout.decode(), newline="")))
assert [p[:7] for p in parsed] == [r if k != bad_at else parsed[k][:7] for k, r in enumerate(spanning)]
start_line = 1 + sum(record.count("\n") for record in raw[:bad_at])
assert result.stderr.decode().startswith(f"quadrantial-batch: (standard input):{start_line}: field 3 (a)"), \
    result.stderr.decode()

# An unclosed quote runs to the record length limit, and is then one bad
# record; reading goes on at the next line end after it.
unclosed = '1,2,3,4\n"open,' + "x" * 200 + '\nmore\n' + '5,6,7,8\n'
result = subprocess.run([program, "-d", ",", "-r", "two_tail", "--max-line", "100"],
                        input=unclosed.encode(), capture_output=True)
assert result.returncode == 1, result
lines = result.stdout.decode().splitlines()
assert lines[1:3] == [",NA", "more,NA"] and lines[3].startswith("5,6,7,8,"), lines
assert ":2: the line is longer than 100 bytes" in result.stderr.decode(), result.stderr
assert ":3: field 2 (b) is missing" in result.stderr.decode(), result.stderr

# A doubled quote inside a count field is not a count.
bad = subprocess.run([program, "-d", ",", "-r", "two_tail"], input=b'"1""2",3,4,5\n',
                     capture_output=True)
assert bad.returncode == 1 and b"NA" in bad.stdout, bad
print("3 passed, 0 failed")
