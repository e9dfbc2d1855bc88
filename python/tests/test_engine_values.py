"""The module's values are the engine's, bit for bit: through the vectorised
path on several threads, on one thread, and one table at a time."""

from __future__ import annotations

import numpy as np
import pytest

import quadrantial
from conftest import first_difference, same_bits

# Each public function with its options, and the engine column it must equal.
TAILS = {"two-sided": "two_tail", "less": "lower", "greater": "upper"}
FUNCTIONS = (
    [(quadrantial.p_value, {"alternative": alt}, col) for alt, col in TAILS.items()]
    + [(quadrantial.p_value, {"alternative": alt, "classic": True}, "classic_" + col)
       for alt, col in TAILS.items()]
    + [(quadrantial.mid_p_value, {"alternative": alt}, "mid_" + col) for alt, col in TAILS.items()]
    + [(quadrantial.log10_p_value, {"alternative": alt}, "log10_" + col)
       for alt, col in TAILS.items()]
    + [(quadrantial.log10_mid_p_value, {"alternative": alt}, "log10_mid_" + col)
       for alt, col in TAILS.items()]
    + [
        (quadrantial.point_probability, {}, "point"),
        (quadrantial.point_probability, {"classic": True}, "classic_point"),
        (quadrantial.log10_point_probability, {}, "log10_point"),
        (quadrantial.odds_ratio, {}, "odds_ratio"),
        (quadrantial.conditional_odds_ratio, {}, "conditional_odds_ratio"),
    ]
)


def _id(case):
    function, options, _ = case
    return function.__name__ + "".join(f"-{v}" for v in options.values())


@pytest.mark.parametrize("case", FUNCTIONS, ids=_id)
def test_vectorised_values_equal_the_engine(case, tables, engine_values):
    function, options, column = case
    expected = engine_values(tables, 0.95, "two-sided")[column]
    a, b, c, d = tables.T
    for threads in (1, 7):
        got = function(a, b, c, d, threads=threads, **options)
        assert same_bits(got, expected), first_difference(tables, got, expected)


@pytest.mark.parametrize("case", FUNCTIONS, ids=_id)
def test_one_table_at_a_time_equals_the_engine(case, tables, engine_values):
    function, options, column = case
    expected = engine_values(tables, 0.95, "two-sided")[column]
    picked = np.arange(0, len(tables), 17)
    got = np.array([function(*tables[i], **options) for i in picked])
    assert all(isinstance(function(*tables[i], **options), np.float64) for i in picked[:3])
    assert same_bits(got, expected[picked]), first_difference(tables[picked], got, expected[picked])


@pytest.mark.parametrize(
    "level, alternative", [(0.95, "two-sided"), (0.9, "less"), (0.99, "greater"), (0.5, "two-sided")]
)
def test_confidence_interval_equals_the_engine(level, alternative, tables, engine_values):
    expected = engine_values(tables, level, alternative)
    low, high = quadrantial.confidence_interval(
        tables.reshape(-1, 2, 2), confidence_level=level, alternative=alternative, threads=5
    )
    assert same_bits(low, expected["ci_low"]), first_difference(tables, low, expected["ci_low"])
    assert same_bits(high, expected["ci_high"]), first_difference(tables, high, expected["ci_high"])
    one = quadrantial.confidence_interval(*tables[3], confidence_level=level, alternative=alternative)
    assert same_bits([one.low, one.high], [expected["ci_low"][3], expected["ci_high"][3]])


def test_classic_values_above_the_classic_limit_are_the_accurate_ones(tables):
    total = tables.sum(axis=1)
    assert (total > quadrantial.MAX_CLASSIC_GRAND_TOTAL).any()
    assert (total <= quadrantial.MAX_CLASSIC_GRAND_TOTAL).any()
    above = tables[total > quadrantial.MAX_CLASSIC_GRAND_TOTAL]
    a, b, c, d = above.T
    for alternative in TAILS:
        assert same_bits(quadrantial.p_value(a, b, c, d, alternative=alternative, classic=True),
                         quadrantial.p_value(a, b, c, d, alternative=alternative))
