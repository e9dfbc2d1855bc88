"""Independent oracles for Fisher's exact test on a 2x2 table.

            group A   group B
    live       a         b
    dead       c         d

With the margins fixed, the first cell t of a table follows the hypergeometric
distribution P(i) = C(r1, i) C(r2, c1 - i) / C(n, c1), where r1 = a + b,
r2 = c + d, c1 = a + c and n = r1 + r2, over the support lo <= i <= hi.

Two oracles, sharing nothing with the engine's method:

* exact: every probability as a rational, from the big-integer numerators
  C(r1, i) C(r2, c1 - i) over C(n, c1) (or, for a narrow support, products of
  the neighbour ratios). Meant for grand totals up to a few thousand and for
  supports of a few tables at any grand total.
* wide: any table of four 32-bit counts, at 60 significant digits (mpmath).
  Anchor probabilities come from log-gamma; sums walk away from the mode with
  the exact ratio of neighbouring probabilities in fixed-point integers with
  FRACTION_BITS fraction bits, and stop once a geometric bound on the rest of
  the walk is below 2^-TRUNCATION_BITS of the sum (the ratio falls
  monotonically, so the bound is rigorous). Each value is within
  wide_error_bound of the exact one (near 2^-100). Ties between tables that
  log-gamma cannot separate are decided exactly: by the mirror symmetry of
  equal rows or equal columns, or by comparing integer products.

The statistics (conditional maximum-likelihood odds ratio, exact conditional
confidence interval) come from the noncentral distribution
P_psi(i) ~ P(i) psi^i, summed the same way, with roots bracketed in log psi and
refined by the Illinois variant of regula falsi until the bracket is below
ROOT_TOLERANCE; each root is then confirmed by a sign change on both sides.
Conventions: the estimate is 0 (infinity) when a is the smallest (largest)
first cell of the support and NaN when the support is a single table; the
interval is two-sided with each limit at (1 - level) / 2, [0, upper limit at
1 - level] for "less", [lower limit at 1 - level, infinity] for "greater", a
limit at an end of the support is 0 or infinity, and a single-table support
gives [0, infinity].

Only the standard library (fractions, int) and mpmath are used.
"""

from __future__ import annotations

import bisect
import functools
import math
from dataclasses import dataclass
from fractions import Fraction

import mpmath
from mpmath import mpf

mpmath.mp.dps = 60

FRACTION_BITS = 160
TRUNCATION_BITS = 110
WIDE_RELATIVE_ERROR = mpf(2) ** -100
TIE_THRESHOLD = mpf(10) ** -40  # log-gamma differences below this are decided exactly
EXACT_PRODUCT_LIMIT = 200_000  # the most ratio factors multiplied out for an exact tie
ROOT_TOLERANCE = mpf(10) ** -30  # in log psi
PSI_BITS = 128
MAX_ROOT_STEPS = 400


class OracleUndecided(Exception):
    """A decision the oracle cannot take with certainty."""


@dataclass(frozen=True)
class Family:
    """The tables with the margins of (a, b; c, d)."""

    r1: int
    r2: int
    c1: int

    @property
    def n(self) -> int:
        return self.r1 + self.r2

    @property
    def lo(self) -> int:
        return max(0, self.c1 - self.r2)

    @property
    def hi(self) -> int:
        return min(self.r1, self.c1)

    @property
    def c2(self) -> int:
        return self.n - self.c1

    def up_ratio(self, i: int) -> tuple[int, int]:
        """P(i + 1) / P(i) as numerator and denominator."""
        return (self.r1 - i) * (self.c1 - i), (i + 1) * (self.r2 - self.c1 + i + 1)

    @functools.cached_property
    def mode(self) -> int:
        """The smallest i where P is largest."""
        guess = (self.r1 + 1) * (self.c1 + 1) // (self.n + 2)
        m = min(max(guess, self.lo), self.hi)
        while m < self.hi and _ratio_above_one(self.up_ratio(m)):
            m += 1
        while m > self.lo and not _ratio_above_one(self.up_ratio(m - 1)):
            m -= 1
        return m


def _ratio_above_one(ratio: tuple[int, int]) -> bool:
    return ratio[0] > ratio[1]


def family_of(a: int, b: int, c: int, d: int) -> Family:
    return Family(a + b, c + d, a + c)


# ---------------------------------------------------------------------------
# Exact rationals


