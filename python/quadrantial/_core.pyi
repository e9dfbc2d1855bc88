import numpy as np
import numpy.typing as npt

MAX_CLASSIC_GRAND_TOTAL: int
ACCURATE_RELATIVE_ERROR: float
__version__: str

def evaluate(
    a: npt.NDArray[np.int32],
    b: npt.NDArray[np.int32],
    c: npt.NDArray[np.int32],
    d: npt.NDArray[np.int32],
    quantities: list[str],
    confidence_level: float = 0.95,
    interval_alternative: str = "two-sided",
    threads: int = 1,
    null_odds_ratio: float = 1.0,
) -> npt.NDArray[np.float64]: ...
def engine_loop_seconds(
    a: npt.NDArray[np.int32],
    b: npt.NDArray[np.int32],
    c: npt.NDArray[np.int32],
    d: npt.NDArray[np.int32],
    quantities: list[str],
) -> float: ...
def alternative_named(name: str) -> str | None: ...
def chosen_p_value(alternative: str) -> str: ...
def adjustment_named(name: str) -> str | None: ...
def adjust_p_values(p: npt.NDArray[np.float64], method: str, tests: int) -> npt.NDArray[np.float64]: ...
