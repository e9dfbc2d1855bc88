"""Missing counts (NaN, None, pandas' NA) under each nan_policy, and pandas
Series in, Series out: the tables present get exactly the values they get
alone, the others NaN or nothing."""

from __future__ import annotations

import subprocess
import sys

import numpy as np
import pytest

import quadrantial
from conftest import same_bits

pd = pytest.importorskip("pandas")

FUNCTIONS = [
    quadrantial.p_value, quadrantial.point_probability, quadrantial.mid_p_value,
    quadrantial.log10_p_value, quadrantial.log10_point_probability,
    quadrantial.log10_mid_p_value, quadrantial.odds_ratio, quadrantial.conditional_odds_ratio,
]


def interval(*counts, **options):
    return np.stack(quadrantial.confidence_interval(*counts, confidence_level=0.9, **options))


ALL = FUNCTIONS + [interval]
NAMES = [f.__name__ for f in ALL]

A = [5, 0, 7, 12, 3, 9]
B = [9, 4, 1, 30, 3, 0]
MISSING_AT = [1, 4]  # the tables with a missing a


def present_only(values):
    return [x for i, x in enumerate(values) if i not in MISSING_AT]


# The same column a with its missing counts in each form analysts have.
MISSING_FORMS = {
    "float NaN": lambda: np.array([np.nan if i in MISSING_AT else x for i, x in enumerate(A)]),
    "None in a list": lambda: [None if i in MISSING_AT else x for i, x in enumerate(A)],
    "masked array": lambda: np.ma.masked_array(  # what the masked entries hold does not count
        [-1 if i in MISSING_AT else x for i, x in enumerate(A)],
        mask=[i in MISSING_AT for i in range(len(A))]),
    "pandas NA in objects": lambda: np.array(
        [pd.NA if i in MISSING_AT else x for i, x in enumerate(A)], dtype=object),
    "Int64 Series": lambda: pd.Series(
        [None if i in MISSING_AT else x for i, x in enumerate(A)], dtype="Int64"),
    "UInt32 array": lambda: pd.array(
        [None if i in MISSING_AT else x for i, x in enumerate(A)], dtype="UInt32"),
    "Float64 Series": lambda: pd.Series(
        [None if i in MISSING_AT else x for i, x in enumerate(A)], dtype="Float64"),
    "object Series": lambda: pd.Series(
        [None if i in MISSING_AT else x for i, x in enumerate(A)], dtype=object),
}


def plain(values):
    return np.asarray(values.to_numpy() if isinstance(values, pd.Series) else values)


@pytest.mark.parametrize("form", MISSING_FORMS)
@pytest.mark.parametrize("function", ALL, ids=NAMES)
def test_propagate_gives_nan_for_those_tables_only(function, form):
    got = plain(function(MISSING_FORMS[form](), B, 11, 6))
    alone = function(present_only(A), present_only(B), 11, 6)
    kept = [i for i in range(len(A)) if i not in MISSING_AT]
    assert np.isnan(got[..., MISSING_AT]).all()
    assert same_bits(got[..., kept], alone)


@pytest.mark.parametrize("form", MISSING_FORMS)
@pytest.mark.parametrize("function", ALL, ids=NAMES)
def test_omit_leaves_those_tables_out(function, form):
    got = plain(function(MISSING_FORMS[form](), B, 11, 6, nan_policy="omit"))
    assert same_bits(got, function(present_only(A), present_only(B), 11, 6))


@pytest.mark.parametrize("form", MISSING_FORMS)
def test_raise_names_the_first_missing_count(form):
    for function in (quadrantial.p_value, quadrantial.confidence_interval):
        with pytest.raises(ValueError, match=r"^c\[1\] is missing \(NaN, None or NA\) and "
                                             r"nan_policy is 'raise'"):
            function(3, B, MISSING_FORMS[form](), 6, nan_policy="raise")


def test_a_missing_count_reaches_every_table_it_broadcasts_to():
    a = np.array([[1.0], [np.nan], [4.0]])  # shape (3, 1) against (4,)
    got = quadrantial.p_value(a, [2, 3, 4, 5], 6, 7)
    assert np.isnan(got[1]).all() and not np.isnan(np.delete(got, 1, axis=0)).any()
    assert np.isnan(quadrantial.odds_ratio(np.nan, [1, 2], 3, 4)).all()
    tables = np.array([[[1, 2], [3, 4]], [[1, np.nan], [3, 4]]])
    assert same_bits(quadrantial.p_value(tables), [quadrantial.p_value(1, 2, 3, 4), np.nan])


def test_one_table_with_a_missing_count():
    for policy in ("propagate", "omit"):
        for counts in [(1, np.nan, 3, 4), ([[1, None], [3, 4]],)]:
            value = quadrantial.p_value(*counts, nan_policy=policy)
            assert type(value) is np.float64 and np.isnan(value)
        result = quadrantial.fisher_exact([[1, 2], [np.nan, 4]], nan_policy=policy)
        assert np.isnan(result.statistic) and np.isnan(result.pvalue)
    with pytest.raises(ValueError, match=r"^table\[1, 0\] is missing"):
        quadrantial.fisher_exact([[1, 2], [np.nan, 4]], nan_policy="raise")
    # Without missing counts every policy gives the same.
    assert quadrantial.fisher_exact([[1, 2], [3, 4]], nan_policy="omit") == \
        quadrantial.fisher_exact([[1, 2], [3, 4]])