def exact_numerators(f: Family) -> list[int]:
    """Integers proportional to P(i) for i = lo ... hi: C(r1, i) C(r2, c1 - i),
    or, where the support is narrow beside the grand total, the products of
    the neighbour ratios' numerators below i and denominators from i on."""
    ratios = [f.up_ratio(i) for i in range(f.lo, f.hi)]
    if 70 * len(ratios) < f.n:
        weights = [1]
        for num, _ in ratios:
            weights.append(weights[-1] * num)
        suffix = 1
        for k in range(len(ratios) - 1, -1, -1):
            suffix *= ratios[k][1]
            weights[k] *= suffix
        return weights
    w = math.comb(f.r1, f.lo) * math.comb(f.r2, f.c1 - f.lo)
    weights = [w]
    for num, den in ratios:
        w = w * num // den
        weights.append(w)
    return weights


P_VALUE_NAMES = ("point", "lower", "upper", "two_tail", "mid_lower", "mid_upper", "mid_two_tail")


class ExactFamily:
    """All P-values of every table of a family, as rationals."""

    def __init__(self, f: Family):
        self.family = f
        self.weights = exact_numerators(f)
        self.prefix = [0]
        for w in self.weights:
            self.prefix.append(self.prefix[-1] + w)
        self.total = self.prefix[-1]
        ordered = sorted(self.weights)
        self._ordered = ordered
        self._ordered_prefix = [0]
        for w in ordered:
            self._ordered_prefix.append(self._ordered_prefix[-1] + w)

    def numerators(self, a: int) -> dict[str, int]:
        """Numerators over 2 * total (the mid-P values need the halves)."""
        k = a - self.family.lo
        w = self.weights[k]
        lower = self.prefix[k + 1]
        upper = self.total - self.prefix[k]
        below = bisect.bisect_left(self._ordered, w)
        through = bisect.bisect_right(self._ordered, w)
        less = self._ordered_prefix[below]
        equal = self._ordered_prefix[through] - less
        return {
            "point": 2 * w,
            "lower": 2 * lower,
            "upper": 2 * upper,
            "two_tail": 2 * (less + equal),
            "mid_lower": 2 * lower - w,
            "mid_upper": 2 * upper - w,
            "mid_two_tail": 2 * less + equal,
        }

    def p_values(self, a: int) -> dict[str, Fraction]:
        den = 2 * self.total
        return {name: Fraction(num, den) for name, num in self.numerators(a).items()}


def exact_p_values(a: int, b: int, c: int, d: int) -> dict[str, Fraction]:
    return ExactFamily(family_of(a, b, c, d)).p_values(a)


# ---------------------------------------------------------------------------
# Wide values at 60 digits


@functools.lru_cache(maxsize=1 << 16)
def _log_factorial(k: int) -> mpf:
    return mpmath.loggamma(k + 1)


def log_point(f: Family, i: int) -> mpf:
    """ln P(i)."""
    return (
        _log_factorial(f.r1)
        + _log_factorial(f.r2)
        + _log_factorial(f.c1)
        + _log_factorial(f.c2)
        - _log_factorial(f.n)
        - _log_factorial(i)
        - _log_factorial(f.r1 - i)
        - _log_factorial(f.c1 - i)
        - _log_factorial(f.r2 - f.c1 + i)
    )


@dataclass
class Walk:
    """Sums over t_k = w(start + step k) / w(start), k = 0, 1, ..., in units
    of 2^-FRACTION_BITS: total, the part up to and including mark, and the
    first two moments in k."""

    total: int
    through_marks: dict[int, int]
    moment1: int
    moment2: int
    last_index: int


