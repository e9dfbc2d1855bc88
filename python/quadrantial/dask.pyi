from typing import Any, Hashable, Sequence

import dask.array as da
import numpy.typing as npt

from quadrantial import Alternative, ConfidenceInterval, NanPolicy
from quadrantial.pandas import Quantity

# NumPy or Dask arrays of counts, or Dask Series (with scalars).
Counts = npt.ArrayLike | da.Array | Any
# A Dask array for arrays, a Dask Series for Dask Series.
Lazy = da.Array | Any

def p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    classic: bool = False,
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    classic: bool = False,
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def mid_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def log10_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def log10_point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def log10_mid_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def conditional_odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Lazy: ...
def confidence_interval(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    confidence_level: float = 0.95,
    alternative: Alternative = "two-sided",
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> ConfidenceInterval: ...  # low and high are Dask arrays or Dask Series
def fisher_columns(
    df: Any,  # a Dask DataFrame
    a: Hashable = "a",
    b: Hashable = "b",
    c: Hashable = "c",
    d: Hashable = "d",
    *,
    quantities: Quantity | Sequence[Quantity] | None = None,
    alternative: Alternative = "two-sided",
    confidence_level: float = 0.95,
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = 1,
) -> Any: ...  # a Dask DataFrame
