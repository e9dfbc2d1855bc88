#!/usr/bin/env python3
"""Writes the stream fuzzer's seed corpus in its encoding (stream_contract.hpp):
the command line's length and bytes (fuzz_options.hpp), the read plan's
length and bytes, where to cut the text into two inputs, and the text."""
import hashlib
import pathlib

TEXT = (b"id a b c d\n4 50 5 10\r\n# note\r\r3 1 1 3\rx 1 2 3\n"
        b"2147483647 1 1 1\n\n7 7 7 7")
SEEDS = [
    # (command line, read plan, cut, text)
    (b"", b"\x00\x01\x05\x17", 0, TEXT),
    (b"\x09\x13\x0a\x03", b"\x02\x30\xc0", 0, TEXT + b"\n" + b"v" * 300 + b"\r" + TEXT),
    (b"\x08\x02,\x03\x01\x02\x03\x04", b"\x03\x09", 21,
     b"name,a,b,c,d\r\ng1,4,50,5,10\r\ng2,,1,2,3\r\ng3,3,1,1,3\r\n"),
    (b"\x07\x00\x05\x00\x03\x0b\x0e\x10\x11\x14\x01\x11", b"\x04", 0, TEXT),
    (b"\x06\x0a\x07", b"\x00\x00\x01", 9, b"\xef\xbb\xbf4 50 5 10\r3 1 1 3\r\r9 1 1 1\r"),
    (b"\x09\x04\x08", b"\x01\x02", 33, b"# c\n" + b"w" * 40 + b"\r\nh\n" + b"y" * 64 + b"\r"),
]

here = pathlib.Path(__file__).parent / "stream_corpus"
here.mkdir(exist_ok=True)
for command_line, plan, cut, text in SEEDS:
    data = bytes([len(command_line)]) + command_line + bytes([len(plan)]) + plan + bytes([cut]) + text
    (here / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)
