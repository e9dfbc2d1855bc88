"""null_odds_ratio: the P-values under a hypothesised odds ratio psi0 against
exact fractions (weights C(r1, t) C(r2, c1 - t) psi0^t with psi0 rational),
psi0 = 1 as no keyword at all, and the values it refuses."""

from __future__ import annotations

from fractions import Fraction

import dask.array as da
import dask.dataframe as dd
import mpmath
import numpy as np
import pandas
import pytest

import quadrantial
import quadrantial.dask as qd
import quadrantial.pandas as qp
from exact_oracle import exact_p_values

ACCURATE = quadrantial._core.ACCURATE_RELATIVE_ERROR
TAILS = {"two-sided": "two_tail", "less": "lower", "greater": "upper"}
# Small tables, ties under psi0 (0 1 1 1 at 2, 0 1 1 2 at 3, 0 1 4 0 at 1/4),
# large odds ratios, empty margins, and P-values far below the double range.
TABLES = np.array([(3, 1, 1, 3), (0, 1, 1, 1), (0, 1, 1, 2), (0, 1, 4, 0), (10, 2, 3, 15),
                   (2, 15, 10, 3), (12, 5, 7, 30), (0, 0, 0, 0), (5, 0, 0, 9), (100, 1, 1, 100),
                   (0, 600, 600, 0), (20, 300, 310, 5)])
RATIOS = [Fraction(2), Fraction(1, 4), Fraction(3), Fraction(1, 1000), Fraction(1000)]
P_VALUE_FUNCTIONS = {  # function: (the oracle's prefix, whether it takes an alternative)
    quadrantial.p_value: ("", True),
    quadrantial.mid_p_value: ("mid_", True),
    quadrantial.point_probability: ("point", False),
}
LOG10_FUNCTIONS = {
    quadrantial.log10_p_value: quadrantial.p_value,
    quadrantial.log10_mid_p_value: quadrantial.mid_p_value,
    quadrantial.log10_point_probability: quadrantial.point_probability,
}


def exact_values(ratio):
    psi = Fraction(float(ratio))  # the double the functions are given
    return [exact_p_values(*map(int, table), null_odds_ratio=psi) for table in TABLES]


def oracle_key(function, alternative):
    prefix, takes_alternative = P_VALUE_FUNCTIONS[function]
    return prefix + TAILS[alternative] if takes_alternative else prefix


def options(function, alternative, ratio):
    chosen = {"null_odds_ratio": float(ratio)}
    if P_VALUE_FUNCTIONS[function][1]:
        chosen["alternative"] = alternative
    return chosen


def log10_of(p: Fraction) -> float:
    with mpmath.workdps(40):
        return float(mpmath.log10(mpmath.mpf(p.numerator) / p.denominator))


@pytest.mark.parametrize("ratio", RATIOS, ids=str)
@pytest.mark.parametrize("alternative", list(TAILS))
def test_values_against_exact_fractions(ratio, alternative):
    exact = exact_values(ratio)
    for function in P_VALUE_FUNCTIONS:
        values = function(*TABLES.T, **options(function, alternative, ratio))
        for table, value, fractions in zip(TABLES, values, exact):
            p = fractions[oracle_key(function, alternative)]
            bound = p * Fraction(ACCURATE) + Fraction(2.0**-1074)  # the double range ends
            assert abs(Fraction(float(value)) - p) <= bound, (function.__name__, table, value)
    for log10_function, function in LOG10_FUNCTIONS.items():
        logs = log10_function(*TABLES.T, **options(function, alternative, ratio))
        for table, log10, fractions in zip(TABLES, logs, exact):
            expected = log10_of(fractions[oracle_key(function, alternative)])
            assert abs(log10 - expected) <= 1e-14 * max(1.0, abs(expected)), (table, log10)


def test_fisher_exact_tests_against_the_ratio():
    for table in TABLES[:7]:
        for alternative in TAILS:
            result = quadrantial.fisher_exact(table.reshape(2, 2), alternative,
                                              null_odds_ratio=0.25)
            exact = exact_p_values(*map(int, table), null_odds_ratio=Fraction(1, 4))
            assert abs(Fraction(result.pvalue) - exact[TAILS[alternative]]) <= (
                ACCURATE * exact[TAILS[alternative]])
            assert result.statistic == quadrantial.fisher_exact(table.reshape(2, 2)).statistic


