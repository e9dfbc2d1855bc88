#!/usr/bin/python3
"""Writes exact_values.csv: exact values for a few 2x2 tables (a, b; c, d).

P-values are exact rationals (fractions), printed at 25 significant digits
with their decimal logarithms; the conditional maximum-likelihood estimate
and the two-sided 95% interval are roots of the noncentral hypergeometric
equations, found by bisection in log psi at 60 digits (mpmath) until the
bracket is below 1e-40. Run: python3 exact_values.py > exact_values.csv
"""

from fractions import Fraction
from math import comb

import mpmath
from mpmath import mpf

mpmath.mp.dps = 60

TABLES = [
    (3, 1, 1, 3),  # the tea-tasting table
    (2, 15, 10, 3),  # the convictions of like-sex twins
    (12, 5, 7, 30),
    (18, 51, 81, 174),  # another table is more probable by only 7.7e-8 relative
    (20, 1, 1, 20),  # large odds ratios
    (100, 1, 1, 100),
    (1000, 2, 3, 1000),
    (0, 1000, 1000, 0),  # P-values far below the double range
    (7, 0, 0, 9),
]


def weights(a, b, c, d):
    """The support lo..hi and the integer weights C(r1, i) C(r2, c1 - i)."""
    r1, r2, c1 = a + b, c + d, a + c
    lo, hi = max(0, c1 - r2), min(r1, c1)
    return lo, [comb(r1, i) * comb(r2, c1 - i) for i in range(lo, hi + 1)]


def p_values(a, b, c, d):
    lo, w = weights(a, b, c, d)
    total = sum(w)
    x = a - lo
    obs = w[x]
    less_probable = sum(v for v in w if v < obs)
    as_probable = sum(v for v in w if v == obs)
    point = Fraction(obs, total)
    return {
        "point": point,
        "lower": Fraction(sum(w[: x + 1]), total),
        "upper": Fraction(sum(w[x:]), total),
        "two_tail": Fraction(less_probable + as_probable, total),
        "mid_lower": Fraction(sum(w[:x]), total) + point / 2,
        "mid_upper": Fraction(sum(w[x + 1 :]), total) + point / 2,
        "mid_two_tail": Fraction(2 * less_probable + as_probable, 2 * total),
    }


def noncentral(a, b, c, d):
    """Mean and tails of the noncentral distribution as functions of log psi."""
    lo, w = weights(a, b, c, d)
    w = [mpf(v) for v in w]

    def terms(log_psi):
        logs = [mpmath.log(v) + (lo + i) * log_psi for i, v in enumerate(w)]
        top = max(logs)
        return [mpmath.exp(t - top) for t in logs]

    def mean(log_psi):
        t = terms(log_psi)
        return sum((lo + i) * v for i, v in enumerate(t)) / sum(t)

    def upper(log_psi):
        t = terms(log_psi)
        return sum(t[a - lo :]) / sum(t)

    def lower(log_psi):
        t = terms(log_psi)
        return sum(t[: a - lo + 1]) / sum(t)

    return lo, lo + len(w) - 1, mean, upper, lower


def increasing_root(f, target):
    """The root of f(s) = target for f increasing in s = log psi."""
    left, right = mpf(-2000), mpf(2000)
    while right - left > mpf(10) ** -40:
        middle = (left + right) / 2
        if f(middle) < target:
            left = middle
        else:
            right = middle
    return mpmath.exp((left + right) / 2)


def statistics(a, b, c, d):
    lo, hi, mean, upper, lower = noncentral(a, b, c, d)
    alpha = (1 - mpf(0.95)) / 2  # 1 - level from the double 0.95, as R hands it over
    if lo == hi:
        return {"conditional_odds_ratio": mpmath.nan, "ci_low": mpf(0), "ci_high": mpmath.inf}
    estimate = mpf(0) if a == lo else mpmath.inf if a == hi else increasing_root(mean, a)
    ci_low = mpf(0) if a == lo else increasing_root(upper, alpha)
    ci_high = mpmath.inf if a == hi else increasing_root(lambda s: -lower(s), -alpha)
    return {"conditional_odds_ratio": estimate, "ci_low": ci_low, "ci_high": ci_high}


def shown(v):
    if mpmath.isnan(v):
        return "NaN", "NaN"
    if mpmath.isinf(v):
        return "Inf", "Inf"
    if v == 0:
        return "0", "-Inf"
    return mpmath.nstr(v, 25, min_fixed=-4, max_fixed=8), mpmath.nstr(mpmath.log10(v), 25)


def main():
    print("a,b,c,d,quantity,value,log10_value")
    for table in TABLES:
        values = {k: mpf(v.numerator) / v.denominator for k, v in p_values(*table).items()}
        values.update(statistics(*table))
        for name, v in values.items():
            value, log10_value = shown(v)
            print(",".join(str(n) for n in table) + f",{name},{value},{log10_value}")


if __name__ == "__main__":
    main()
