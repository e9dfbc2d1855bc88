"""Fisher's exact test on 2x2 tables over NumPy arrays, computed exactly.

Every function takes the tables either as four counts ``a, b, c, d`` (array
likes that broadcast together, as with a NumPy ufunc) or as one array of
shape ``(..., 2, 2)`` holding ``[[a, b], [c, d]]``::

              group A   group B
       live      a         b
       dead      c         d

and returns float64 values of the broadcast shape: an array for arrays, a
NumPy scalar for a single table, and a Series with the same index for pandas
Series (of one index; nothing is aligned). Counts are integers in
[0, 2**31 - 1]; any integer or bool dtype is accepted, pandas' nullable ones
too, and float arrays when every value is an exact integer (1.0, not 1.5 or
inf). A bad count raises ValueError naming it; a dtype that cannot hold
counts raises TypeError.

A missing count (NaN, None, a masked entry of a NumPy masked array, or
pandas' NA) is dealt with as ``nan_policy`` says, as in SciPy:
``'propagate'`` (the default) gives NaN for that table only; ``'raise'``
raises ValueError naming the count; ``'omit'`` leaves the tables with a
missing count out of the results, which then hold the other tables' values
in order (one-dimensional counts only: any other shape is a ValueError; a
single table with a missing count gives NaN).

The P-values come from the engine's accurate arithmetic: within a relative
1e-14 of the exact value, ties decided exactly, and never 0 for a positive
probability unless it lies below the double range; the ``log10_`` functions
give the decimal logarithm correctly far below it. ``classic=True`` gives the
doubles of the classic arithmetic (grand totals up to 99999; above that the
accurate value, as the command line does).

The P-value functions take ``null_odds_ratio`` (default 1, independence):
the odds ratio psi0 > 0 the test is against, as ``or`` in R's
``fisher.test``. The probabilities are then those of the noncentral
hypergeometric distribution P(t) ~ C(a + b, t) C(c + d, a + c - t) psi0^t,
with the same relative bound and ties decided exactly; 1 gives exactly the
usual values. The classic arithmetic has no such form: ``classic=True``
with any other value is a ValueError.

The computation runs with the GIL released, split over ``threads`` threads
(default: every core this process may use).

``adjust_p_values`` adjusts P-values for multiple testing with the values of
R's ``p.adjust``; ``quadrantial.pandas.fisher_columns`` gives the quantities
for the rows of a DataFrame; ``quadrantial.dask`` has these functions over
Dask arrays, Series and DataFrames.
"""

from __future__ import annotations

from typing import NamedTuple

import numpy as np

from . import _core
from ._counts import (
    checked_alternative,
    checked_confidence_level,
    checked_counts,
    checked_nan_policy,
    checked_null_odds_ratio,
    p_value_tail,
    prepared_tables,
    thread_count,
)
from .adjust import ADJUST_METHODS, adjust_p_values

__all__ = [
    "ADJUST_METHODS",
    "ConfidenceInterval",
    "FisherExactResult",
    "adjust_p_values",
    "conditional_odds_ratio",
    "confidence_interval",
    "fisher_exact",
    "log10_mid_p_value",
    "log10_p_value",
    "log10_point_probability",
    "mid_p_value",
    "odds_ratio",
    "p_value",
    "point_probability",
]

__version__ = _core.__version__

MAX_CLASSIC_GRAND_TOTAL: int = _core.MAX_CLASSIC_GRAND_TOTAL

class FisherExactResult(NamedTuple):
    """What ``fisher_exact`` returns; unpacks as ``statistic, pvalue``."""

    statistic: float
    """The sample odds ratio ad / bc."""
    pvalue: float
    """The P-value for the chosen alternative."""


class ConfidenceInterval(NamedTuple):
    """Limits of the exact conditional confidence interval of the odds ratio."""

    low: np.ndarray
    high: np.ndarray


def _evaluate_named(tables, quantities, *, nan_policy, threads, confidence_level=0.95,
                   interval_alternative="two-sided", null_odds_ratio=1.0):
    """{name: values} for quantities {name: the extension's quantity}, over
    tables (a, b, c, d) as the public functions take them, each in the form
    the caller gets."""
    prepared = prepared_tables(*tables, nan_policy=nan_policy)
    a, b, c, d = prepared.cells
    rows = _core.evaluate(
        a, b, c, d, list(quantities.values()), confidence_level, interval_alternative,
        thread_count(threads), null_odds_ratio=null_odds_ratio,
    )
    return {name: prepared.shaped(row, name) for name, row in zip(quantities, rows)}


def _evaluate(tables, name, quantity, threads, nan_policy, null_odds_ratio=1.0, classic=False):
    return _evaluate_named(
        tables, {name: quantity}, nan_policy=nan_policy, threads=threads,
        null_odds_ratio=checked_null_odds_ratio(null_odds_ratio, classic),
    )[name]


def _tail(alternative, prefix=""):
    return prefix + p_value_tail(alternative)


def p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", classic=False,
            null_odds_ratio=1.0, nan_policy="propagate", threads=None):
    """P-values of Fisher's exact test.

    ``alternative='two-sided'``: the total probability of the tables no more
    probable than the observed one (ties decided exactly); ``'less'``:
    P(t <= a); ``'greater'``: P(t >= a), where t is the first cell over the
    tables with the observed margins, distributed as the odds ratio
    ``null_odds_ratio`` says. ``classic=True``: the classic doubles.
    """
    prefix = "classic_" if classic else ""
    return _evaluate((a, b, c, d), "p_value", _tail(alternative, prefix), threads, nan_policy,
                     null_odds_ratio, classic)


