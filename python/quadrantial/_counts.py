"""Checking and broadcasting the counts handed to the public functions.

Counts are accepted as any array-like of integers (signed, unsigned or bool)
or of floats that hold exact integers, and must lie in [0, 2**31 - 1]. A
missing count (NaN, None, a masked entry of a NumPy masked array, or pandas'
NA in object and nullable columns) is dealt with as ``nan_policy`` says.
The tables with every count present reach
the extension as flat, contiguous int32 arrays of one common length; the
results come back in the shape (or pandas Series) of the arguments, NaN
where a table had a missing count.
"""

from __future__ import annotations

import math
import operator
import os
import sys
from typing import NamedTuple

import numpy as np

from . import _core

MAX_COUNT = 2**31 - 1
NAN_POLICIES = ("propagate", "raise", "omit")
TABLE_CELLS = (("a", (0, 0)), ("b", (0, 1)), ("c", (1, 0)), ("d", (1, 1)))


def _first_index(mask: np.ndarray) -> str:
    if mask.ndim == 0:
        return ""
    index = tuple(int(i) for i in np.argwhere(mask)[0])
    return "[" + ", ".join(str(i) for i in index) + "]"


def _reject(values: np.ndarray, mask: np.ndarray, name: str, problem: str) -> None:
    where = _first_index(mask)
    value = values[mask].flat[0] if mask.ndim else values[()]
    raise ValueError(f"{name}{where} = {value!r}: {problem}")


def _pandas():
    """pandas if the program has imported it: no object can come from it otherwise."""
    return sys.modules.get("pandas")


def _is_missing_object(item, pandas) -> bool:
    return item is None or (pandas is not None and (item is pandas.NA or item is pandas.NaT))


def _number(item):
    """item as a Python int or float, or None when it is no number (strings
    are none, though float() would read them)."""
    if isinstance(item, (str, bytes)):
        return None
    try:
        return operator.index(item)
    except TypeError:
        pass
    try:
        return float(item)
    except (TypeError, ValueError):
        return None


def _from_objects(values: np.ndarray, name: str) -> np.ndarray:
    """Python ints of any size (or other numbers) in an object array; None
    and pandas' NA become NaN."""
    pandas = _pandas()
    numbers = np.empty(values.shape, dtype=object)
    for index, item in np.ndenumerate(values):
        where = "[" + ", ".join(str(i) for i in index) + "]" if index else ""
        number = np.nan if _is_missing_object(item, pandas) else _number(item)
        if number is None:
            raise TypeError(f"{name}{where} = {item!r}: counts must be numbers")
        if isinstance(number, int) and not 0 <= number <= MAX_COUNT:
            problem = "non-negative" if number < 0 else f"at most 2**31 - 1 = {MAX_COUNT}"
            raise ValueError(f"{name}{where} = {item!r}: counts must be {problem}")
        numbers[index] = number
    if all(isinstance(item, int) for item in numbers.flat):
        return numbers.astype(np.int64)
    return numbers.astype(np.float64)


def _masked_values(x):
    """A NumPy masked array or a pandas Series, Index or extension array as
    NumPy values and the mask of its missing entries (None when a NaN marks
    them); None for anything else. Nullable integer columns keep their
    values exactly."""
    if isinstance(x, np.ma.MaskedArray):
        return np.ma.filled(x, 0), np.ma.getmaskarray(x)  # whatever the masked entries hold
    pandas = _pandas()
    if pandas is None or not isinstance(
        x, (pandas.Series, pandas.Index, pandas.api.extensions.ExtensionArray)
    ):
        return None
    if isinstance(x.dtype, np.dtype):
        return np.asarray(x), None
    kind = getattr(x.dtype, "kind", "O")
    if kind in "iub":
        target = {"i": np.int64, "u": np.uint64, "b": np.bool_}[kind]
        return x.to_numpy(dtype=target, na_value=0), np.asarray(pandas.isna(x), dtype=bool)
    if kind == "f":
        return x.to_numpy(dtype=np.float64, na_value=np.nan), None
    return np.asarray(x, dtype=object), None


def _reject_missing(missing: np.ndarray, name: str) -> None:
    raise ValueError(f"{name}{_first_index(missing)} is missing (NaN, None or NA) and "
                     "nan_policy is 'raise'")


