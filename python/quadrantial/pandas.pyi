from typing import Hashable, Literal, Sequence

import pandas as pd

from quadrantial import Alternative, NanPolicy
from quadrantial.adjust import AdjustMethod

Quantity = Literal[
    "p_value",
    "mid_p_value",
    "point_probability",
    "classic_p_value",
    "log10_p_value",
    "log10_mid_p_value",
    "log10_point_probability",
    "odds_ratio",
    "conditional_odds_ratio",
    "ci_low",
    "ci_high",
]

QUANTITIES: tuple[Quantity, ...]
DEFAULT_QUANTITIES: tuple[Quantity, ...]

def fisher_columns(
    df: pd.DataFrame,
    a: Hashable = "a",
    b: Hashable = "b",
    c: Hashable = "c",
    d: Hashable = "d",
    *,
    quantities: Quantity | Sequence[Quantity] = ...,
    alternative: Alternative = "two-sided",
    confidence_level: float = 0.95,
    null_odds_ratio: float = 1.0,
    adjust: AdjustMethod | Sequence[AdjustMethod] | None = None,
    nan_policy: NanPolicy = "propagate",
    threads: int | None = None,
) -> pd.DataFrame: ...