def test_omit_needs_one_dimension():
    assert quadrantial.p_value([1, np.nan], 2, 3, 4, nan_policy="omit").shape == (1,)
    assert quadrantial.p_value([np.nan], 2, 3, 4, nan_policy="omit").shape == (0,)
    assert quadrantial.odds_ratio(np.full((3, 2, 2), np.nan), nan_policy="omit").shape == (0,)
    for counts in [(np.ones((2, 3)), 1, 1, 1), (np.ones((2, 3, 2, 2)),)]:
        # An error whether a count is missing or not: the shape decides.
        with pytest.raises(ValueError, match=r"one-dimensional counts only; these broadcast to "
                                             r"shape \(2, 3\)"):
            quadrantial.p_value(*counts, nan_policy="omit")


@pytest.mark.parametrize("counts, message", [
    (([np.nan, 1.5], 1, 1, 1), r"^a\[1\] = 1.5: counts must be integers"),
    (([np.nan, np.inf], 1, 1, 1), r"^a\[1\] = inf: counts must be finite"),
    ((1, [None, -1], 1, 1), r"^b\[1\] = -1: counts must be non-negative"),
    ((1, 1, pd.Series([None, 2**31], dtype="Int64"), 1), r"^c\[1\] = 2147483648: counts must be "
                                                         r"at most"),
    ((1, 1, 1, np.array([pd.NA, "3"], dtype=object)), r"^d\[1\] = '3': counts must be numbers"),
])
def test_counts_present_are_still_checked(counts, message):
    error = TypeError if "numbers" in message else ValueError
    for policy in ("propagate", "omit"):
        with pytest.raises(error, match=message):
            quadrantial.p_value(*counts, nan_policy=policy)


def test_bad_nan_policy():
    for policy in ("ignore", None, "Propagate"):
        with pytest.raises(ValueError, match="nan_policy must be 'propagate', 'raise' or 'omit'"):
            quadrantial.p_value(1, 2, 3, 4, nan_policy=policy)
        with pytest.raises(ValueError, match="nan_policy must be"):
            quadrantial.fisher_exact([[1, 2], [3, 4]], nan_policy=policy)


# pandas Series

INDEX = pd.Index(["r3", "r1", "r9", "r1", "r0", "r7"], name="record")  # not sorted, a repeat


def series(values, name, dtype="int64"):
    return pd.Series(values, index=INDEX, name=name, dtype=dtype)


@pytest.mark.parametrize("function", ALL[:-1], ids=NAMES[:-1])
def test_series_keep_the_index(function):
    got = function(series(A, "a"), series(B, "b"), 11, series([6] * 6, "d", "uint8"))
    assert isinstance(got, pd.Series)
    assert got.index.equals(INDEX) and got.name == function.__name__
    assert same_bits(got.to_numpy(), function(A, B, 11, 6))


def test_series_with_missing_counts_keep_the_index():
    a = series([None if i in MISSING_AT else x for i, x in enumerate(A)], "a", "Int64")
    low, high = quadrantial.confidence_interval(a, series(B, "b"), 11, 6)
    assert (low.name, high.name) == ("ci_low", "ci_high")
    assert low.index.equals(INDEX) and np.isnan(low.iloc[MISSING_AT]).all()
    omitted = quadrantial.p_value(a, series(B, "b"), 11, 6, nan_policy="omit")
    assert omitted.index.equals(INDEX.delete(MISSING_AT))
    expected = quadrantial.p_value(present_only(A), present_only(B), 11, 6)
    assert same_bits(omitted.to_numpy(), expected)


def test_series_are_not_aligned():
    b = series(B, "b")
    with pytest.raises(ValueError, match="the Series a and c have different indexes; align them"):
        quadrantial.p_value(series(A, "a"), 1, b.reset_index(drop=True), 1)
    with pytest.raises(ValueError, match=r"Series of length 6 broadcast to shape \(2, 6\)"):
        quadrantial.p_value(b, np.ones((2, 1), dtype=int), 1, 1)
    # A Series and a plain array of its length: the Series' index.
    assert quadrantial.p_value(b, np.array(A), 1, 1).index.equals(INDEX)


def test_without_pandas():
    # pandas is optional: NaN and None still count as missing without it.
    program = (
        "import sys; sys.modules['pandas'] = None\n"
        "import numpy as np, quadrantial, quadrantial.dask as qd\n"
        "p = quadrantial.p_value([1, np.nan, None], 2, 3, 4)\n"
        "assert np.isnan(p[1:]).all() and not np.isnan(p[0])\n"
        "assert quadrantial.adjust_p_values([0.01, None, 0.02], 'bonferroni')[2] == 0.04\n"
        "assert np.isnan(qd.p_value(np.array([np.nan, 1.0]), 2, 3, 4).compute()[0])\n"
        "import quadrantial.pandas\n"
    )
    completed = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                               timeout=60)
    assert completed.returncode == 1 and completed.stderr.splitlines()[-1].startswith(
        "ModuleNotFoundError: import of pandas halted"), completed.stderr
