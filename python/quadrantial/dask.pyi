import dask.array as da
import numpy.typing as npt

from quadrantial import Alternative, ConfidenceInterval

# NumPy or Dask arrays of counts.
Counts = npt.ArrayLike | da.Array

def p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    classic: bool = False,
    threads: int | None = 1,
) -> da.Array: ...
def point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    classic: bool = False,
    threads: int | None = 1,
) -> da.Array: ...
def mid_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    threads: int | None = 1,
) -> da.Array: ...
def log10_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    threads: int | None = 1,
) -> da.Array: ...
def log10_point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    threads: int | None = 1,
) -> da.Array: ...
def log10_mid_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    threads: int | None = 1,
) -> da.Array: ...
def odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    threads: int | None = 1,
) -> da.Array: ...
def conditional_odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    threads: int | None = 1,
) -> da.Array: ...
def confidence_interval(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    confidence_level: float = 0.95,
    alternative: Alternative = "two-sided",
    threads: int | None = 1,
) -> ConfidenceInterval: ...  # low and high are Dask arrays
