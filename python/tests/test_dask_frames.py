"""quadrantial.dask over Dask DataFrames: their Series, their arrays of
unknown chunk sizes, fisher_columns, and missing counts, against the
in-memory values."""

from __future__ import annotations

import dask.array as da
import numpy as np
import pytest

import quadrantial
import quadrantial.dask as qd
from conftest import same_bits

pd = pytest.importorskip("pandas")
dd = pytest.importorskip("dask.dataframe")
import quadrantial.pandas as qp  # noqa: E402  (needs pandas)


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(17)
    size = 90
    frame = pd.DataFrame({cell: rng.integers(0, 60, size=size) for cell in "abcd"},
                         index=pd.Index([f"g{i}" for i in rng.permutation(size)], name="gene"))
    frame["a"] = frame["a"].astype("Int64")
    frame.loc[frame.index[[4, 40, 77]], "a"] = pd.NA
    frame["c"] = frame["c"].astype(float)
    frame.loc[frame.index[[5, 41]], "c"] = np.nan
    return frame


@pytest.fixture(scope="module")
def lazy_frame(frame):
    return dd.from_pandas(frame, npartitions=4, sort=False)


@pytest.mark.parametrize("name", ["p_value", "log10_mid_p_value", "conditional_odds_ratio"])
def test_series_give_series_with_the_index(name, frame, lazy_frame):
    lazy = getattr(qd, name)(lazy_frame.a, lazy_frame.b, lazy_frame.c, 7)
    assert isinstance(lazy, dd.Series)
    got = lazy.compute(scheduler="threads")
    expected = getattr(quadrantial, name)(frame.a, frame.b, frame.c, 7)
    assert got.index.equals(frame.index) and got.name == name
    assert same_bits(got.to_numpy(), expected.to_numpy())
    assert np.isnan(got.iloc[[4, 5, 40, 41, 77]]).all()


def test_series_intervals_and_omit(frame, lazy_frame):
    low, high = qd.confidence_interval(lazy_frame.a, lazy_frame.b, lazy_frame.c, lazy_frame.d,
                                       alternative="less", nan_policy="omit")
    expected = quadrantial.confidence_interval(frame.a, frame.b, frame.c, frame.d,
                                               alternative="less", nan_policy="omit")
    got_low, got_high = low.compute(), high.compute()
    assert got_low.index.equals(expected.low.index) and len(got_low) == len(frame) - 5
    assert same_bits(got_low.to_numpy(), expected.low.to_numpy())
    assert same_bits(got_high.to_numpy(), expected.high.to_numpy())


def test_arrays_of_unknown_chunk_sizes(frame, lazy_frame):
    b, d = lazy_frame.b.values, lazy_frame.d.values
    assert np.isnan(b.shape[0])
    got = qd.p_value(b, d, lazy_frame.c.values, 3, alternative="greater").compute()
    assert same_bits(got, quadrantial.p_value(frame.b.to_numpy(), frame.d.to_numpy(),
                                              frame.c.to_numpy(), 3, alternative="greater"))
    low, high = qd.confidence_interval(b, d, 1, 2)
    expected = quadrantial.confidence_interval(frame.b.to_numpy(), frame.d.to_numpy(), 1, 2)
    assert same_bits(low.compute(), expected.low) and same_bits(high.compute(), expected.high)


def test_unknown_chunk_sizes_are_not_broadcast(lazy_frame):
    b = lazy_frame.b.values
    with pytest.raises(ValueError, match=r"b has unknown chunk sizes and c is not chunked alike"):
        qd.p_value(1, b, da.ones(90, chunks=30, dtype=int), 1)
    with pytest.raises(ValueError, match=r"not chunked alike \(\(4,\) and \(1,\) blocks"):
        qd.p_value(b, b, b, lazy_frame.repartition(npartitions=1).d.values)
    with pytest.raises(TypeError, match="Dask Series go with Dask Series or scalars only"):
        qd.p_value(lazy_frame.a, np.arange(90), 1, 1)


def test_omit_over_dask_arrays():
    values = np.array([3, np.nan, 5, 6, np.nan, np.nan, 2, 9.0])
    lazy = qd.mid_p_value(da.from_array(values, chunks=3), 4, 1, 2, nan_policy="omit")
    assert np.isnan(lazy.chunks[0]).all()
    assert same_bits(lazy.compute(), quadrantial.mid_p_value(values, 4, 1, 2, nan_policy="omit"))
    propagated = qd.p_value(da.from_array(values, chunks=3), 4, 1, 2)
    assert same_bits(propagated.compute(), quadrantial.p_value(values, 4, 1, 2))
    with pytest.raises(ValueError, match="one-dimensional counts only; these have 2 dimensions"):
        qd.p_value(da.ones((2, 3), chunks=2), 1, 1, 1, nan_policy="omit")
    with pytest.raises(ValueError, match="nan_policy must be"):
        qd.p_value(1, 2, 3, 4, nan_policy="drop")


def test_fisher_columns_over_a_dask_dataframe(frame, lazy_frame):
    options = {"quantities": ["p_value", "odds_ratio", "ci_high"], "alternative": "greater",
               "confidence_level": 0.8}
    lazy = qd.fisher_columns(lazy_frame, **options)
    assert isinstance(lazy, dd.DataFrame) and list(lazy.columns) == options["quantities"]
    pd.testing.assert_frame_equal(lazy.compute(), qp.fisher_columns(frame, **options),
                                  check_exact=True)