def checked_counts(x, name: str, allow_missing: bool = False):
    """x as an int32 array and the mask of its missing counts (None when none
    is; missing counts hold 0), or ValueError/TypeError naming the first bad
    count. Without allow_missing a missing count is an error too."""
    if type(x) is int and 0 <= x <= MAX_COUNT:  # one table given as Python ints
        return np.array(x, dtype=np.int32), None
    converted = _masked_values(x)
    try:
        values, missing = converted if converted is not None else (np.asarray(x), None)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name} is not a rectangular array: {error}") from None
    if values.dtype.kind == "O":
        values = _from_objects(values, name)
    kind = values.dtype.kind
    if kind == "b":
        values = values.astype(np.int32)
    elif kind == "f":
        nan = np.isnan(values)
        if nan.any():
            missing = nan if missing is None else missing | nan
            values = np.where(nan, 0.0, values)
        finite = np.isfinite(values)
        if not finite.all():
            _reject(values, ~finite, name, "counts must be finite integers")
        fractional = values != np.floor(values)
        if fractional.any():
            _reject(values, fractional, name, "counts must be integers")
    elif kind not in "iu":
        raise TypeError(f"{name} must hold integer counts, not values of type {values.dtype}")
    if missing is not None and not missing.any():
        missing = None
    if missing is not None and not allow_missing:
        _reject_missing(missing, name)
    if values.size:
        # NumPy's reductions cost microseconds to start; a few counts are quicker in Python.
        if values.size <= 16:
            flat = values.ravel().tolist()
            smallest, largest = min(flat), max(flat)
        else:
            smallest, largest = values.min(), values.max()
        if smallest < 0:
            _reject(values, values < 0, name, "counts must be non-negative")
        if largest > MAX_COUNT:
            _reject(values, values > MAX_COUNT, name, f"counts must be at most 2**31 - 1 = {MAX_COUNT}")
    return values.astype(np.int32), missing


def table_cells(table, allow_missing: bool = False):
    """The four cells of a (..., 2, 2) array [[a, b], [c, d]], and the mask of
    the tables with a missing count (None when none has one)."""
    values, missing = checked_counts(table, "table", allow_missing)
    if values.ndim < 2 or values.shape[-2:] != (2, 2):
        raise ValueError(f"a single table argument must have shape (..., 2, 2), not {values.shape}")
    if missing is not None:
        missing = missing.any(axis=(-2, -1))
    cells = [values[..., row, column] for _, (row, column) in TABLE_CELLS]
    return values.shape[:-2], cells, missing


def broadcast_cells(a, b, c, d, allow_missing: bool = False):
    checked = [checked_counts(x, name, allow_missing) for x, name in zip((a, b, c, d), "abcd")]
    cells = [values for values, _ in checked]
    shapes = [cell.shape for cell in cells]
    try:
        shape = np.broadcast_shapes(*shapes)
    except ValueError:
        listed = ", ".join(f"{name}: {s}" for name, s in zip("abcd", shapes))
        raise ValueError(f"the shapes of the counts do not broadcast together ({listed})") from None
    missing = None
    for _, mask in checked:
        if mask is not None:
            missing = mask if missing is None else missing | mask
    return shape, cells, None if missing is None else np.broadcast_to(missing, shape)


def _series_index(arguments):
    """The index of the pandas Series among the arguments (None if there is
    none); Series with different indexes are an error, not aligned."""
    pandas = _pandas()
    if pandas is None:
        return None
    series = [(name, x) for name, x in arguments if isinstance(x, pandas.Series)]
    if not series:
        return None
    first_name, first = series[0]
    for name, other in series[1:]:
        if not other.index.equals(first.index):
            raise ValueError(f"the Series {first_name} and {name} have different indexes; "
                             "align them first (pandas.Series.align)")
    return first.index


class Tables(NamedTuple):
    """Tables checked for the engine, and what it takes to give the results
    back in the form of the arguments."""

    shape: tuple[int, ...]
    """The broadcast shape of the counts."""
    cells: list[np.ndarray]
    """Four flat contiguous int32 arrays: the tables with every count present."""
    missing: np.ndarray | None
    """Flat mask of the tables with a missing count, None when none has one."""
    omit: bool
    """Whether those tables are left out of the results rather than NaN."""
    index: object
    """The pandas index of the Series arguments, None without one."""

    def shaped(self, values: np.ndarray, name: str):
        """One value per present table, in the form the caller gets: NaN for
        the missing tables (left out under 'omit'), the broadcast shape, a
        NumPy scalar for one table, a Series named name for Series."""
        index = self.index
        if self.omit:
            if index is not None and self.missing is not None:
                index = index[~self.missing]
        else:
            if self.missing is not None:
                full = np.full(self.missing.shape, np.nan)
                full[~self.missing] = values
                values = full
            values = values.reshape(self.shape)
        if index is not None:
            return _pandas().Series(values, index=index, name=name)
        return values[()]


