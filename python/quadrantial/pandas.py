"""Fisher's exact test over the rows of a pandas DataFrame.

The functions of ``quadrantial`` already take pandas Series (and give Series
with the same index); ``fisher_columns`` takes the four count columns of a
DataFrame by name and returns the chosen quantities as a DataFrame with the
same index, in one pass of the engine, with adjusted P-values if asked::

    import quadrantial.pandas
    results = quadrantial.pandas.fisher_columns(
        screen, a="cases_alt", b="controls_alt", c="cases_ref", d="controls_ref",
        adjust="bh")
    screen.join(results)
"""

from __future__ import annotations

import pandas

import quadrantial
from quadrantial._counts import (
    checked_confidence_level,
    checked_null_odds_ratio,
    p_value_tail,
)
from quadrantial.adjust import adjust_p_values, checked_method

__all__ = ["DEFAULT_QUANTITIES", "QUANTITIES", "fisher_columns"]

# Each quantity's name in the extension, given the tail the alternative names.
_ENGINE_NAMES = {
    "p_value": "{tail}",
    "mid_p_value": "mid_{tail}",
    "point_probability": "point",
    "classic_p_value": "classic_{tail}",
    "log10_p_value": "log10_{tail}",
    "log10_mid_p_value": "log10_mid_{tail}",
    "log10_point_probability": "log10_point",
    "odds_ratio": "odds_ratio",
    "conditional_odds_ratio": "conditional_odds_ratio",
    "ci_low": "ci_low",
    "ci_high": "ci_high",
}
QUANTITIES = tuple(_ENGINE_NAMES)
"""The quantities fisher_columns computes, named as the functions of quadrantial."""
DEFAULT_QUANTITIES = ("p_value", "conditional_odds_ratio", "ci_low", "ci_high")


def _column(df, label, cell: str):
    try:
        column = df[label]
    except KeyError:
        raise KeyError(f"the DataFrame has no column {label!r} (given for {cell})") from None
    if not isinstance(column, pandas.Series):
        raise ValueError(f"the DataFrame has more than one column {label!r} (given for {cell})")
    return column


def _engine_names(quantities, alternative: str) -> dict[str, str]:
    if isinstance(quantities, str):
        quantities = [quantities]
    tail = p_value_tail(alternative)
    names = {}
    for name in quantities:
        if name not in _ENGINE_NAMES:
            listed = ", ".join(QUANTITIES)
            raise ValueError(f"unknown quantity {name!r}; the quantities are {listed}")
        names[name] = _ENGINE_NAMES[name].format(tail=tail)
    return names


def _adjust_methods(adjust) -> list[str]:
    if adjust is None:
        return []
    methods = [adjust] if isinstance(adjust, str) else list(adjust)
    for method in methods:
        checked_method(method)
    return methods


def fisher_columns(df, a="a", b="b", c="c", d="d", *, quantities=DEFAULT_QUANTITIES,
                   alternative="two-sided", confidence_level=0.95, null_odds_ratio=1.0,
                   adjust=None, nan_policy="propagate", threads=None):
    """The quantities of Fisher's exact test for every row of df, a DataFrame
    with df's index and a column for each quantity, in the order given.

    a, b, c, d are the labels of the count columns: the table of a row is
    [[a, b], [c, d]]. quantities are named as the functions of quadrantial
    (see QUANTITIES); ``ci_low`` and ``ci_high`` are the limits of the
    confidence interval. alternative applies to the P-values and the
    interval alike; the P-values (and the adjusted ones) test against the
    odds ratio null_odds_ratio (``classic_p_value`` only against 1). adjust
    names one method of ``adjust_p_values`` or a list of them: a column
    ``p_value_<method>`` for each, the P-values of the alternative adjusted
    over the rows. Missing counts as nan_policy
    says (``'omit'`` leaves those rows out of the result).
    """
    columns = [_column(df, label, cell) for label, cell in zip((a, b, c, d), "abcd")]
    names = _engine_names(quantities, alternative)
    methods = _adjust_methods(adjust)
    if not names and not methods:
        raise ValueError("no quantities asked for: give quantities or adjust")
    psi0 = checked_null_odds_ratio(null_odds_ratio, classic="classic_p_value" in names)
    wanted = dict(names)
    if methods:
        wanted.setdefault("p_value", _ENGINE_NAMES["p_value"].format(tail=p_value_tail(alternative)))
    values = quadrantial._evaluate_named(
        columns, wanted, nan_policy=nan_policy, threads=threads,
        confidence_level=checked_confidence_level(confidence_level),
        interval_alternative=alternative, null_odds_ratio=psi0,
    )
    index = values[next(iter(wanted))].index
    result = {name: values[name].to_numpy() for name in names}
    for method in methods:
        result[f"p_value_{method}"] = adjust_p_values(values["p_value"].to_numpy(), method)
    return pandas.DataFrame(result, index=index)