def _walk(f: Family, start: int, step: int, psi: tuple[int, int] = (1, 0),
          marks: tuple[int, ...] = (), moments: bool = False) -> Walk:
    """Walks from start by step while the weights w(i) = P(i) psi^i do not
    grow; psi is man * 2^exp. Stops at the end of the support or where the
    rest is certainly below 2^-TRUNCATION_BITS of the sum: past the last
    term t with next ratio r < 1, the rest is at most t r / (1 - r), as the
    ratio only falls further. The bound is checked every few steps."""
    man, exp = psi
    if step < 0:  # the ratio of a step down is divided by psi
        exp = -exp
    psi_num = (man if step > 0 else 1) << max(exp, 0)
    psi_den = (1 if step > 0 else man) << max(-exp, 0)
    one = 1 << FRACTION_BITS
    t = total = one
    m1 = m2 = 0
    through_marks = {start: one} if start in marks else {}
    low_mark, high_mark = (min(marks), max(marks)) if marks else (1, 0)
    i, k = start, 0
    r1, c1, shift = f.r1, f.c1, f.r2 - f.c1
    end = f.hi if step > 0 else f.lo
    while i != end:
        if step > 0:
            num = (r1 - i) * (c1 - i) * psi_num
            den = (i + 1) * (shift + i + 1) * psi_den
        else:
            num = i * (shift + i) * psi_num
            den = (r1 - i + 1) * (c1 - i + 1) * psi_den
        tn = t * num
        if k & 7 == 0 and den > num and (tn << TRUNCATION_BITS) < total * (den - num):
            break
        t = tn // den
        i += step
        k += 1
        total += t
        if moments:
            kt = k * t
            m1 += kt
            m2 += k * kt
        if low_mark <= i <= high_mark and i in marks:
            through_marks[i] = total
    return Walk(total, through_marks, m1, m2, i)


def _to_mpf(units: int) -> mpf:
    return mpmath.ldexp(mpf(units), -FRACTION_BITS)


def _point(f: Family, i: int) -> mpf:
    return mpmath.exp(log_point(f, i))


def _tail_up(f: Family, j: int) -> mpf:
    """P(t >= j) for j at or above the mode."""
    return _point(f, j) * _to_mpf(_walk(f, j, +1).total)


def _tail_down(f: Family, j: int) -> mpf:
    """P(t <= j) for j at or below the mode."""
    return _point(f, j) * _to_mpf(_walk(f, j, -1).total)


def _balanced_product(factors: list[int]) -> int:
    while len(factors) > 1:
        paired = [factors[k] * factors[k + 1] for k in range(0, len(factors) - 1, 2)]
        if len(factors) % 2:
            paired.append(factors[-1])
        factors = paired
    return factors[0] if factors else 1


def _cells(f: Family, i: int) -> list[int]:
    return [i, f.r1 - i, f.c1 - i, f.r2 - f.c1 + i]


def _compare_by_factorials(f: Family, i: int, j: int) -> int | None:
    """The sign of P(i) - P(j) from P(i) / P(j) = prod x! / prod y! over the
    cells y of i and x of j, each factorial of one sorted list beside its
    counterpart in the other, so that only the integers between them are
    multiplied out; None where they are too many."""
    x, y = sorted(_cells(f, j)), sorted(_cells(f, i))
    if sum(abs(u - v) for u, v in zip(x, y)) > EXACT_PRODUCT_LIMIT:
        return None
    top, bottom = [], []
    for u, v in zip(x, y):
        (top if u > v else bottom).extend(range(min(u, v) + 1, max(u, v) + 1))
    above, below = _balanced_product(top), _balanced_product(bottom)
    return (above > below) - (above < below)


def _exact_compare(f: Family, i: int, j: int) -> int:
    """The sign of P(i) - P(j), decided exactly."""
    if i == j:
        return 0
    if (f.r1 == f.r2 and i + j == f.c1) or (f.c1 == f.c2 and i + j == f.r1):
        return 0  # mirror points of a symmetric family
    if (sign := _compare_by_factorials(f, i, j)) is not None:
        return sign
    return _exact_compare_weights(f, i, j, (1, 0))


def compare_points(f: Family, i: int, j: int) -> int:
    """The sign of P(i) - P(j)."""
    difference = log_point(f, i) - log_point(f, j)
    if abs(difference) > TIE_THRESHOLD:
        return 1 if difference > 0 else -1
    return _exact_compare(f, i, j)


def _last_where(low: int, high: int, holds) -> int | None:
    """The largest i in [low, high] where the monotone predicate holds (it
    holds on a prefix)."""
    if low > high or not holds(low):
        return None
    while low < high:
        middle = (low + high + 1) // 2
        if holds(middle):
            low = middle
        else:
            high = middle - 1
    return low


def _first_where(low: int, high: int, holds) -> int | None:
    """The smallest i in [low, high] where the monotone predicate holds (it
    holds on a suffix)."""
    if low > high or not holds(high):
        return None
    while low < high:
        middle = (low + high) // 2
        if holds(middle):
            high = middle
        else:
            low = middle + 1
    return low