def point_probability(a, b=None, c=None, d=None, /, *, classic=False, null_odds_ratio=1.0,
                      nan_policy="propagate", threads=None):
    """The probability of the observed table, P(t = a), under the odds ratio
    ``null_odds_ratio``."""
    quantity = "classic_point" if classic else "point"
    return _evaluate((a, b, c, d), "point_probability", quantity, threads, nan_policy,
                     null_odds_ratio, classic)


def mid_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", null_odds_ratio=1.0,
                nan_policy="propagate", threads=None):
    """Mid-P values: the P-value with the tables exactly as probable as the
    observed one (one-sided: the observed table) counted at half weight."""
    return _evaluate((a, b, c, d), "mid_p_value", _tail(alternative, "mid_"), threads, nan_policy,
                     null_odds_ratio)


def log10_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided", null_odds_ratio=1.0,
                  nan_policy="propagate", threads=None):
    """Decimal logarithms of the P-values, correct far below the double range."""
    quantity = _tail(alternative, "log10_")
    return _evaluate((a, b, c, d), "log10_p_value", quantity, threads, nan_policy,
                     null_odds_ratio)


def log10_point_probability(a, b=None, c=None, d=None, /, *, null_odds_ratio=1.0,
                            nan_policy="propagate", threads=None):
    """Decimal logarithm of P(t = a), correct far below the double range."""
    return _evaluate((a, b, c, d), "log10_point_probability", "log10_point", threads, nan_policy,
                     null_odds_ratio)


def log10_mid_p_value(a, b=None, c=None, d=None, /, *, alternative="two-sided",
                      null_odds_ratio=1.0, nan_policy="propagate", threads=None):
    """Decimal logarithms of the mid-P values."""
    quantity = _tail(alternative, "log10_mid_")
    return _evaluate((a, b, c, d), "log10_mid_p_value", quantity, threads, nan_policy,
                     null_odds_ratio)


def odds_ratio(a, b=None, c=None, d=None, /, *, nan_policy="propagate", threads=None):
    """The sample odds ratio ad / bc: inf when only bc is 0, NaN when both are."""
    return _evaluate((a, b, c, d), "odds_ratio", "odds_ratio", threads, nan_policy)


def conditional_odds_ratio(a, b=None, c=None, d=None, /, *, nan_policy="propagate",
                           threads=None):
    """The conditional maximum-likelihood estimate of the odds ratio (the
    estimate R's fisher.test reports): 0 or inf when a is the smallest or
    largest possible first cell, NaN when a margin is 0."""
    quantity = "conditional_odds_ratio"
    return _evaluate((a, b, c, d), quantity, quantity, threads, nan_policy)


def confidence_interval(
    a, b=None, c=None, d=None, /, *, confidence_level=0.95, alternative="two-sided",
    nan_policy="propagate", threads=None,
):
    """The exact conditional confidence interval of the odds ratio.

    ``'two-sided'``: each limit at (1 - confidence_level) / 2; ``'less'``:
    [0, upper limit]; ``'greater'``: [lower limit, inf]. Returns
    ``ConfidenceInterval(low, high)`` (Series named ``ci_low`` and
    ``ci_high`` for Series).
    """
    limits = _evaluate_named(
        (a, b, c, d), {"ci_low": "ci_low", "ci_high": "ci_high"}, nan_policy=nan_policy,
        threads=threads, confidence_level=checked_confidence_level(confidence_level),
        interval_alternative=checked_alternative(alternative),
    )
    return ConfidenceInterval(limits["ci_low"], limits["ci_high"])


def fisher_exact(table, alternative="two-sided", *, null_odds_ratio=1.0, nan_policy="propagate"):
    """Fisher's exact test on one 2x2 table, in the form of SciPy's
    ``scipy.stats.fisher_exact``: returns ``FisherExactResult(statistic,
    pvalue)`` with the sample odds ratio as the statistic. The P-value is
    the accurate one, also for counts where a double computation overflows
    or underflows, against the odds ratio ``null_odds_ratio`` (default 1).
    Unlike SciPy, a count that is not an integer is an error rather than
    truncated. A missing count gives NaN for both (``'propagate'`` and
    ``'omit'``: no table is left) or ValueError (``'raise'``)."""
    values = np.asarray(table)
    if values.shape != (2, 2):
        raise ValueError("The input `table` must be of shape (2, 2).")
    policy = checked_nan_policy(nan_policy)
    psi0 = checked_null_odds_ratio(null_odds_ratio)
    cells, missing = checked_counts(values, "table", allow_missing=policy != "raise")
    if missing is not None:
        checked_alternative(alternative)
        return FisherExactResult(np.float64(np.nan), np.float64(np.nan))
    a, b, c, d = (cells.reshape(4)[i : i + 1] for i in range(4))
    statistic, pvalue = _core.evaluate(a, b, c, d, ["odds_ratio", _tail(alternative)],
                                       null_odds_ratio=psi0)[:, 0]
    return FisherExactResult(statistic, pvalue)
