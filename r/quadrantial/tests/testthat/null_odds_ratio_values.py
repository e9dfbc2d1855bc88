#!/usr/bin/python3
"""Writes null_odds_ratio_values.csv: exact P-values of a few 2x2 tables
(a, b; c, d) under hypothesised odds ratios psi0 (the column or).

Under psi0 the first cell t has weight C(a + b, t) C(c + d, a + c - t) psi0^t;
each psi0 here is a double that is a simple rational (2, 1/4, 3, 2^-10,
1000), so the weights are integers once scaled by its denominator, ties
between tables are decided on integers, and every P-value is an exact
fraction, printed at 25 significant digits with its decimal logarithm.
Run: python3 null_odds_ratio_values.py > null_odds_ratio_values.csv
"""

from fractions import Fraction
from math import comb

import mpmath
from mpmath import mpf

mpmath.mp.dps = 60

RATIOS = ["2", "0.25", "3", "0.0009765625", "1000"]
TABLES = [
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


def p_values(a, b, c, d, psi):
    r1, r2, c1 = a + b, c + d, a + c
    lo, hi = max(0, c1 - r2), min(r1, c1)
    w = [comb(r1, t) * comb(r2, c1 - t) * psi.numerator**t * psi.denominator ** (hi - t)
         for t in range(lo, hi + 1)]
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


def shown(p):
    v = mpf(p.numerator) / p.denominator
    return mpmath.nstr(v, 25, min_fixed=-4, max_fixed=8), mpmath.nstr(mpmath.log10(v), 25)


def main():
    print("a,b,c,d,or,quantity,value,log10_value")
    for ratio in RATIOS:
        psi = Fraction(ratio)
        assert psi == Fraction(float(ratio))  # exactly the double R hands over
        for table in TABLES:
            for name, p in p_values(*table, psi).items():
                value, log10_value = shown(p)
                print(",".join(str(n) for n in table) + f",{ratio},{name},{value},{log10_value}")


if __name__ == "__main__":
    main()
