#!/usr/bin/env python3
"""High-precision oracle for the odds-ratio statistics of a 2x2 table.

For each table (a, b; c, d) it prints the conditional maximum-likelihood
estimate of the odds ratio and the exact conditional confidence limits, as
the C++ rows of the focused test (tests/statistics_test.cpp):

    python3 tests/odds_ratio_oracle.py            # the test's table of cases
    python3 tests/odds_ratio_oracle.py 3 1 1 3    # one table, 95 %, two-sided

Needs mpmath; the whole list takes a few minutes. Independent of the
engine's method: every weight is an mpmath number at 40 digits, the
noncentral sums run over the whole support (or, for supports above 40000
tables, over every table whose log-weight is within 80 of the largest or of
a's, all others together below e^-60 of the sums they fall into by
log-concavity), the one-sided limits below level 1/2 are solved on the
complementary tail (whose probability is the level itself), and the roots are
bracketed in theta = ln psi and refined by the Illinois method to 1e-22.
"""

import sys

import mpmath
from mpmath import mp, mpf

mp.dps = 40
FULL_SUPPORT = 40000
CUT = 80


class Family:
    def __init__(self, a, b, c, d):
        self.a, self.r1, self.c1, self.shift = a, a + b, a + c, d - a
        self.lo, self.hi = a - min(a, d), a + min(b, c)
        self.logs = {a: mpf(0)}  # ln P(i) / P(a)
        self.low_known = self.high_known = a

    def log_ratio(self, i):  # ln P(i + 1) / P(i)
        return mpmath.log(mpf((self.r1 - i) * (self.c1 - i)) / ((i + 1) * (i + 1 + self.shift)))

    def central_log(self, i):
        while self.high_known < i:
            self.logs[self.high_known + 1] = self.logs[self.high_known] + self.log_ratio(
                self.high_known)
            self.high_known += 1
        while self.low_known > i:
            self.logs[self.low_known - 1] = self.logs[self.low_known] - self.log_ratio(
                self.low_known - 1)
            self.low_known -= 1
        return self.logs[i]

    def window(self, theta):
        if self.hi - self.lo <= FULL_SUPPORT:
            return self.lo, self.hi
        psi = mpmath.exp(theta)
        low, high = self.lo, self.hi  # the mode: first i with psi N(i) <= D(i)
        while low < high:
            mid = (low + high) // 2
            if psi * (self.r1 - mid) * (self.c1 - mid) <= (mid + 1) * (mid + 1 + self.shift):
                high = mid
            else:
                low = mid + 1
        top = self.central_log(low) + theta * (low - self.a)
        first = last = low
        while first > self.lo and self.central_log(first - 1) + theta * (first - 1 - self.a) > top - CUT:
            first -= 1
        while last < self.hi and self.central_log(last + 1) + theta * (last + 1 - self.a) > top - CUT:
            last += 1
        # Beyond a, when a lies outside: every table within CUT of a's weight.
        at_a = self.central_log(self.a)
        while first > self.a or (first > self.lo and first <= self.a and
                                 self.central_log(first - 1) + theta * (first - 1 - self.a) > at_a - CUT):
            first -= 1
        while last < self.a or (last < self.hi and last >= self.a and
                                self.central_log(last + 1) + theta * (last + 1 - self.a) > at_a - CUT):
            last += 1
        return first, last

    def sums(self, theta):
        """Total weight, the weights of t < a, t = a, t > a, and sum (i - a) w."""
        first, last = self.window(theta)
        logs = [self.central_log(i) + theta * (i - self.a) for i in range(first, last + 1)]
        top = max(logs)
        below = at = above = moment = mpf(0)
        for i, value in zip(range(first, last + 1), logs):
            w = mpmath.exp(value - top)
            moment += (i - self.a) * w
            if i < self.a:
                below += w
            elif i == self.a:
                at += w
            else:
                above += w
        return below + at + above, below, at, above, moment


def increasing_root(g, start, step):
    """theta with g(theta) = 0 for increasing g: bracket by doubling, then Illinois."""
    x0, f0 = start, g(start)
    x1 = x0 + (step if f0 < 0 else -step)
    f1 = g(x1)
    while (f0 < 0) == (f1 < 0):
        step *= 2
        x0, f0 = x1, f1
        x1 = x1 + (step if f1 < 0 else -step)
        f1 = g(x1)
    for _ in range(400):  # Illinois: x0 and x1 keep the root between them
        x = x1 - f1 * (x1 - x0) / (f1 - f0)
        fx = g(x)
        if (fx < 0) != (f1 < 0):
            x0, f0 = x1, f1
        else:
            f0 /= 2
        x1, f1 = x, fx
        if fx == 0 or abs(x1 - x0) < mpf(10) ** -22 or abs(fx) < mpf(10) ** -32:
            return x
    raise RuntimeError("no convergence")


def cells(f):
    return f.a, f.r1 - f.a, f.c1 - f.a, f.a + f.shift


def start_theta(f):
    a, b, c, d = cells(f)
    return mpmath.log(mpf(2 * a + 1) * (2 * d + 1) / ((2 * b + 1) * (2 * c + 1)))


def start_step(f):  # about one standard deviation of theta
    return mpmath.sqrt(sum(1 / (mpf(x) + 1) for x in cells(f)))


def estimate(f):
    if f.lo == f.hi:
        return mpmath.nan
    if f.a == f.lo:
        return mpf(0)
    if f.a == f.hi:
        return mpmath.inf

    def g(theta):
        sums = f.sums(theta)
        return sums[4] / sums[0]

    return mpmath.exp(increasing_root(g, start_theta(f), start_step(f)))