def test_one_is_no_keyword_bit_for_bit():
    tables = np.concatenate([TABLES, [[25000, 25000, 25000, 24999], [2**31 - 1] * 4]])
    for function in [*P_VALUE_FUNCTIONS, *LOG10_FUNCTIONS]:
        np.testing.assert_array_equal(function(*tables.T, null_odds_ratio=1), function(*tables.T))
    for function in (quadrantial.p_value, quadrantial.point_probability):
        np.testing.assert_array_equal(function(*tables.T, classic=True, null_odds_ratio=1.0),
                                      function(*tables.T, classic=True))


def test_pandas_and_dask_pass_it_through():
    frame = pandas.DataFrame(TABLES, columns=list("abcd"))
    columns = qp.fisher_columns(frame, quantities=["p_value", "log10_mid_p_value", "ci_low"],
                                null_odds_ratio=3, adjust="bh")
    np.testing.assert_array_equal(columns["p_value"],
                                  quadrantial.p_value(*TABLES.T, null_odds_ratio=3))
    np.testing.assert_array_equal(columns["log10_mid_p_value"],
                                  quadrantial.log10_mid_p_value(*TABLES.T, null_odds_ratio=3))
    np.testing.assert_array_equal(columns["ci_low"],
                                  quadrantial.confidence_interval(*TABLES.T).low)
    np.testing.assert_array_equal(
        columns["p_value_bh"],
        quadrantial.adjust_p_values(quadrantial.p_value(*TABLES.T, null_odds_ratio=3), "bh"))
    lazy = qd.mid_p_value(da.from_array(TABLES, chunks=(5, 4))[:, 0], *TABLES.T[1:],
                          alternative="less", null_odds_ratio=0.25)
    np.testing.assert_array_equal(
        lazy.compute(),
        quadrantial.mid_p_value(*TABLES.T, alternative="less", null_odds_ratio=0.25))
    dask_frame = qd.fisher_columns(dd.from_pandas(frame, npartitions=3), quantities=["p_value"],
                                   null_odds_ratio=2)
    np.testing.assert_array_equal(dask_frame.compute()["p_value"],
                                  quadrantial.p_value(*TABLES.T, null_odds_ratio=2))


@pytest.mark.parametrize("bad", [0, -2.0, float("nan"), float("inf"), -float("inf"), 1e-400])
def test_bad_ratios_are_value_errors_naming_them(bad):
    for call in (lambda: quadrantial.p_value(3, 1, 1, 3, null_odds_ratio=bad),
                 lambda: quadrantial.log10_point_probability(3, 1, 1, 3, null_odds_ratio=bad),
                 lambda: quadrantial.fisher_exact([[3, 1], [1, 3]], null_odds_ratio=bad),
                 lambda: qd.p_value(3, 1, 1, 3, null_odds_ratio=bad),
                 lambda: qp.fisher_columns(pandas.DataFrame([[3, 1, 1, 3]], columns=list("abcd")),
                                           null_odds_ratio=bad)):
        with pytest.raises(ValueError, match=f"null_odds_ratio.*{bad!r}"):
            call()


def test_classic_values_know_only_one_and_other_types_are_refused():
    frame = pandas.DataFrame([[3, 1, 1, 3]], columns=list("abcd"))
    for call in (lambda: quadrantial.p_value(3, 1, 1, 3, classic=True, null_odds_ratio=2),
                 lambda: quadrantial.point_probability(3, 1, 1, 3, classic=True,
                                                       null_odds_ratio=0.5),
                 lambda: qd.point_probability(3, 1, 1, 3, classic=True, null_odds_ratio=2),
                 lambda: qp.fisher_columns(frame, quantities="classic_p_value",
                                           null_odds_ratio=2)):
        with pytest.raises(ValueError, match="classic"):
            call()
    with pytest.raises(ValueError, match="classic"):  # the extension's own check
        quadrantial._core.evaluate(*(np.array([k], np.int32) for k in (3, 1, 1, 3)),
                                   ["classic_point"], null_odds_ratio=2.0)
    for bad in ("2", None, True, [2]):
        with pytest.raises(TypeError, match="null_odds_ratio"):
            quadrantial.mid_p_value(3, 1, 1, 3, null_odds_ratio=bad)
