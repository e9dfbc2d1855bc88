"""The functions of ``quadrantial`` over Dask arrays and Dask Series.

Each function takes the same arguments as its namesake in ``quadrantial``
(four count arrays that broadcast together, or one ``(..., 2, 2)`` array of
tables, Dask or NumPy) and returns a lazy Dask array of float64 values built
with ``map_blocks``: the same code runs on the local scheduler and on a
``distributed`` cluster of many machines (the workers need ``quadrantial``
installed). Bad counts raise ValueError when the block holding them is
computed.

Arrays of unknown chunk sizes (``dask_dataframe.a.values``) are taken as
they are when every one of them comes in the same number of blocks (as the
columns of one DataFrame do); they cannot be broadcast against arrays of
known shape. Dask Series (with scalars beside them) give a Dask Series with
their index, partition by partition, and ``fisher_columns`` takes a Dask
DataFrame as :func:`quadrantial.pandas.fisher_columns` takes a pandas one.

``nan_policy`` is that of ``quadrantial``; under ``'omit'`` the result of
one-dimensional arrays has unknown chunk sizes, as after boolean indexing.

Dask already runs blocks in parallel, so each block is evaluated on one
thread unless ``threads`` says otherwise.
"""

from __future__ import annotations

import functools
import math
import sys

import dask.array as da
import numpy as np

import quadrantial
from quadrantial import ConfidenceInterval
from quadrantial._counts import (
    checked_alternative,
    checked_confidence_level,
    checked_nan_policy,
    checked_null_odds_ratio,
    thread_count,
)

__all__ = [
    "conditional_odds_ratio",
    "confidence_interval",
    "fisher_columns",
    "log10_mid_p_value",
    "log10_p_value",
    "log10_point_probability",
    "mid_p_value",
    "odds_ratio",
    "p_value",
    "point_probability",
]

_COUNT_KINDS = "biufO"


def _dask_dataframe():
    """dask.dataframe if the program has imported it: no Dask Series or
    DataFrame can exist otherwise."""
    return sys.modules.get("dask.dataframe")


def _as_counts(x, name):
    array = da.asarray(x)
    if array.dtype.kind not in _COUNT_KINDS:
        raise TypeError(f"{name} must hold integer counts, not values of type {array.dtype}")
    return array


def _known_shape(array) -> bool:
    return not any(math.isnan(size) for size in array.shape)


def _unknown_chunked(cells):
    """Cells of which some have unknown chunk sizes, as they are: all but the
    0-d ones must have unknown sizes and agree in their number of blocks."""
    shaped = [(name, cell) for name, cell in zip("abcd", cells) if cell.ndim]
    first_name, first = next((n, cell) for n, cell in shaped if not _known_shape(cell))
    for name, cell in shaped:
        if _known_shape(cell) or cell.numblocks != first.numblocks:
            raise ValueError(
                f"{first_name} has unknown chunk sizes and {name} is not chunked alike "
                f"({first.numblocks} and {cell.numblocks} blocks, shapes {first.shape} and "
                f"{cell.shape}); give arrays from one DataFrame, or call compute_chunk_sizes() "
                "first"
            )
    return cells


def _cells(a, b, c, d):
    """Four Dask arrays of one shape and one chunking: the cells of the tables."""
    given = [x is not None for x in (b, c, d)]
    if not any(given):
        table = _as_counts(a, "table")
        if table.ndim < 2 or table.shape[-2:] != (2, 2):
            raise ValueError(
                f"a single table argument must have shape (..., 2, 2), not {table.shape}"
            )
        return [table[..., row, column] for row, column in ((0, 0), (0, 1), (1, 0), (1, 1))]
    if not all(given):
        raise TypeError("give either one (..., 2, 2) array of tables or all four counts a, b, c, d")
    cells = [_as_counts(x, name) for x, name in zip((a, b, c, d), "abcd")]
    if not all(_known_shape(cell) for cell in cells):
        return _unknown_chunked(cells)
    try:
        np.broadcast_shapes(*(cell.shape for cell in cells))
    except ValueError:
        listed = ", ".join(f"{name}: {cell.shape}" for name, cell in zip("abcd", cells))
        raise ValueError(f"the shapes of the counts do not broadcast together ({listed})") from None
    return list(da.broadcast_arrays(*cells))


