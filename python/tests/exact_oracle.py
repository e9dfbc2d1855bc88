"""Exact P-values of a 2x2 table as fractions, from binomial coefficients.

The weight of the table with first cell t is C(r1, t) * C(r2, c1 - t) (times
psi0^t under a hypothesised odds ratio psi0); the P-values are sums of
weights over their total. Ties are decided on integers,
so nothing here is rounded. Feasible while the smallest margin is small (up to a few
thousand) or the counts are moderate.
"""

from __future__ import annotations

from fractions import Fraction
from math import comb


def support(a, b, c, d):
    r1, r2, c1 = a + b, c + d, a + c
    return max(0, c1 - r2), min(r1, c1)


def _cheapest_orientation(a, b, c, d):
    """The same distribution of the first cell, with the smallest possible
    first row or column: turning the table half round (first cell d = a + r2 -
    c1) and transposing it both keep the order of the tables."""
    if min(c + d, b + d) < min(a + b, a + c):
        a, b, c, d = d, c, b, a
    if a + c > a + b:
        b, c = c, b
    return a, b, c, d


def exact_p_values(a, b, c, d, null_odds_ratio=1) -> dict[str, Fraction]:
    """The P-values under the odds ratio psi0 = null_odds_ratio (a rational:
    an int, a Fraction or a float taken exactly), where the weight of t is
    C(r1, t) C(r2, c1 - t) psi0^t. Both orientations that
    _cheapest_orientation may choose keep ad / bc, so psi0 stays as it is."""
    psi = Fraction(null_odds_ratio)
    a, b, c, d = _cheapest_orientation(a, b, c, d)
    r1, r2, c1 = a + b, c + d, a + c
    low, high = support(a, b, c, d)
    # psi0^t scaled by its denominator^high: integer weights, ties exact.
    weights = {t: comb(r1, t) * comb(r2, c1 - t) * psi.numerator ** t
               * psi.denominator ** (high - t) for t in range(low, high + 1)}
    total = sum(weights.values())
    observed = weights[a]
    below = sum(w for t, w in weights.items() if t < a)
    above = sum(w for t, w in weights.items() if t > a)
    less_probable = sum(w for w in weights.values() if w < observed)
    as_probable = sum(w for w in weights.values() if w == observed)
    return {
        "point": Fraction(observed, total),
        "lower": Fraction(below + observed, total),
        "upper": Fraction(above + observed, total),
        "two_tail": Fraction(less_probable + as_probable, total),
        "mid_lower": Fraction(2 * below + observed, 2 * total),
        "mid_upper": Fraction(2 * above + observed, 2 * total),
        "mid_two_tail": Fraction(2 * less_probable + as_probable, 2 * total),
    }


def log10_of(p: Fraction) -> float:
    """log10 of a positive fraction, accurate even for huge numerators and
    denominators (math.log10 takes Python ints of any size)."""
    from math import log10

    return log10(p.numerator) - log10(p.denominator)


def precise_p_values(a, b, c, d, digits: int = 50) -> dict[str, Fraction]:
    """The same P-values to about `digits` significant digits (mpmath), for
    tables whose exact fractions would be too large: the weights follow from
    their ratios, ties are weights within 10**(10 - digits) of each other."""
    import mpmath

    a, b, c, d = _cheapest_orientation(a, b, c, d)
    r1, r2, c1 = a + b, c + d, a + c
    low, high = support(a, b, c, d)
    with mpmath.workdps(digits):
        weights = [mpmath.mpf(1)]
        for t in range(low, high):
            weights.append(weights[-1] * (r1 - t) * (c1 - t) / ((t + 1) * (r2 - c1 + t + 1)))
        total = mpmath.fsum(weights)
        observed = weights[a - low]
        tie = observed * mpmath.mpf(10) ** (10 - digits)
        below = mpmath.fsum(weights[: a - low])
        above = mpmath.fsum(weights[a - low + 1:])
        less_probable = mpmath.fsum(w for w in weights if w < observed - tie)
        as_probable = mpmath.fsum(w for w in weights if abs(w - observed) <= tie)
        values = {
            "point": observed, "lower": below + observed, "upper": above + observed,
            "two_tail": less_probable + as_probable, "mid_lower": below + observed / 2,
            "mid_upper": above + observed / 2, "mid_two_tail": less_probable + as_probable / 2,
        }
        return {name: Fraction(str(mpmath.nstr(v / total, digits - 5))) for name, v in values.items()}