def checked_nan_policy(nan_policy) -> str:
    if nan_policy not in NAN_POLICIES:
        raise ValueError(f"nan_policy must be 'propagate', 'raise' or 'omit', not {nan_policy!r}")
    return nan_policy


def prepared_tables(a, b=None, c=None, d=None, nan_policy="propagate") -> Tables:
    """The tables of the arguments (one (..., 2, 2) array or four counts that
    broadcast together), checked and ready for the engine."""
    policy = checked_nan_policy(nan_policy)
    allow_missing = policy != "raise"
    given = [x is not None for x in (b, c, d)]
    if not any(given):
        shape, cells, missing = table_cells(a, allow_missing)
        arguments = [("table", a)]
    elif all(given):
        shape, cells, missing = broadcast_cells(a, b, c, d, allow_missing)
        arguments = list(zip("abcd", (a, b, c, d)))
    else:
        raise TypeError("give either one (..., 2, 2) array of tables or all four counts a, b, c, d")
    omit = policy == "omit" and len(shape) > 0
    if omit and len(shape) > 1:
        raise ValueError("nan_policy='omit' leaves tables out of one-dimensional counts only; "
                         f"these broadcast to shape {shape}")
    index = _series_index(arguments)
    if index is not None and shape != (len(index),):
        raise ValueError(f"Series of length {len(index)} broadcast to shape {shape}; "
                         "results of that shape cannot keep the index")
    flat = [
        np.ascontiguousarray(cell if cell.shape == shape else np.broadcast_to(cell, shape)).reshape(-1)
        for cell in cells
    ]
    if missing is not None:
        missing = missing.reshape(-1)
        present = ~missing
        flat = [cell[present] for cell in flat]
    return Tables(shape, flat, missing, omit, index)


def thread_count(threads) -> int:
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:
            return os.cpu_count() or 1
    if isinstance(threads, bool):
        raise TypeError("threads must be a positive integer or None")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be a positive integer or None, not {threads!r}") from None
    if count < 1:
        raise ValueError(f"threads must be at least 1, not {count}")
    return count


def checked_alternative(alternative) -> str:
    """alternative, when it is the module's spelling of an alternative as the
    engine's request layer reads and writes it ('two-sided', 'less' or
    'greater'); its other readings ('two_sided', 'two.sided') are not this
    module's."""
    if not isinstance(alternative, str) or _core.alternative_named(alternative) != alternative:
        raise ValueError(f"alternative must be 'two-sided', 'less' or 'greater', not {alternative!r}")
    return alternative


def p_value_tail(alternative) -> str:
    """The engine's name of the P-value that alternative chooses (two_tail,
    lower or upper), once alternative is checked as the module's spelling."""
    return _core.chosen_p_value(checked_alternative(alternative))


def checked_confidence_level(level) -> float:
    try:
        value = float(level)
    except (TypeError, ValueError):
        raise TypeError(f"confidence_level must be a number, not {level!r}") from None
    if not 0.0 < value < 1.0:
        raise ValueError(f"confidence_level must lie strictly between 0 and 1, not {level!r}")
    return value


def checked_null_odds_ratio(null_odds_ratio, classic=False) -> float:
    """The odds ratio the P-values test against, as a float: positive and
    finite. The classic arithmetic knows only the central distribution, so
    with classic=True it must be 1."""
    if isinstance(null_odds_ratio, (str, bytes, bool)):
        raise TypeError(f"null_odds_ratio must be a number, not {null_odds_ratio!r}")
    try:
        value = float(null_odds_ratio)
    except (TypeError, ValueError):
        raise TypeError(f"null_odds_ratio must be a number, not {null_odds_ratio!r}") from None
    if not (math.isfinite(value) and value > 0.0):
        raise ValueError(
            f"null_odds_ratio must be a positive finite number, not {null_odds_ratio!r}")
    if classic and value != 1.0:
        raise ValueError("classic=True gives the P-values against an odds ratio of 1 only, "
                         f"not null_odds_ratio={null_odds_ratio!r}")
    return value
