"""fisher_exact as a drop-in for SciPy's: SciPy's answers on SciPy's own
published cases, and the exact answers (fractions, or high-precision
logarithms where the fractions are out of reach) where SciPy's are off."""

from __future__ import annotations

import warnings
from fractions import Fraction

import mpmath
import numpy as np
import pytest
from scipy import stats

import quadrantial
from exact_oracle import exact_p_values, log10_of, precise_p_values

ACCURATE = quadrantial._core.ACCURATE_RELATIVE_ERROR
TAILS = {"two-sided": "two_tail", "less": "lower", "greater": "upper"}

# The tables of SciPy's documentation and of its own tests of fisher_exact.
SCIPY_CASES = [
    [[6, 2], [1, 4]], [[8, 2], [1, 5]], [[14500, 20000], [30000, 40000]], [[100, 2], [1000, 5]],
    [[2, 7], [8, 2]], [[5, 1], [10, 10]], [[5, 15], [20, 20]], [[5, 16], [20, 25]],
    [[10, 5], [10, 1]], [[10, 5], [10, 0]], [[5, 0], [1, 4]], [[0, 5], [1, 4]], [[5, 1], [0, 4]],
    [[0, 1], [3, 2]], [[0, 2], [6, 4]], [[6, 37], [108, 200]], [[22, 0], [0, 102]],
    [[94, 48], [3577, 16988]], [[17704, 496], [1065, 75]], [[17704, 496], [1065, 76]],
    [[17704, 496], [1065, 77]], [[18000, 80000], [20000, 90000]], [[200, 7], [8, 300]],
    [[28, 21], [6, 1957]], [[190, 800], [200, 900]], [[0, 2], [3, 0]], [[1, 1], [2, 1]],
    [[2, 0], [1, 2]], [[0, 1], [2, 3]], [[1, 0], [1, 4]], [[1, 2], [9, 84419233]],
    [[0, 0], [5, 10]], [[5, 10], [0, 0]], [[0, 5], [0, 10]], [[5, 0], [10, 0]],
]


def assert_close_to_exact(value, exact: Fraction, tolerance=ACCURATE):
    assert abs(Fraction(float(value)) - exact) <= tolerance * exact, (float(value), float(exact))


@pytest.mark.parametrize("alternative", list(TAILS))
@pytest.mark.parametrize("table", SCIPY_CASES, ids=str)
def test_scipy_published_cases(table, alternative):
    ours = quadrantial.fisher_exact(table, alternative=alternative)
    theirs = stats.fisher_exact(table, alternative=alternative)
    np.testing.assert_equal(ours.statistic, theirs.statistic)  # bit for bit, NaN and inf too
    (a, b), (c, d) = table
    oracle = exact_p_values if min(a + b, c + d, a + c, b + d) <= 5000 else precise_p_values
    exact = oracle(a, b, c, d)[TAILS[alternative]]
    assert_close_to_exact(ours.pvalue, exact)
    # SciPy's answer, up to SciPy's own distance from the exact value.
    scipy_error = abs(Fraction(float(theirs.pvalue)) - exact)
    assert abs(Fraction(float(ours.pvalue)) - Fraction(float(theirs.pvalue))) <= max(
        Fraction(1e-12) * exact, scipy_error * Fraction(101, 100) + ACCURATE * exact)


def test_result_unpacks_like_scipys():
    result = quadrantial.fisher_exact(np.array([[6, 2], [1, 4]]), "greater")
    statistic, pvalue = result
    assert (statistic, pvalue) == (result.statistic, result.pvalue) == tuple(result)
    assert statistic == 12.0
    assert isinstance(pvalue, float) and result[1] == pvalue
    assert quadrantial.fisher_exact([[8, 2], [1, 5]]).pvalue == pytest.approx(0.0349, abs=1e-4)


