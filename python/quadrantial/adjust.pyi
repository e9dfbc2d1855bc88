from typing import Literal, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

AdjustMethod = Literal[
    "bonferroni", "holm", "hochberg", "hommel", "bh", "BH", "fdr", "by", "BY", "none"
]

ADJUST_METHODS: tuple[str, ...]

@overload
def adjust_p_values(p: pd.Series, method: AdjustMethod, *, n: int | None = None) -> pd.Series: ...
@overload
def adjust_p_values(
    p: npt.ArrayLike, method: AdjustMethod, *, n: int | None = None
) -> np.float64 | npt.NDArray[np.float64]: ...
