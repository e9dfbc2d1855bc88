"""Shared fixtures: the engine probe (the engine's own values, written by a
small C++ program built beside the module) and a seeded sample of tables."""

from __future__ import annotations

import os
import subprocess

import numpy as np
import pytest

PROBE_VARIABLE = "QUADRANTIAL_ENGINE_PROBE"


def sample_tables(seed: int = 20261222) -> np.ndarray:
    """Tables of many sizes, shape (count, 4): small and moderate totals,
    totals beyond the classic limit, counts near 2**31, zero margins."""
    rng = np.random.default_rng(seed)
    parts = []
    for total, count in ((20, 400), (1000, 400), (200_000, 60), (2**31 - 1, 12)):
        cuts = np.sort(rng.integers(0, total + 1, size=(count, 3)), axis=1)
        parts.append(np.diff(cuts, axis=1, prepend=0, append=total))
    # One small cell beside huge ones: extreme tails, far below the double range.
    huge = rng.integers(2**30, 2**31 - 1, size=(12, 4))
    huge[:, 0] = rng.integers(0, 4, size=12)
    huge[:6, 3] = rng.integers(0, 4, size=6)
    parts.append(huge)
    parts.append(np.array([[0, 0, 0, 0], [0, 0, 5, 7], [3, 0, 4, 0], [0, 9, 0, 0], [1, 0, 0, 1]]))
    return np.concatenate(parts).astype(np.int64)


@pytest.fixture(scope="session")
def tables() -> np.ndarray:
    return sample_tables()


@pytest.fixture(scope="session")
def engine_values():
    """engine_values(tables, confidence_level, alternative) -> {column: float64 array}."""
    path = os.environ.get(PROBE_VARIABLE)
    if not path:
        pytest.skip(f"{PROBE_VARIABLE} is not set (run python/run_tests.sh BUILD_DIR)")
    if not os.access(path, os.X_OK):
        pytest.fail(f"{PROBE_VARIABLE}={path} is not an executable program")
    cache = {}

    def run(tables: np.ndarray, confidence_level: float, alternative: str):
        key = (tables.tobytes(), confidence_level, alternative)
        if key not in cache:
            text = "\n".join(" ".join(str(int(x)) for x in row) for row in tables) + "\n"
            completed = subprocess.run(
                [path, repr(confidence_level), alternative],
                input=text, capture_output=True, text=True, check=True,
            )
            header, *rows = completed.stdout.splitlines()
            columns = header.split()
            values = np.array([[float.fromhex(x) for x in row.split()] for row in rows])
            cache[key] = {name: values[:, i] for i, name in enumerate(columns)}
        return cache[key]

    return run


def _differing(x: np.ndarray, y: np.ndarray) -> np.ndarray:
    """Where two float64 arrays differ bit for bit; any NaN equals any NaN
    (a NaN's sign and payload carry no meaning), 0.0 differs from -0.0."""
    return (x.view(np.uint64) != y.view(np.uint64)) & ~(np.isnan(x) & np.isnan(y))


def same_bits(x, y) -> bool:
    x = np.ascontiguousarray(x, dtype=np.float64)
    y = np.ascontiguousarray(y, dtype=np.float64)
    return x.shape == y.shape and not _differing(x, y).any()


def first_difference(tables, ours, theirs) -> str:
    ours = np.asarray(ours, dtype=np.float64).reshape(-1)
    theirs = np.asarray(theirs, dtype=np.float64).reshape(-1)
    differ = np.flatnonzero(_differing(ours, theirs))
    if differ.size == 0:
        return "no difference"
    i = differ[0]
    return (f"{differ.size} values differ; first at table {tables[i].tolist()}: "
            f"module {ours[i]!r} ({float(ours[i]).hex()}), engine {theirs[i]!r} "
            f"({float(theirs[i]).hex()})")