def _result_ndim(cells) -> int:
    return max(cell.ndim for cell in cells)


def _omits(options, cells) -> bool:
    """Whether blocks may lose tables ('omit' over one dimension)."""
    ndim = _result_ndim(cells)
    if options["nan_policy"] != "omit" or ndim == 0:
        return False
    if ndim > 1:
        raise ValueError("nan_policy='omit' leaves tables out of one-dimensional counts only; "
                         f"these have {ndim} dimensions")
    return True


def _result_chunks(cells, omit):
    """The chunks of the result along its dimensions: unknown where 'omit'
    drops tables."""
    widest = max(cells, key=lambda cell: cell.ndim)
    if omit:
        return ((math.nan,) * widest.numblocks[0],)
    return widest.chunks


def _block(function, options, a, b, c, d):
    return np.asarray(function(a, b, c, d, **options), dtype=np.float64)


def _interval_block(options, a, b, c, d):
    low, high = quadrantial.confidence_interval(a, b, c, d, **options)
    return np.stack([np.asarray(low), np.asarray(high)], axis=-1)


def _series_arguments(tables):
    """The arguments when one of them is a Dask Series (the others Series or
    scalars); None when none is."""
    dataframe = _dask_dataframe()
    if dataframe is None or not any(isinstance(x, dataframe.Series) for x in tables):
        return None
    for name, x in zip("abcd", tables):
        if x is None:
            raise TypeError("give all four counts a, b, c, d with Dask Series")
        if not isinstance(x, dataframe.Series) and np.ndim(x) != 0:
            raise TypeError(f"{name}: Dask Series go with Dask Series or scalars only, not "
                            f"{type(x).__name__}")
    return tables


def _partition(function, options, a, b, c, d):
    return function(a, b, c, d, **options)


def _over_partitions(function, name, tables, options):
    import pandas

    dataframe = _dask_dataframe()
    meta = pandas.Series(dtype=np.float64, name=name)
    return dataframe.map_partitions(
        functools.partial(_partition, function, options), *tables, meta=meta
    )


def _mapped(function, name, tables, threads, nan_policy, **options):
    options["threads"] = thread_count(threads)
    options["nan_policy"] = checked_nan_policy(nan_policy)
    series = _series_arguments(tables)
    if series is not None:
        return _over_partitions(function, name, series, options)
    cells = _cells(*tables)
    omit = _omits(options, cells)
    return da.map_blocks(
        functools.partial(_block, function, options), *cells, dtype=np.float64,
        chunks=_result_chunks(cells, omit) if _result_ndim(cells) else None,
    )


def p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", classic=False,
            null_odds_ratio=1.0, nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.p_value, "p_value", (a, b, c, d), threads, nan_policy,
                   alternative=alternative, classic=classic,
                   null_odds_ratio=checked_null_odds_ratio(null_odds_ratio, classic))


