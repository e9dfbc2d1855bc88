"""Whole runs of quadrantial-batch at --digits 17 beside --digits 6, on files of
random tables (bench/batch_generate.py) of several sizes, for one build or
for two side by side: per round every command runs once, in turn, and the
ratio 17/6 is formed within the round; the table gives the medians over the
rounds. The machine's speed drifts, so the builds are interleaved rather than
timed one after the other. Not part of CI.
    digits_cost.py BUILD_DIR [BASELINE_DIR] [--tables N] [--rounds R] [--jobs J]
                   [--totals 1000,100000,10000000]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("baseline", nargs="?")
    parser.add_argument("--tables", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--totals", default="1000,100000,10000000")
    args = parser.parse_args()
    builds = [("build", args.build)] + ([("baseline", args.baseline)] if args.baseline else [])
    here = os.path.dirname(os.path.abspath(__file__))
    print("| largest grand total | build | --digits 6 | --digits 17 | 17 / 6 |")
    print("|---:|---|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as work:
        for total in (int(t) for t in args.totals.split(",")):
            tables = os.path.join(work, f"tables{total}.txt")
            with open(tables, "wb") as out:
                subprocess.run([sys.executable, os.path.join(here, "batch_generate.py"),
                                str(args.tables), str(total), "2026"], check=True, stdout=out)
            times = {(name, d): [] for name, _ in builds for d in (6, 17)}
            for _ in range(args.rounds):
                for name, directory in builds:
                    program = os.path.join(directory, "quadrantial-batch")
                    for digits in (6, 17):
                        times[(name, digits)].append(timed(
                            [program, "-j", str(args.jobs), "--digits", str(digits), tables]))
            for name, _ in builds:
                six, seventeen = times[(name, 6)], times[(name, 17)]
                ratio = statistics.median(b / a for a, b in zip(six, seventeen))
                print(f"| {total} | {name} | {statistics.median(six) * 1e3:.1f} ms "
                      f"| {statistics.median(seventeen) * 1e3:.1f} ms | {ratio:.2f} |")


if __name__ == "__main__":
    main()
