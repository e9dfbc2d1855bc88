"""quadrantial.dask: the same values as the in-memory functions, block by
block, on the local scheduler and on a two-worker distributed cluster."""

from __future__ import annotations

import pathlib
import subprocess
import sys

import dask.array as da
import numpy as np
import pytest

import quadrantial
import quadrantial.dask as qd
from conftest import same_bits

NAMES = ["p_value", "point_probability", "mid_p_value", "log10_p_value",
         "log10_point_probability", "log10_mid_p_value", "odds_ratio", "conditional_odds_ratio"]


@pytest.fixture(scope="module")
def counts():
    rng = np.random.default_rng(5)
    return [rng.integers(0, 300, size=(60, 50)) for _ in range(4)]


@pytest.fixture(scope="module")
def cluster_client():
    distributed = pytest.importorskip("distributed")
    # Workers in this process, talking over in-process channels: no network.
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def chunked(x):
    return da.from_array(x, chunks=(25, 20))


@pytest.mark.parametrize("name", NAMES)
def test_blocks_equal_in_memory(name, counts):
    lazy = getattr(qd, name)(*map(chunked, counts))
    assert isinstance(lazy, da.Array) and lazy.dtype == np.float64
    assert same_bits(lazy.compute(scheduler="threads"), getattr(quadrantial, name)(*counts))


def test_two_worker_cluster_equals_in_memory(counts, cluster_client):
    a, b, c, d = map(chunked, counts)
    tables = da.stack([da.stack([a, b], -1), da.stack([c, d], -1)], -2)
    lazy = {
        "two-sided": qd.p_value(a, b, c, d),
        "less": qd.p_value(tables, alternative="less"),
        "log10": qd.log10_p_value(a, b, c, d, alternative="greater"),
        "classic": qd.p_value(a, b, c, d, classic=True),
        "interval": qd.confidence_interval(a, b, c, d, confidence_level=0.9),
    }
    got = cluster_client.compute(lazy, sync=True)
    assert len(cluster_client.scheduler_info()["workers"]) == 2
    assert same_bits(got["two-sided"], quadrantial.p_value(*counts))
    assert same_bits(got["less"], quadrantial.p_value(*counts, alternative="less"))
    assert same_bits(got["log10"], quadrantial.log10_p_value(*counts, alternative="greater"))
    assert same_bits(got["classic"], quadrantial.p_value(*counts, classic=True))
    expected = quadrantial.confidence_interval(*counts, confidence_level=0.9)
    assert same_bits(got["interval"][0], expected.low)
    assert same_bits(got["interval"][1], expected.high)


def test_broadcasting_and_mixed_inputs(counts):
    a = da.from_array(counts[0][:, :1], chunks=(25, 1))
    b = counts[1][:1, :]  # a NumPy array among Dask ones
    lazy = qd.p_value(a, b, 7, da.from_array(counts[3], chunks=10))
    assert lazy.shape == (60, 50)
    assert same_bits(lazy.compute(), quadrantial.p_value(counts[0][:, :1], b, 7, counts[3]))


def test_errors():
    with pytest.raises(ValueError, match="do not broadcast"):
        qd.p_value(da.ones(3, dtype=int), da.ones(4, dtype=int), 1, 1)
    with pytest.raises(ValueError, match=r"shape \(\.\.\., 2, 2\)"):
        qd.p_value(da.ones((3, 2), dtype=int))
    with pytest.raises(TypeError, match="must hold integer counts"):
        qd.p_value(da.from_array(np.array(["1"])), 1, 1, 1)
    with pytest.raises(ValueError, match="alternative"):
        qd.p_value(1, 2, 3, 4, alternative="both")
    bad = qd.p_value(da.from_array(np.array([1, 2, -3, 4]), chunks=2), 1, 1, 1)
    with pytest.raises(ValueError, match=r"a\[0\] = -3: counts must be non-negative"):
        bad.compute()


def test_cooccurrence_example_runs():
    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_cooccurrence.py"
    if not example.exists():
        pytest.skip("the examples are not beside the tests")
    completed = subprocess.run(
        [sys.executable, str(example), "--samples", "400", "--features", "40", "--chunk", "15",
         "--top", "3"],
        capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr
    assert "780 pairs of 40 features over 400 samples" in completed.stdout
    # The planted pair (3, 17) is the strongest association.
    assert completed.stdout.splitlines()[2].split()[:2] == ["3", "17"]
