"""P-values adjusted for multiple testing, with the values of R's ``p.adjust``.

The methods are R's, with the same arithmetic in the same order and ties
ordered alike, so that the adjusted values are R's bit for bit (R sums the
harmonic series of Benjamini-Yekutieli in long double, and so does the
engine's request layer, which computes every method here but Hommel's; its
time grows with n, as in R's: about a second for n = 10**9):

``'bonferroni'``  min(1, n p)
``'holm'``        Holm's step-down family-wise correction
``'hochberg'``    Hochberg's step-up family-wise correction
``'hommel'``      Hommel's correction (its time grows with the square of n, as
                  in R's: about a second for 20,000 P-values)
``'bh'``          Benjamini-Hochberg false discovery rate (also ``'BH'``, ``'fdr'``)
``'by'``          Benjamini-Yekutieli false discovery rate (also ``'BY'``)
``'none'``        the P-values unchanged

NaN (None, pandas' NA) stays NaN and is not counted: n is the number of
P-values present unless given.
"""

from __future__ import annotations

import operator
import sys

import numpy as np

from . import _core

ADJUST_METHODS = ("bonferroni", "holm", "hochberg", "hommel", "bh", "by", "none")
# Computed here; the others by the engine's request layer, which also reads
# their other spellings (listed in the message).
_METHODS_HERE = ("hommel", "none")
_OTHER_SPELLINGS = ("BH", "fdr", "BY")
# Counted exactly as doubles.
_MAX_TESTS = 2**53

__all__ = ["ADJUST_METHODS", "adjust_p_values"]


def checked_method(method) -> str:
    if isinstance(method, str):
        if method in _METHODS_HERE:
            return method
        canonical = _core.adjustment_named(method)
        if canonical is not None:
            return canonical
    listed = ", ".join(repr(m) for m in ADJUST_METHODS + _OTHER_SPELLINGS)
    raise ValueError(f"method must be one of {listed}, not {method!r}")


def _float_values(p) -> np.ndarray:
    """p as float64 values, NaN where one is missing."""
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(p, (pandas.Series, pandas.Index)):
        if not isinstance(p.dtype, np.dtype):
            return p.to_numpy(dtype=np.float64, na_value=np.nan)
        p = p.to_numpy()
    values = np.asarray(p)
    if values.dtype.kind == "O":
        missing = (None,) if pandas is None else (None, pandas.NA)
        values = np.array([np.nan if any(item is m for m in missing) else item
                           for item in values.flat]).reshape(values.shape)
    if values.dtype.kind not in "biuf":
        raise TypeError(f"p must hold P-values, not values of type {values.dtype}")
    return values.astype(np.float64)


def _checked_probabilities(values: np.ndarray) -> None:
    outside = ~np.isnan(values) & ~((values >= 0) & (values <= 1))
    if outside.any():
        where = np.argwhere(outside)[0] if values.ndim else ()
        shown = "[" + ", ".join(str(int(i)) for i in where) + "]" if values.ndim else ""
        raise ValueError(f"p{shown} = {values[tuple(where)]!r}: P-values must lie in [0, 1]")


def _checked_count(n, present: int) -> int:
    if n is None:
        return present
    if isinstance(n, bool):
        raise TypeError("n must be an integer")
    try:
        count = operator.index(n)
    except TypeError:
        raise TypeError(f"n must be an integer, not {n!r}") from None
    if count < present:
        raise ValueError(f"n = {count} is less than the {present} P-values present")
    if count > _MAX_TESTS:
        raise ValueError(f"n = {count} is more than 2**53 tests")
    return count


def _in_place_of(order: np.ndarray, sorted_values: np.ndarray) -> np.ndarray:
    """Values sorted by order, put back in the places of the originals."""
    values = np.empty_like(sorted_values)
    values[order] = sorted_values
    return values


def _hommel(p: np.ndarray, n: int) -> np.ndarray:
    present = p.size
    p = np.concatenate([p, np.ones(n - present)])
    order = np.argsort(p, kind="stable")
    p = p[order]
    q = np.full(n, np.min(n * p / np.arange(1, n + 1)))
    adjusted = q.copy()
    for j in range(n - 1, 1, -1):
        tail = n - j + 1  # the first n - j + 1 sorted values, then the other j - 1
        q1 = np.min(j * p[tail:] / np.arange(2, j + 1))
        q[:tail] = np.minimum(j * p[:tail], q1)
        q[tail:] = q[tail - 1]
        adjusted = np.maximum(adjusted, q)
    return _in_place_of(order, np.maximum(adjusted, p))[:present]


def adjust_p_values(p, method, *, n=None):
    """P-values adjusted for multiple testing by method (see ADJUST_METHODS),
    equal to R's ``p.adjust(p, method, n)``.

    p is any array of P-values in [0, 1] (adjusted over all its values
    together) or a pandas Series; the result has its shape, or is a Series
    with its index and name. NaN, None and pandas' NA stay NaN and are not
    counted; n, the number of tests, defaults to the number of P-values
    present and may be given larger (never smaller).
    """
    method = checked_method(method)
    values = _float_values(p)
    _checked_probabilities(values)
    present = ~np.isnan(values)
    count = _checked_count(n, int(present.sum()))
    if count == 2 and method == "hommel":
        method = "hochberg"  # the same for two tests
    if method == "none" or count <= 1:
        result = values.copy()
    elif method == "hommel":
        result = values.copy()
        result[present] = _hommel(values[present], count)
    else:
        result = _core.adjust_p_values(values.ravel(), method, count).reshape(values.shape)
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(p, pandas.Series):
        return pandas.Series(result, index=p.index, name=p.name)
    return result[()]
