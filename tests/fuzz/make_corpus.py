#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: one file per argument vector, in the
fuzzer's encoding (argument count, then the arguments separated by NUL)."""
import hashlib
import pathlib

SEEDS = [
    [], ["4"], ["4", "50", "5"],
    ["4", "50", "5", "10"], ["4", "50", "5", "10", "1"], ["4", "50", "5", "10", "2"],
    ["4", "50", "5", "10", "3"], ["4", "50", "5", "10", "3", "1"],
    ["0", "0", "0", "0"], ["0", "100", "100", "0", "3"], ["99999", "0", "0", "0"],
    ["-1", "2", "3", "4"], ["50000", "50000", "0", "0"], ["2147483647", "1", "1", "1"],
    ["99999999999999999999", "1", "1", "1", "1"], ["-2147483649", "0", "0", "0"],
    ["+4", " 50", "\t5", "10abc", "1.9"], ["- 4", "+-50", "x", "", "-0"],
    ["25000", "25000", "25000", "24999", "3"], ["100", "49900", "49900", "99", "2"],
    ["3", "1", "1", "3", "999999999999"], ["10", "2", "3", "15", "-2147483648"],
]

here = pathlib.Path(__file__).parent / "corpus"
here.mkdir(exist_ok=True)
for seed in SEEDS:
    data = bytes([len(seed)]) + b"\0".join(a.encode() for a in seed)
    (here / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)