def limits(f, level, side):
    if f.lo == f.hi:
        return mpf(0), mpmath.inf
    level = mpf(level)
    low, high = mpf(0), mpmath.inf

    def tail_log(theta, parts):
        sums = f.sums(theta)
        return mpmath.log(sum(sums[p] for p in parts) / sums[0])

    # P(t >= a) = tail for the lower limit, P(t <= a) = tail for the upper,
    # tail = (1 - level) / 2 or 1 - level; one-sided below level 1/2 on the
    # complement, whose tail is level itself.
    if side == "two_sided" or level >= 0.5:
        tail = (1 - level) / 2 if side == "two_sided" else 1 - level
        lower_equation = lambda t: tail_log(t, (2, 3)) - mpmath.log(tail)
        upper_equation = lambda t: mpmath.log(tail) - tail_log(t, (1, 2))
    else:
        lower_equation = lambda t: mpmath.log(level) - tail_log(t, (1,))
        upper_equation = lambda t: tail_log(t, (3,)) - mpmath.log(level)
    if side != "less" and f.a > f.lo:
        low = mpmath.exp(increasing_root(lower_equation, start_theta(f), start_step(f)))
    if side != "greater" and f.a < f.hi:
        high = mpmath.exp(increasing_root(upper_equation, start_theta(f), start_step(f)))
    return low, high


# The focused test's cases: zero cells, degenerate margins, a at both ends,
# skewed and balanced, huge counts, several levels, all three alternatives.
CASES = [
    (3, 1, 1, 3, 0.95, "two_sided"),
    (3, 1, 1, 3, 0.95, "greater"),
    (3, 1, 1, 3, 0.95, "less"),
    (2, 15, 10, 3, 0.95, "less"),
    (2, 15, 10, 3, 0.99, "two_sided"),
    (0, 5, 7, 2, 0.95, "two_sided"),
    (4, 0, 3, 9, 0.95, "two_sided"),
    (5, 0, 0, 6, 0.9, "two_sided"),
    (0, 3, 4, 0, 0.95, "greater"),
    (1, 1, 1, 1, 0.5, "two_sided"),
    (12, 5, 7, 19, 0.999999, "two_sided"),
    (12, 5, 7, 19, 0.01, "less"),
    (12, 5, 7, 19, 0.3, "greater"),
    (1, 2000, 3000, 40000, 0.95, "two_sided"),
    (300, 7, 9, 400, 0.95, "two_sided"),
    (1000, 1010, 990, 1000, 0.9, "two_sided"),
    (70000, 30000, 20000, 80000, 0.95, "two_sided"),
    (1, 999999999, 2000000000, 1000000000, 0.95, "two_sided"),
    (1000000000, 3, 5, 1000000000, 0.95, "two_sided"),
    (1000123456, 999876544, 1000000000, 1000000000, 0.95, "two_sided"),
    (2000000000, 1000000000, 1000000000, 2000000000, 0.999, "greater"),
    (7, 2, 3, 2000000000, 0.95, "two_sided"),
    (3, 1, 1, 3, 1e-300, "less"),
    (100, 100, 100, 100, 1e-300, "greater"),
    (2147483645, 2147483645, 1245945595, 280251410, 0.95, "two_sided"),
    (20933841, 13347138, 12969301, 8456874, 0.99, "two_sided"),
    (12901917, 11537085, 108886382, 96492374, 0.9, "less"),
    (1505433, 5655383, 1201560, 4292502, 0.999, "greater"),
    (256, 2, 89, 380, 0.95, "two_sided"),
    (2, 253, 519, 145, 0.99, "less"),
    (97, 222, 2, 369, 0.9, "greater"),
    (61, 3, 40, 5000, 0.95, "two_sided"),
    (125, 3, 40, 5000, 0.95, "two_sided"),
    (4000, 95, 96, 4000, 0.95, "two_sided"),
    (584, 3896, 4183, 685, 0.95, "two_sided"),
    (30, 7, 2, 500, 1e-260, "greater"),
    (174, 120, 357, 2, 0.95, "two_sided"),
    (5000000, 3000000, 3000000, 5000000, 0.95, "two_sided"),
    (3639322, 1593323, 9442290, 11488289, 0.95, "two_sided"),
    (1434999, 1015000, 4690000, 5110000, 0.95, "two_sided"),
    (1156323, 5864538, 23441164, 1102341164, 0.95, "two_sided"),
    (300000, 80000, 70000, 400000, 0.95, "two_sided"),
]


def cpp(x):
    if x == mpmath.inf:
        return "INF"
    if mpmath.isnan(x):
        return "NaN"
    return mpmath.nstr(x, 20, min_fixed=-mpmath.inf, max_fixed=mpmath.inf) if x == 0 else \
        mpmath.nstr(x, 20)


def row(a, b, c, d, level, side):
    f = Family(a, b, c, d)
    low, high = limits(f, level, side)
    return "    {%d, %d, %d, %d, %s, alternative::%s, %s, %s, %s}," % (
        a, b, c, d, repr(level), side, cpp(estimate(f)), cpp(low), cpp(high))


def main(argv):
    if len(argv) >= 5:
        a, b, c, d = (int(x) for x in argv[1:5])
        level = float(argv[5]) if len(argv) > 5 else 0.95
        side = argv[6] if len(argv) > 6 else "two_sided"
        print(row(a, b, c, d, level, side))
        return
    for case in CASES:
        print(row(*case), flush=True)


if __name__ == "__main__":
    main(sys.argv)
