"""P-values adjusted for multiple testing, with the values of R's ``p.adjust``.

The methods are R's, with the same arithmetic in the same order and ties
ordered alike, so that the adjusted values are R's bit for bit (R sums the
harmonic series of Benjamini-Yekutieli in long double, and so does this
module, with NumPy's long double, R's on the usual platforms):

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

ADJUST_METHODS = ("bonferroni", "holm", "hochberg", "hommel", "bh", "by", "none")
_ALIASES = {"BH": "bh", "fdr": "bh", "BY": "by"}

__all__ = ["ADJUST_METHODS", "adjust_p_values"]


def checked_method(method) -> str:
    canonical = _ALIASES.get(method, method) if isinstance(method, str) else None
    if canonical not in ADJUST_METHODS:
        listed = ", ".join(repr(m) for m in ADJUST_METHODS + tuple(_ALIASES))
        raise ValueError(f"method must be one of {listed}, not {method!r}")
    return canonical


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
    return count


def _in_place_of(order: np.ndarray, sorted_values: np.ndarray) -> np.ndarray:
    """Values sorted by order, put back in the places of the originals."""
    values = np.empty_like(sorted_values)
    values[order] = sorted_values
    return values


def _decreasing_order(p: np.ndarray) -> np.ndarray:
    return np.argsort(-p, kind="stable")


def _harmonic_sum(n: int) -> float:
    """1 + 1/2 + ... + 1/n, the terms as doubles added in turn in long double."""
    terms = (1.0 / np.arange(1, n + 1)).astype(np.longdouble)
    return float(np.cumsum(terms)[-1])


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


def _adjusted(p: np.ndarray, n: int, method: str) -> np.ndarray:
    """The adjusted values of the P-values present (p has no NaN)."""
    if method == "bonferroni":
        return np.minimum(1.0, n * p)
    if method == "holm":
        order = np.argsort(p, kind="stable")
        factors = n + 1 - np.arange(1, p.size + 1)
        return _in_place_of(order, np.minimum(1.0, np.maximum.accumulate(factors * p[order])))
    if method == "hommel":
        return _hommel(p, n)
    order = _decreasing_order(p)
    ranks = np.arange(p.size, 0, -1)
    if method == "hochberg":
        scaled = (n + 1 - ranks) * p[order]
    elif method == "bh":
        scaled = n / ranks * p[order]
    else:  # by
        scaled = _harmonic_sum(n) * n / ranks * p[order]
    return _in_place_of(order, np.minimum(1.0, np.minimum.accumulate(scaled)))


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
    result = values.copy()
    if count > 1 and method != "none":
        if count == 2 and method == "hommel":
            method = "hochberg"  # the same for two tests
        result[present] = _adjusted(values[present], count, method)
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(p, pandas.Series):
        return pandas.Series(result, index=p.index, name=p.name)
    return result[()]