def wide_error_bound(f: Family) -> mpf:
    """A bound on the relative error of every wide P-value of the family.
    A tail sum is within 2^-109 of its value; a tail taken as the complement
    of the other one is at least P(mode), so its relative error is at most
    2^-109 / P(mode); a mid-P value at most doubles that."""
    return max(WIDE_RELATIVE_ERROR, mpf(2) ** -107 / _point(f, f.mode))


def _p_values_from_tails(f: Family, a: int, mode: int, compare, tail, total: mpf,
                         point: mpf) -> dict[str, mpf]:
    """All P-values of the table a from tail(j, step), the weight of the
    tables from j on away from the mode (step +1 up, -1 down), out of total
    for the whole family; compare(i, j) is the sign of w(i) - w(j). The
    two-tailed value sums the tables no heavier than a, the ties among them
    decided by compare."""
    lower = tail(a, -1) if a <= mode else (total - tail(a + 1, +1) if a < f.hi else total)
    upper = tail(a, +1) if a >= mode else (total - tail(a - 1, -1) if a > f.lo else total)
    if compare(a, mode) == 0:
        # a is a heaviest table: every table counts.
        ties = 1 + sum(1 for k in (a - 1, a + 1) if f.lo <= k <= f.hi and compare(k, a) == 0)
        two_tail = total
    else:
        not_above = lambda i: compare(i, a) <= 0  # noqa: E731
        if a > mode:
            same_side = tail(a, +1)
            mirror = _last_where(f.lo, mode, not_above)
            other_side = tail(mirror, -1) if mirror is not None else mpf(0)
        else:
            same_side = tail(a, -1)
            mirror = _first_where(mode, f.hi, not_above)
            other_side = tail(mirror, +1) if mirror is not None else mpf(0)
        two_tail = same_side + other_side
        ties = 1 + (mirror is not None and compare(mirror, a) == 0)
    return {
        "point": point,
        "lower": lower,
        "upper": upper,
        "two_tail": two_tail,
        "mid_lower": lower - point / 2,
        "mid_upper": upper - point / 2,
        "mid_two_tail": two_tail - ties * point / 2,
    }


def wide_p_values(a: int, b: int, c: int, d: int) -> dict[str, mpf]:
    """All P-values of the table, each within wide_error_bound."""
    f = family_of(a, b, c, d)

    def tail(j: int, step: int) -> mpf:
        return _tail_up(f, j) if step > 0 else _tail_down(f, j)

    return _p_values_from_tails(f, a, f.mode, lambda i, j: compare_points(f, i, j), tail,
                                mpf(1), _point(f, a))


# ---------------------------------------------------------------------------
# Against a hypothesised odds ratio psi0

def _dyadic(psi0: float) -> tuple[int, int]:
    """psi0 as man * 2^exp exactly (a double is a dyadic rational)."""
    num, den = psi0.as_integer_ratio()
    return num, -(den.bit_length() - 1)


def _log_weight(f: Family, i: int, log_psi: mpf) -> mpf:
    """ln of the noncentral weight P(i) psi0^i (unnormalised)."""
    return log_point(f, i) + i * log_psi


def _exact_compare_weights(f: Family, i: int, j: int, psi: tuple[int, int]) -> int:
    """The sign of w(i) - w(j), w(k) = P(k) psi^k, by integer products."""
    if i == j:
        return 0
    if abs(i - j) > EXACT_PRODUCT_LIMIT:
        raise OracleUndecided(f"tie of tables {i} and {j} of {f} too far apart to decide")
    low, high = min(i, j), max(i, j)
    man, exp = psi
    k = high - low
    nums, dens = [man ** k << max(exp * k, 0)], [1 << max(-exp * k, 0)]
    for m in range(low, high):
        num, den = f.up_ratio(m)
        nums.append(num)
        dens.append(den)
    # w(high) / w(low) = prod(nums) / prod(dens)
    top, bottom = _balanced_product(nums), _balanced_product(dens)
    sign = (top > bottom) - (top < bottom)
    return sign if high == i else -sign


