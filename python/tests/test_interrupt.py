"""Ctrl-C during a long call: KeyboardInterrupt promptly, no thread left behind."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Tables of n near 4e9, each about 0.1 ms, 200,000 of them: seconds of work
# even on four threads, stopped by SIGINT a moment after it starts.
SCRIPT = textwrap.dedent("""
    import os, sys, time
    import numpy as np
    import quadrantial
    tasks = lambda: len(os.listdir("/proc/self/task"))
    before = tasks()
    rng = np.random.default_rng(3)
    a, b, c, d = (rng.integers(10**9 - 10**6, 10**9, 200_000) for _ in range(4))
    print("ready", flush=True)
    start = time.monotonic()
    try:
        quadrantial.p_value(a, b, c, d, threads={threads})
    except KeyboardInterrupt:
        print("interrupted", time.monotonic() - start, tasks() - before, flush=True)
    else:
        print("finished", time.monotonic() - start, flush=True)
""")


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_raises_keyboard_interrupt_promptly(threads):
    process = subprocess.Popen([sys.executable, "-c", SCRIPT.format(threads=threads)],
                               stdout=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        words = process.stdout.readline().split()
        answered = time.monotonic() - sent
        process.wait(timeout=30)
    finally:
        process.kill()
    assert words and words[0] == "interrupted", words
    assert answered < 0.5, f"KeyboardInterrupt came {answered:.3f} s after SIGINT"
    assert words[2] == "0", f"{words[2]} threads still running after the call"
