#!/usr/bin/python3
"""Writes the exact values that the tests compare with, beside this script:

exact_values.csv: for a few 2x2 tables (a, b; c, d), the P-values as exact
rationals (fractions), and the conditional maximum-likelihood estimate and
the two-sided 95% interval as roots of the noncentral hypergeometric
equations, found by bisection in log psi at 60 digits (mpmath) until the
bracket is below 1e-40.

null_odds_ratio_values.csv: the exact P-values of a few tables under
hypothesised odds ratios psi0 (the column or). Each psi0 is a double that is
a simple rational (2, 1/4, 3, 2^-10, 1000), so the weights are integers once
scaled by its denominator, ties between tables are decided on integers, and
every P-value is an exact fraction.

Every value is printed at 25 significant digits with its decimal logarithm.
Run: python3 exact_values.py
"""

from fractions import Fraction
from math import comb
from pathlib import Path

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

RATIOS = ["2", "0.25", "3", "0.0009765625", "1000"]
TABLES_UNDER_RATIOS = [
    (3, 1, 1, 3),  # the tea-tasting table
    (2, 15, 10, 3),  # the convictions of like-sex twins
    (0, 1, 1, 1),  # both tables equally probable under 2
    (0, 1, 1, 2),  # tied under 3
    (0, 1, 4, 0),  # tied under 1/4
    (12, 5, 7, 30),
    (100, 1, 1, 100),
    (0, 600, 600, 0),  # P-values far below the double range
    (7, 0, 0, 9),
]


def weights(a, b, c, d, psi=Fraction(1)):
    """The support lo..hi and the integer weights of t = lo ... hi:
    C(r1, t) C(r2, c1 - t) psi^t, scaled by the denominator of psi^hi."""
    r1, r2, c1 = a + b, c + d, a + c
    lo, hi = max(0, c1 - r2), min(r1, c1)
    return lo, [comb(r1, t) * comb(r2, c1 - t) * psi.numerator**t * psi.denominator ** (hi - t)
                for t in range(lo, hi + 1)]


def p_values(a, b, c, d, psi=Fraction(1)):
    """The seven P-values of the table under the odds ratio psi, as fractions."""
    lo, w = weights(a, b, c, d, psi)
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


def as_mpf(v):
    return mpf(v.numerator) / v.denominator if isinstance(v, Fraction) else v


def shown(v):
    """The value and its decimal logarithm as the CSV files hold them."""
    v = as_mpf(v)
    if mpmath.isnan(v):
        return "NaN", "NaN"
    if mpmath.isinf(v):
        return "Inf", "Inf"
    if v == 0:
        return "0", "-Inf"
    return mpmath.nstr(v, 25, min_fixed=-4, max_fixed=8), mpmath.nstr(mpmath.log10(v), 25)


def row(*fields, v):
    return ",".join(str(f) for f in fields) + ",{},{}".format(*shown(v))


def exact_rows():
    yield "a,b,c,d,quantity,value,log10_value"
    for table in TABLES:
        values = {**p_values(*table), **statistics(*table)}
        for name, v in values.items():
            yield row(*table, name, v=v)


def null_odds_ratio_rows():
    yield "a,b,c,d,or,quantity,value,log10_value"
    for ratio in RATIOS:
        psi = Fraction(ratio)
        assert psi == Fraction(float(ratio))  # exactly the double R hands over
        for table in TABLES_UNDER_RATIOS:
            for name, p in p_values(*table, psi).items():
                yield row(*table, ratio, name, v=p)


def main():
    here = Path(__file__).resolve().parent
    for name, rows in (("exact_values.csv", exact_rows), ("null_odds_ratio_values.csv",
                                                          null_odds_ratio_rows)):
        (here / name).write_text("".join(line + "\n" for line in rows()), encoding="utf-8")


if __name__ == "__main__":
    main()