def point_probability(a, b=None, c=None, d=None, /, *, classic=False, null_odds_ratio=1.0,
                      nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.point_probability`."""
    return _mapped(quadrantial.point_probability, "point_probability", (a, b, c, d), threads,
                   nan_policy, classic=classic,
                   null_odds_ratio=checked_null_odds_ratio(null_odds_ratio, classic))


def mid_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", null_odds_ratio=1.0,
                nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.mid_p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.mid_p_value, "mid_p_value", (a, b, c, d), threads, nan_policy,
                   alternative=alternative,
                   null_odds_ratio=checked_null_odds_ratio(null_odds_ratio))


def log10_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", null_odds_ratio=1.0,
                  nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.log10_p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.log10_p_value, "log10_p_value", (a, b, c, d), threads, nan_policy,
                   alternative=alternative,
                   null_odds_ratio=checked_null_odds_ratio(null_odds_ratio))


def log10_point_probability(a, b=None, c=None, d=None, /, *, null_odds_ratio=1.0,
                            nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.log10_point_probability`."""
    return _mapped(quadrantial.log10_point_probability, "log10_point_probability", (a, b, c, d),
                   threads, nan_policy, null_odds_ratio=checked_null_odds_ratio(null_odds_ratio))


def log10_mid_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided",
                      null_odds_ratio=1.0, nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.log10_mid_p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.log10_mid_p_value, "log10_mid_p_value", (a, b, c, d), threads,
                   nan_policy, alternative=alternative,
                   null_odds_ratio=checked_null_odds_ratio(null_odds_ratio))


def odds_ratio(a, b=None, c=None, d=None, /, *, nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.odds_ratio`."""
    return _mapped(quadrantial.odds_ratio, "odds_ratio", (a, b, c, d), threads, nan_policy)


def conditional_odds_ratio(a, b=None, c=None, d=None, /, *, nan_policy="propagate", threads=1):
    """Dask form of :func:`quadrantial.conditional_odds_ratio`."""
    return _mapped(quadrantial.conditional_odds_ratio, "conditional_odds_ratio", (a, b, c, d),
                   threads, nan_policy)


def _interval_partition(options, a, b, c, d):
    import pandas

    low, high = quadrantial.confidence_interval(a, b, c, d, **options)
    return pandas.DataFrame({"ci_low": low, "ci_high": high})


def _interval_over_partitions(tables, options):
    import pandas

    meta = pandas.DataFrame({"ci_low": pandas.Series(dtype=np.float64),
                             "ci_high": pandas.Series(dtype=np.float64)})
    limits = _dask_dataframe().map_partitions(
        functools.partial(_interval_partition, options), *tables, meta=meta
    )
    return ConfidenceInterval(limits["ci_low"], limits["ci_high"])


def confidence_interval(
    a, b=None, c=None, d=None, /, *, confidence_level=0.95, alternative="two-sided",
    nan_policy="propagate", threads=1,
):
    """Dask form of :func:`quadrantial.confidence_interval`: both limits come
    from one pass over the blocks."""
    options = {
        "confidence_level": checked_confidence_level(confidence_level),
        "alternative": checked_alternative(alternative),
        "nan_policy": checked_nan_policy(nan_policy),
        "threads": thread_count(threads),
    }
    series = _series_arguments((a, b, c, d))
    if series is not None:
        return _interval_over_partitions(series, options)
    cells = _cells(a, b, c, d)
    ndim = _result_ndim(cells)
    omit = _omits(options, cells)
    limits = da.map_blocks(
        functools.partial(_interval_block, options),
        *cells,
        dtype=np.float64,
        new_axis=ndim,
        chunks=(_result_chunks(cells, omit) if ndim else ()) + ((2,),),
    )
    return ConfidenceInterval(limits[..., 0], limits[..., 1])


def fisher_columns(df, a="a", b="b", c="c", d="d", *, quantities=None, alternative="two-sided",
                   confidence_level=0.95, null_odds_ratio=1.0, nan_policy="propagate",
                   threads=1):
    """:func:`quadrantial.pandas.fisher_columns` over a Dask DataFrame,
    partition by partition: a lazy Dask DataFrame with df's index. Adjusted
    P-values need every P-value at once: adjust the computed column with
    :func:`quadrantial.adjust_p_values`."""
    import quadrantial.pandas

    options = {
        "a": a, "b": b, "c": c, "d": d, "alternative": alternative,
        "confidence_level": confidence_level, "null_odds_ratio": null_odds_ratio,
        "nan_policy": nan_policy, "threads": threads,
        "quantities": quadrantial.pandas.DEFAULT_QUANTITIES if quantities is None else quantities,
    }
    meta = quadrantial.pandas.fisher_columns(df._meta, **options)
    return df.map_partitions(quadrantial.pandas.fisher_columns, meta=meta, **options)
