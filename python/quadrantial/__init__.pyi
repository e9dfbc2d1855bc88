from typing import Literal, NamedTuple, Union, overload

import numpy as np
import numpy.typing as npt

Alternative = Literal["two-sided", "less", "greater"]
Counts = npt.ArrayLike
# A NumPy scalar for one table, an array of the broadcast shape otherwise.
Values = Union[np.float64, npt.NDArray[np.float64]]

__version__: str
MAX_CLASSIC_GRAND_TOTAL: int

class FisherExactResult(NamedTuple):
    statistic: float
    pvalue: float

class ConfidenceInterval(NamedTuple):
    low: Values
    high: Values

def p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    classic: bool = False,
    threads: int | None = None,
) -> Values: ...
def point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    classic: bool = False,
    threads: int | None = None,
) -> Values: ...
def mid_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    threads: int | None = None,
) -> Values: ...
def log10_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    threads: int | None = None,
) -> Values: ...
def log10_point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    threads: int | None = None,
) -> Values: ...
def log10_mid_p_value(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    alternative: Alternative = "two-sided",
    threads: int | None = None,
) -> Values: ...
def odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    threads: int | None = None,
) -> Values: ...
def conditional_odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    threads: int | None = None,
) -> Values: ...
def confidence_interval(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    confidence_level: float = 0.95,
    alternative: Alternative = "two-sided",
    threads: int | None = None,
) -> ConfidenceInterval: ...
def fisher_exact(table: npt.ArrayLike, alternative: Alternative = "two-sided") -> FisherExactResult: ...
