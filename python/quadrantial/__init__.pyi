from typing import Any, Literal, NamedTuple, Union

import numpy as np
import numpy.typing as npt

from quadrantial.adjust import ADJUST_METHODS as ADJUST_METHODS
from quadrantial.adjust import adjust_p_values as adjust_p_values

Alternative = Literal["two-sided", "less", "greater"]
NanPolicy = Literal["propagate", "raise", "omit"]
# Array likes, pandas Series among them.
Counts = npt.ArrayLike
# A NumPy scalar for one table, an array of the broadcast shape otherwise, a
# pandas Series (of the arguments' index) for Series.
Values = Union[np.float64, npt.NDArray[np.float64], Any]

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
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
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
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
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
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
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
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = None,
) -> Values: ...
def log10_point_probability(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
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
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = None,
) -> Values: ...
def odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = None,
) -> Values: ...
def conditional_odds_ratio(
    a: Counts,
    b: Counts | None = None,
    c: Counts | None = None,
    d: Counts | None = None,
    /,
    *,
    nan_policy: NanPolicy = "propagate",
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
    nan_policy: NanPolicy = "propagate",
    threads: int | None = None,
) -> ConfidenceInterval: ...
def fisher_exact(
    table: npt.ArrayLike,
    alternative: Alternative = "two-sided",
    *,
    null_odds_ratio: float = 1.0,
    nan_policy: NanPolicy = "propagate",
) -> FisherExactResult: ...