def noncentral_p_values(a: int, b: int, c: int, d: int,
                        psi0: float) -> tuple[dict[str, mpf], mpf]:
    """All P-values of the table under P_psi0(i) ~ P(i) psi0^i, the
    two-tailed one over the tables no heavier than a (ties decided exactly),
    and a bound on their relative error: each walk is within 2^-109 of its
    sum, a tail taken as a complement is at least the mode's weight, a mid-P
    value at most doubles the error (as for wide_error_bound)."""
    f = family_of(a, b, c, d)
    psi = _dyadic(psi0)
    man, exp = psi
    log_psi = mpmath.log(mpf(man)) + exp * mpmath.log(2)

    def compare(i: int, j: int) -> int:
        difference = _log_weight(f, i, log_psi) - _log_weight(f, j, log_psi)
        if abs(difference) > TIE_THRESHOLD:
            return 1 if difference > 0 else -1
        return _exact_compare_weights(f, i, j, psi)

    def falls_after(i: int) -> bool:  # w(i + 1) <= w(i), exactly
        num, den = f.up_ratio(i)
        return (num * man << max(exp, 0)) <= (den << max(-exp, 0))

    mode = _first_where(f.lo, f.hi, lambda i: i == f.hi or falls_after(i))

    def tail(j: int, step: int) -> mpf:  # from j away from the mode
        walk = _walk(f, j, step, psi)
        return mpmath.exp(_log_weight(f, j, log_psi)) * _to_mpf(walk.total)

    total = tail(mode, -1) + (tail(mode + 1, +1) if mode < f.hi else 0)
    point = mpmath.exp(_log_weight(f, a, log_psi))
    values = _p_values_from_tails(f, a, mode, compare, tail, total, point)
    mode_share = mpmath.exp(_log_weight(f, mode, log_psi)) / total
    bound = max(WIDE_RELATIVE_ERROR, mpf(2) ** -107 / mode_share)
    return {name: value / total for name, value in values.items()}, bound


# ---------------------------------------------------------------------------
# Correctly rounded decimal forms


def _scaled(num: int, den: int, power: int) -> tuple[int, int]:
    """num / den * 10^power as a numerator and denominator."""
    return (num * 10 ** power, den) if power >= 0 else (num, den * 10 ** -power)


def round_ratio(num: int, den: int, digits: int) -> tuple[int, int]:
    """num / den > 0 rounded to digits significant digits, ties to even, as
    (q, e): q * 10^(e - digits + 1) with 10^(digits-1) <= q < 10^digits."""
    e = math.floor(math.log10(num) - math.log10(den))
    while True:  # settle floor(log10(num / den)) exactly
        top, bottom = _scaled(num, den, -e)
        if top < bottom:
            e -= 1
        elif top >= 10 * bottom:
            e += 1
        else:
            break
    top, bottom = _scaled(num, den, digits - 1 - e)
    q, r = divmod(top, bottom)
    if 2 * r > bottom or (2 * r == bottom and q % 2 == 1):
        q += 1
    if q == 10 ** digits:
        q //= 10
        e += 1
    return q, e


def round_exact(x: Fraction, digits: int) -> tuple[int, int]:
    """x rounded as round_ratio does."""
    return round_ratio(x.numerator, x.denominator, digits)


def round_wide(x: mpf, digits: int, relative_error=WIDE_RELATIVE_ERROR) -> tuple[int, int] | None:
    """x rounded as round_exact does, or None where x lies so near a
    rounding boundary that its error bound leaves the rounding open."""
    e = int(mpmath.floor(mpmath.log10(x)))
    scaled = x * mpf(10) ** (digits - 1 - e)
    if scaled < 10 ** (digits - 1):  # log10 landed just above a power of ten
        e -= 1
        scaled *= 10
    floor = int(mpmath.floor(scaled))
    if abs(scaled - floor - mpf(1) / 2) <= 4 * relative_error * scaled:
        return None
    q = floor + (scaled - floor > mpf(1) / 2)
    if q == 10 ** digits:
        q //= 10
        e += 1
    return q, e


def general_form(q: int, e: int, digits: int) -> str:
    """What printf's %.<digits>g writes for q * 10^(e - digits + 1), with an
    exponent of at least three digits."""
    text = str(q)
    if -4 <= e < digits:
        if e >= 0:
            whole, fraction = text[: e + 1], text[e + 1:]
        else:
            whole, fraction = "0", "0" * (-e - 1) + text
        fraction = fraction.rstrip("0")
        return whole + ("." + fraction if fraction else "")
    fraction = text[1:].rstrip("0")
    sign = "-" if e < 0 else "+"
    return text[0] + ("." + fraction if fraction else "") + f"e{sign}{abs(e):03d}"


