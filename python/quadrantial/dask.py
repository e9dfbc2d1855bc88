"""The functions of ``quadrantial`` over Dask arrays, block by block.

Each function takes the same arguments as its namesake in ``quadrantial``
(four count arrays that broadcast together, or one ``(..., 2, 2)`` array of
tables, Dask or NumPy) and returns a lazy Dask array of float64 values built
with ``map_blocks``: the same code runs on the local scheduler and on a
``distributed`` cluster of many machines (the workers need ``quadrantial``
installed). Bad counts raise ValueError when the block holding them is
computed.

Dask already runs blocks in parallel, so each block is evaluated on one
thread unless ``threads`` says otherwise.
"""

from __future__ import annotations

import functools

import dask.array as da
import numpy as np

import quadrantial
from quadrantial import ConfidenceInterval
from quadrantial._counts import checked_alternative, checked_confidence_level, thread_count

__all__ = [
    "conditional_odds_ratio",
    "confidence_interval",
    "log10_mid_p_value",
    "log10_p_value",
    "log10_point_probability",
    "mid_p_value",
    "odds_ratio",
    "p_value",
    "point_probability",
]

_COUNT_KINDS = "biufO"


def _as_counts(x, name):
    array = da.asarray(x)
    if array.dtype.kind not in _COUNT_KINDS:
        raise TypeError(f"{name} must hold integer counts, not values of type {array.dtype}")
    return array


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
    try:
        np.broadcast_shapes(*(cell.shape for cell in cells))
    except ValueError:
        listed = ", ".join(f"{name}: {cell.shape}" for name, cell in zip("abcd", cells))
        raise ValueError(f"the shapes of the counts do not broadcast together ({listed})") from None
    return list(da.broadcast_arrays(*cells))


def _block(function, options, a, b, c, d):
    return np.asarray(function(a, b, c, d, **options), dtype=np.float64)


def _interval_block(options, a, b, c, d):
    low, high = quadrantial.confidence_interval(a, b, c, d, **options)
    return np.stack([np.asarray(low), np.asarray(high)], axis=-1)


def _mapped(function, tables, threads, **options):
    options["threads"] = thread_count(threads)
    cells = _cells(*tables)
    return da.map_blocks(
        functools.partial(_block, function, options), *cells, dtype=np.float64
    )


def p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", classic=False, threads=1):
    """Dask form of :func:`quadrantial.p_value`."""
    checked_alternative(alternative)
    return _mapped(
        quadrantial.p_value, (a, b, c, d), threads, alternative=alternative, classic=classic
    )


def point_probability(a, b=None, c=None, d=None, /, *, classic=False, threads=1):
    """Dask form of :func:`quadrantial.point_probability`."""
    return _mapped(quadrantial.point_probability, (a, b, c, d), threads, classic=classic)


def mid_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", threads=1):
    """Dask form of :func:`quadrantial.mid_p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.mid_p_value, (a, b, c, d), threads, alternative=alternative)


def log10_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", threads=1):
    """Dask form of :func:`quadrantial.log10_p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.log10_p_value, (a, b, c, d), threads, alternative=alternative)


def log10_point_probability(a, b=None, c=None, d=None, /, *, threads=1):
    """Dask form of :func:`quadrantial.log10_point_probability`."""
    return _mapped(quadrantial.log10_point_probability, (a, b, c, d), threads)


def log10_mid_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", threads=1):
    """Dask form of :func:`quadrantial.log10_mid_p_value`."""
    checked_alternative(alternative)
    return _mapped(quadrantial.log10_mid_p_value, (a, b, c, d), threads, alternative=alternative)


def odds_ratio(a, b=None, c=None, d=None, /, *, threads=1):
    """Dask form of :func:`quadrantial.odds_ratio`."""
    return _mapped(quadrantial.odds_ratio, (a, b, c, d), threads)


def conditional_odds_ratio(a, b=None, c=None, d=None, /, *, threads=1):
    """Dask form of :func:`quadrantial.conditional_odds_ratio`."""
    return _mapped(quadrantial.conditional_odds_ratio, (a, b, c, d), threads)


def confidence_interval(
    a, b=None, c=None, d=None, /, *, confidence_level=0.95, alternative="two-sided", threads=1
):
    """Dask form of :func:`quadrantial.confidence_interval`: both limits come
    from one pass over the blocks."""
    options = {
        "confidence_level": checked_confidence_level(confidence_level),
        "alternative": checked_alternative(alternative),
        "threads": thread_count(threads),
    }
    cells = _cells(a, b, c, d)
    limits = da.map_blocks(
        functools.partial(_interval_block, options),
        *cells,
        dtype=np.float64,
        new_axis=cells[0].ndim,
        chunks=cells[0].chunks + ((2,),),
    )
    return ConfidenceInterval(limits[..., 0], limits[..., 1])