# Tables whose P-value lies below the double range, where SciPy returns 0.
@pytest.mark.parametrize("table, alternative", [
    ([[1000, 0], [0, 1000]], "two-sided"),
    ([[1000, 0], [0, 1000]], "greater"),
    ([[0, 700], [800, 0]], "less"),
    ([[900, 3], [2, 1100]], "two-sided"),
])
def test_below_the_double_range(table, alternative):
    (a, b), (c, d) = table
    exact = exact_p_values(a, b, c, d)[TAILS[alternative]]
    assert exact < Fraction(2.0**-1074)
    assert quadrantial.fisher_exact(table, alternative).pvalue == 0.0
    log10 = quadrantial.log10_p_value(a, b, c, d, alternative=alternative)
    assert log10 == pytest.approx(log10_of(exact), rel=1e-15, abs=1e-12)


# Counts beyond what SciPy's double computation handles (a NaN, or 0 for a
# probability inside the double range), with a small support so that the
# fractions stay cheap.
@pytest.mark.parametrize("table", [
    [[2, 2_000_000_000], [3, 1]],
    [[2, 1_000_000_000], [3, 1_000_000_000]],
    [[4, 2_147_483_647], [1, 2_147_483_000]],
    [[3, 1], [1_500_000_000, 1_999_999_999]],
    [[1_000_000_000, 1_200_000_000], [3, 1]],
], ids=str)
@pytest.mark.parametrize("alternative", list(TAILS))
def test_huge_counts_against_fractions(table, alternative):
    (a, b), (c, d) = table
    exact = exact_p_values(a, b, c, d)
    ours = quadrantial.fisher_exact(table, alternative)
    assert_close_to_exact(ours.pvalue, exact[TAILS[alternative]])
    # The products reach 2**62; the quotient is the exact one to within an ulp or two.
    assert ours.statistic == pytest.approx(Fraction(a * d, b * c), rel=2**-51)


def _log10_hypergeometric_tail(r1, r2, c1, ts):
    """log10 of sum over t in ts of C(r1, t) C(r2, c1 - t) / C(r1 + r2, c1), at 60 digits."""
    with mpmath.workdps(60):
        def log_choose(n, k):
            return mpmath.loggamma(n + 1) - mpmath.loggamma(k + 1) - mpmath.loggamma(n - k + 1)
        terms = [log_choose(r1, t) + log_choose(r2, c1 - t) - log_choose(r1 + r2, c1) for t in ts]
        peak = max(terms)
        total = peak + mpmath.log(mpmath.fsum(mpmath.exp(x - peak) for x in terms))
        return float(total / mpmath.log(10))


def test_nan_from_scipy_is_an_exact_tail_for_quadrantial():
    # Support 0 ... 2**31; the observed table and its mirror image are the two
    # far ends, so the lower tail is t in {0, 1} and the two-tailed P-value twice that.
    m = 2**31 - 1
    table = [[1, m], [m, 1]]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        theirs = stats.fisher_exact(table).pvalue
    lower = _log10_hypergeometric_tail(m + 1, m + 1, m + 1, [0, 1])
    assert quadrantial.log10_p_value(table, alternative="less") == pytest.approx(lower, abs=1e-6)
    two_tail = lower + float(mpmath.log10(2))
    assert quadrantial.log10_p_value(table) == pytest.approx(two_tail, abs=1e-6)
    assert quadrantial.fisher_exact(table).pvalue == 0.0  # about 10**-1292913962
    assert np.isnan(theirs) or theirs == 0.0


@pytest.mark.parametrize("table, message", [
    (np.arange(6).reshape(2, 3), "must be of shape (2, 2)"),
    ([[1, 2], [3, 4], [5, 6]], "must be of shape (2, 2)"),
    ([[1, -2], [3, 4]], "non-negative"),
    ([[1, 2.5], [3, 4]], "integers"),
])
def test_bad_tables(table, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        quadrantial.fisher_exact(table)
    with pytest.raises(ValueError, match="alternative"):
        quadrantial.fisher_exact([[1, 2], [3, 4]], alternative="two_sided")