def exact_form(x: Fraction, digits: int) -> str:
    return general_form(*round_exact(x, digits), digits)


def wide_form(x: mpf, digits: int, relative_error=WIDE_RELATIVE_ERROR) -> str | None:
    rounded = round_wide(x, digits, relative_error)
    return None if rounded is None else general_form(*rounded, digits)


# ---------------------------------------------------------------------------
# Odds ratios and the exact conditional confidence interval


def sample_odds_ratio(a: int, b: int, c: int, d: int) -> float:
    top, bottom = a * d, b * c
    if bottom == 0:
        return math.nan if top == 0 else math.inf
    return float(Fraction(top, bottom))


def _psi_parts(psi: mpf) -> tuple[int, int]:
    """psi rounded to PSI_BITS bits, as man * 2^exp."""
    with mpmath.workprec(PSI_BITS):
        rounded = +psi
    man, exp = rounded.man_exp
    return int(man), int(exp)


def _psi_value(parts: tuple[int, int]) -> mpf:
    return mpmath.ldexp(mpf(parts[0]), parts[1])


class Noncentral:
    """The noncentral hypergeometric distribution P_psi(i) ~ P(i) psi^i."""

    def __init__(self, f: Family, psi: tuple[int, int], marks: tuple[int, ...] = (),
                 moments: bool = False):
        self.family = f
        self.psi = psi
        self.mode = self._mode()
        self.up = _walk(f, self.mode, +1, psi, marks, moments)
        self.down = _walk(f, self.mode, -1, psi, marks, moments)
        self.total = self.up.total + self.down.total - (1 << FRACTION_BITS)

    def _grows_after(self, i: int) -> bool:
        """w(i + 1) > w(i), decided exactly."""
        num, den = self.family.up_ratio(i)
        man, exp = self.psi
        num *= man
        if exp >= 0:
            num <<= exp
        else:
            den <<= -exp
        return num > den

    def _mode(self) -> int:
        f = self.family
        first = _first_where(f.lo, f.hi - 1, lambda i: not self._grows_after(i))
        return f.hi if first is None else first

    def mean(self) -> mpf:
        shift = _to_mpf(self.up.moment1 - self.down.moment1) / _to_mpf(self.total)
        return self.mode + shift

    def _log_weight(self, i: int) -> mpf:
        """ln(w(i) / w(mode))."""
        f = self.family
        return log_point(f, i) - log_point(f, self.mode) + (i - self.mode) * mpmath.log(
            _psi_value(self.psi))

    def _far_tail(self, j: int, step: int) -> mpf:
        """The tail from j outward, beyond the mode, relative to the total."""
        walk = _walk(self.family, j, step, self.psi)
        return mpmath.exp(self._log_weight(j)) * _to_mpf(walk.total) / _to_mpf(self.total)

    def upper_tail(self, a: int) -> mpf:
        """P_psi(t >= a)."""
        if a <= self.mode:
            return 1 - self.lower_tail(a - 1) if a > self.family.lo else mpf(1)
        return self._beyond(self.up, a, +1)

    def lower_tail(self, a: int) -> mpf:
        """P_psi(t <= a)."""
        if a >= self.mode:
            return 1 - self.upper_tail(a + 1) if a < self.family.hi else mpf(1)
        return self._beyond(self.down, a, -1)

    def _beyond(self, walk: Walk, j: int, step: int) -> mpf:
        """The tail from j outward, j beyond the mode in the direction step:
        from the walk from the mode where it reached j with enough bits left,
        else from a walk of its own."""
        through = walk.through_marks.get(j - step)
        if through is not None and walk.total - through > 1 << (FRACTION_BITS - 20):
            return _to_mpf(walk.total - through) / _to_mpf(self.total)
        return self._far_tail(j, step)


def _noncentral(f: Family, x: mpf, a: int, moments: bool = False) -> Noncentral:
    return Noncentral(f, _psi_parts(mpmath.exp(x)), (a - 1, a, a + 1), moments)


