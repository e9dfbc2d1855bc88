"""Writes N random 2x2 tables, one per line as "a b c d", to standard output.

The grand total of each table is uniform on 0 ... MAX_TOTAL and the cells
split it at three uniform cut points; the same seed gives the same file.
    batch_generate.py N [MAX_TOTAL] [SEED]
"""
import sys

import numpy as np


def main():
    count = int(sys.argv[1])
    max_total = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rng = np.random.default_rng(int(sys.argv[3]) if len(sys.argv) > 3 else 2026)
    out = sys.stdout.buffer
    block = 1_000_000
    for start in range(0, count, block):
        size = min(block, count - start)
        totals = rng.integers(0, max_total + 1, size)
        cuts = np.sort(rng.integers(0, totals[:, None] + 1, (size, 3)), axis=1)
        cells = np.column_stack([cuts[:, 0], cuts[:, 1] - cuts[:, 0], cuts[:, 2] - cuts[:, 1],
                                 totals - cuts[:, 2]])
        text = "\n".join(" ".join(map(str, row)) for row in cells.tolist())
        out.write(text.encode() + b"\n")


if __name__ == "__main__":
    main()
