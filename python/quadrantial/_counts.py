"""Checking and broadcasting the counts handed to the public functions.

Counts are accepted as any array-like of integers (signed, unsigned or bool)
or of floats that hold exact integers, and must lie in [0, 2**31 - 1]. They
reach the extension as flat, contiguous int32 arrays of one common length.
"""

from __future__ import annotations

import operator
import os

import numpy as np

MAX_COUNT = 2**31 - 1
ALTERNATIVES = ("two-sided", "less", "greater")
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


def _from_objects(values: np.ndarray, name: str) -> np.ndarray:
    """Python ints of any size (or other numbers) in an object array."""
    numbers = np.empty(values.shape, dtype=object)
    for index, item in np.ndenumerate(values):
        where = "[" + ", ".join(str(i) for i in index) + "]" if index else ""
        try:
            number = operator.index(item)
        except TypeError:
            try:
                number = float(item)
            except (TypeError, ValueError):
                raise TypeError(f"{name}{where} = {item!r}: counts must be numbers") from None
        if isinstance(number, int) and not 0 <= number <= MAX_COUNT:
            problem = "non-negative" if number < 0 else f"at most 2**31 - 1 = {MAX_COUNT}"
            raise ValueError(f"{name}{where} = {item!r}: counts must be {problem}")
        numbers[index] = number
    if all(isinstance(item, int) for item in numbers.flat):
        return numbers.astype(np.int64)
    return numbers.astype(np.float64)


def checked_counts(x, name: str) -> np.ndarray:
    """x as an int32 array, or ValueError/TypeError naming the first bad count."""
    if type(x) is int and 0 <= x <= MAX_COUNT:  # one table given as Python ints
        return np.array(x, dtype=np.int32)
    try:
        values = np.asarray(x)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name} is not a rectangular array: {error}") from None
    if values.dtype.kind == "O":
        values = _from_objects(values, name)
    kind = values.dtype.kind
    if kind == "b":
        return values.astype(np.int32)
    if kind == "f":
        finite = np.isfinite(values)
        if not finite.all():
            _reject(values, ~finite, name, "counts must be finite integers")
        fractional = values != np.floor(values)
        if fractional.any():
            _reject(values, fractional, name, "counts must be integers")
    elif kind not in "iu":
        raise TypeError(f"{name} must hold integer counts, not values of type {values.dtype}")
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
    return values.astype(np.int32)


def table_cells(table) -> tuple[tuple[int, ...], list[np.ndarray]]:
    """The four cells of a (..., 2, 2) array [[a, b], [c, d]]."""
    values = checked_counts(table, "table")
    if values.ndim < 2 or values.shape[-2:] != (2, 2):
        raise ValueError(f"a single table argument must have shape (..., 2, 2), not {values.shape}")
    return values.shape[:-2], [values[..., row, column] for _, (row, column) in TABLE_CELLS]


def broadcast_cells(a, b, c, d) -> tuple[tuple[int, ...], list[np.ndarray]]:
    cells = [checked_counts(x, name) for x, name in zip((a, b, c, d), "abcd")]
    shapes = [cell.shape for cell in cells]
    try:
        shape = np.broadcast_shapes(*shapes)
    except ValueError:
        listed = ", ".join(f"{name}: {s}" for name, s in zip("abcd", shapes))
        raise ValueError(f"the shapes of the counts do not broadcast together ({listed})") from None
    return shape, cells


def flat_tables(a, b=None, c=None, d=None) -> tuple[tuple[int, ...], list[np.ndarray]]:
    """The broadcast shape and the four flat contiguous int32 cell arrays."""
    given = [x is not None for x in (b, c, d)]
    if not any(given):
        shape, cells = table_cells(a)
    elif all(given):
        shape, cells = broadcast_cells(a, b, c, d)
    else:
        raise TypeError("give either one (..., 2, 2) array of tables or all four counts a, b, c, d")
    flat = [
        np.ascontiguousarray(cell if cell.shape == shape else np.broadcast_to(cell, shape)).reshape(-1)
        for cell in cells
    ]
    return shape, flat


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
    if alternative not in ALTERNATIVES:
        raise ValueError(f"alternative must be 'two-sided', 'less' or 'greater', not {alternative!r}")
    return alternative


def checked_confidence_level(level) -> float:
    try:
        value = float(level)
    except (TypeError, ValueError):
        raise TypeError(f"confidence_level must be a number, not {level!r}") from None
    if not 0.0 < value < 1.0:
        raise ValueError(f"confidence_level must lie strictly between 0 and 1, not {level!r}")
    return value