def _illinois(g, low: mpf, high: mpf, g_low: mpf, g_high: mpf) -> mpf:
    """A root of the increasing g in [low, high], g(low) < 0 < g(high)."""
    side = 0
    for _ in range(MAX_ROOT_STEPS):
        if high - low <= ROOT_TOLERANCE * (1 + abs(low)):
            return (low + high) / 2
        x = high - g_high * (high - low) / (g_high - g_low)
        if not low < x < high:
            x = (low + high) / 2
        value = g(x)
        if value == 0:
            return x
        if value < 0:
            low, g_low = x, value
            if side == -1:
                g_high /= 2
            side = -1
        else:
            high, g_high = x, value
            if side == 1:
                g_low /= 2
            side = 1
    raise OracleUndecided("root finder did not converge")


def _solve(g, guess: mpf, spread: mpf) -> mpf:
    """The root of the increasing g in log psi, bracketed from guess outward
    and confirmed by the sign of g on both sides."""
    step = spread
    low, high = guess - step, guess + step
    g_low, g_high = g(low), g(high)
    while g_low >= 0:
        high, g_high = low, g_low
        step *= 2
        low = low - step
        g_low = g(low)
    while g_high <= 0:
        low, g_low = high, g_high
        step *= 2
        high = high + step
        g_high = g(high)
    root = _illinois(g, low, high, g_low, g_high)
    margin = 10 * ROOT_TOLERANCE * (1 + abs(root))
    if not (g(root - margin) < 0 < g(root + margin)):
        raise OracleUndecided("root not confirmed by a sign change")
    return root


def _guess(a: int, b: int, c: int, d: int) -> tuple[mpf, mpf]:
    """Log odds ratio with half-cell corrections and its standard error."""
    h = mpf(1) / 2
    guess = mpmath.log((a + h) * (d + h) / ((b + h) * (c + h)))
    spread = mpmath.sqrt(1 / (a + h) + 1 / (b + h) + 1 / (c + h) + 1 / (d + h))
    return guess, spread


def conditional_mle(a: int, b: int, c: int, d: int) -> mpf:
    """The psi where a is the mean of P_psi; 0 / inf at the ends of the
    support, NaN when the support is a single table."""
    f = family_of(a, b, c, d)
    if f.lo == f.hi:
        return mpmath.nan
    if a == f.lo:
        return mpf(0)
    if a == f.hi:
        return mpmath.inf

    def excess_mean(x):
        return _noncentral(f, x, a, moments=True).mean() - a

    return mpmath.exp(_solve(excess_mean, *_guess(a, b, c, d)))


def _normal_quantile(alpha: mpf) -> mpf:
    """z with P(Z > z) = alpha for a standard normal Z."""
    return mpmath.sqrt(2) * mpmath.erfinv(1 - 2 * alpha)


def _lower_limit(f: Family, a: int, alpha: mpf, guess) -> mpf:
    """The psi where P_psi(t >= a) = alpha; 0 at the bottom of the support."""
    if a == f.lo:
        return mpf(0)
    log_alpha = mpmath.log(alpha)
    centre, spread = guess
    return mpmath.exp(_solve(lambda x: mpmath.log(_noncentral(f, x, a).upper_tail(a)) - log_alpha,
                             centre - _normal_quantile(alpha) * spread, spread))


def _upper_limit(f: Family, a: int, alpha: mpf, guess) -> mpf:
    """The psi where P_psi(t <= a) = alpha; inf at the top of the support."""
    if a == f.hi:
        return mpmath.inf
    log_alpha = mpmath.log(alpha)
    centre, spread = guess
    return mpmath.exp(_solve(lambda x: log_alpha - mpmath.log(_noncentral(f, x, a).lower_tail(a)),
                             centre + _normal_quantile(alpha) * spread, spread))


def confidence_interval(a: int, b: int, c: int, d: int, level: float,
                        alternative: str = "two_sided") -> tuple[mpf, mpf]:
    """The exact conditional interval for psi: two_sided with each limit at
    (1 - level) / 2, less [0, upper limit at 1 - level], greater [lower limit
    at 1 - level, inf]; [0, inf] when the support is a single table."""
    f = family_of(a, b, c, d)
    if f.lo == f.hi:
        return mpf(0), mpmath.inf
    tail = 1 - mpf(level)
    guess = _guess(a, b, c, d)
    if alternative == "two_sided":
        return _lower_limit(f, a, tail / 2, guess), _upper_limit(f, a, tail / 2, guess)
    if alternative == "less":
        return mpf(0), _upper_limit(f, a, tail, guess)
    if alternative == "greater":
        return _lower_limit(f, a, tail, guess), mpmath.inf
    raise ValueError(f"unknown alternative {alternative!r}")
