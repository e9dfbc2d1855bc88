"""Arguments as NumPy arrays: broadcasting, shapes, dtypes, and every error."""

from __future__ import annotations

import threading

import numpy as np
import pytest

import quadrantial
from conftest import same_bits

FUNCTIONS = [
    quadrantial.p_value, quadrantial.point_probability, quadrantial.mid_p_value,
    quadrantial.log10_p_value, quadrantial.log10_point_probability,
    quadrantial.log10_mid_p_value, quadrantial.odds_ratio, quadrantial.conditional_odds_ratio,
]


@pytest.fixture(scope="module")
def grid():
    rng = np.random.default_rng(7)
    return [rng.integers(0, 40, size=shape) for shape in ((3, 1), (1, 4), (4,), ())]


def one_by_one(function, a, b, c, d, **options):
    shape = np.broadcast_shapes(*(np.shape(x) for x in (a, b, c, d)))
    a, b, c, d = (np.broadcast_to(x, shape) for x in (a, b, c, d))
    return np.array([function(int(a[i]), int(b[i]), int(c[i]), int(d[i]), **options)
                     for i in np.ndindex(shape)]).reshape(shape)


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_broadcasting_equals_one_table_at_a_time(function, grid):
    got = function(*grid)
    assert got.shape == (3, 4) and got.dtype == np.float64
    assert same_bits(got, one_by_one(function, *grid))


def test_table_form_equals_four_counts(grid):
    a, b, c, d = np.broadcast_arrays(*grid)
    tables = np.stack([np.stack([a, b], -1), np.stack([c, d], -1)], -2)
    assert tables.shape == (3, 4, 2, 2)
    for function in FUNCTIONS:
        assert same_bits(function(tables), function(a, b, c, d))
    low, high = quadrantial.confidence_interval(tables, confidence_level=0.9)
    expected = quadrantial.confidence_interval(a, b, c, d, confidence_level=0.9)
    assert same_bits(low, expected.low) and same_bits(high, expected.high)


def test_scalars_in_scalars_out():
    for args in [(1, 2, 3, 4), ([[1, 2], [3, 4]],), (np.int64(1), 2, np.array(3), 4)]:
        value = quadrantial.p_value(*args)
        assert type(value) is np.float64
    interval = quadrantial.confidence_interval(1, 2, 3, 4)
    assert type(interval.low) is np.float64 and type(interval.high) is np.float64
    assert quadrantial.p_value([1], 2, 3, 4).shape == (1,)


def test_empty_arrays():
    assert quadrantial.p_value(np.zeros((0, 3), dtype=int), 1, 2, 3).shape == (0, 3)
    assert quadrantial.odds_ratio(np.zeros((0, 2, 2), dtype=int)).shape == (0,)


@pytest.mark.parametrize("convert", [
    lambda x: x.astype(np.int8), lambda x: x.astype(np.uint16), lambda x: x.astype(np.int64),
    lambda x: x.astype(np.uint64), lambda x: x.astype(np.float64), lambda x: x.astype(np.float32),
    lambda x: x.tolist(), lambda x: x.astype(object), lambda x: x[::-1].copy()[::-1],
    lambda x: np.asfortranarray(x),
], ids=["int8", "uint16", "int64", "uint64", "float64", "float32", "list", "object", "strided",
        "fortran"])
def test_any_integer_valued_input(convert):
    counts = np.arange(24).reshape(2, 3, 4) % 11
    a, b, c, d = counts, counts.T.reshape(2, 3, 4), counts[::-1], 3
    expected = quadrantial.p_value(a, b, c, d, alternative="less")
    assert same_bits(quadrantial.p_value(convert(a), convert(b), convert(c), d,
                                         alternative="less"), expected)


def test_bool_counts_are_zero_or_one():
    flags = np.array([True, False, True])
    assert same_bits(quadrantial.p_value(flags, 1, ~flags, 2), quadrantial.p_value([1, 0, 1], 1, [0, 1, 0], 2))


def test_largest_count_is_accepted():
    m = 2**31 - 1
    assert np.isfinite(quadrantial.log10_p_value(m, 0, 0, m))
    # Tables m and m - 1 (probability m / (m + 1)): the observed one is the rarer.
    got = quadrantial.p_value(np.array([m], dtype=np.uint32), 0, 0, 1)
    assert got == pytest.approx([1 / (m + 1)], rel=1e-14)


@pytest.mark.parametrize("counts, error, message", [
    ((-1, 2, 3, 4), ValueError, r"^a = -1: counts must be non-negative"),
    (([1, 2], [[5, 6], [7, -8]], 3, 4), ValueError, r"^b\[1, 1\] = -8: counts must be non-negative"),
    ((1, 2, [3.0, 1.5], 4), ValueError, r"^c\[1\] = 1.5: counts must be integers"),
    ((1, [2, np.inf], 3, 4), ValueError, r"^b\[1\] = inf: counts must be finite"),
    ((2**31, 2, 3, 4), ValueError, r"^a = 2147483648: counts must be at most 2\*\*31 - 1"),
    ((1, np.uint64(2**64 - 1), 3, 4), ValueError, r"^b = 18446744073709551615: counts must be at most"),
    ((1, 2, [3, 2**70], 4), ValueError, r"^c\[1\] = 1180591620717411303424: counts must be at most"),
    ((1, 2, 3, [4, -2**70]), ValueError, r"^d\[1\] = -1180591620717411303424: counts must be non-neg"),
    ((1, 2, 3, 4e10), ValueError, r"^d = 40000000000.0: counts must be at most"),
    (([1, 2], [1, 2, 3], 3, 4), ValueError, r"do not broadcast together \(a: \(2,\), b: \(3,\)"),
    (([[1, 2], [3]], 1, 1, 1), ValueError, r"^a is not a rectangular array"),
    (("1", 2, 3, 4), TypeError, r"^a must hold integer counts, not values of type <U1"),
    ((1, 2, 3, 4 + 1j), TypeError, r"^d must hold integer counts"),
    (([1, "x"], 2, 3, 4), TypeError, r"must hold integer counts"),
    ((1, 2, 3, [object()]), TypeError, r"^d\[0\] = <object object at .*>: counts must be numbers"),
    ((np.ones((2, 3)),), ValueError, r"shape \(\.\.\., 2, 2\), not \(2, 3\)"),
    ((np.ones(4),), ValueError, r"shape \(\.\.\., 2, 2\), not \(4,\)"),
    (([[[1, 2], [3, -4]]],), ValueError, r"^table\[0, 1, 1\] = -4: counts must be non-negative"),
    ((1, 2), TypeError, r"either one \(\.\.\., 2, 2\) array of tables or all four counts"),
    ((1, 2, 3), TypeError, r"either one"),
])
def test_bad_counts(counts, error, message):
    for function in (quadrantial.p_value, quadrantial.confidence_interval):
        with pytest.raises(error, match=message):
            function(*counts)


@pytest.mark.parametrize("options, error, message", [
    ({"alternative": "two_sided"}, ValueError, "alternative must be 'two-sided', 'less' or 'greater'"),
    ({"alternative": None}, ValueError, "alternative must be"),
    ({"threads": 0}, ValueError, "threads must be at least 1"),
    ({"threads": 1.5}, TypeError, "threads must be a positive integer"),
    ({"threads": True}, TypeError, "threads must be a positive integer"),
])
def test_bad_options(options, error, message):
    with pytest.raises(error, match=message):
        quadrantial.p_value(1, 2, 3, 4, **options)


@pytest.mark.parametrize("level", [0, 1, 1.5, -0.1, float("nan")])
def test_bad_confidence_level(level):
    with pytest.raises(ValueError, match="confidence_level must lie strictly between 0 and 1"):
        quadrantial.confidence_interval(1, 2, 3, 4, confidence_level=level)
    with pytest.raises(TypeError, match="confidence_level must be a number"):
        quadrantial.confidence_interval(1, 2, 3, 4, confidence_level="high")


def test_positional_and_keyword_use():
    with pytest.raises(TypeError):
        quadrantial.p_value(1, 2, 3, 4, "less")  # the alternative is keyword-only
    assert quadrantial.p_value(1, 2, 3, 4, alternative="less") == quadrantial.p_value(
        [[1, 2], [3, 4]], alternative="less")


def test_calls_from_several_python_threads_agree():
    rng = np.random.default_rng(11)
    tables = rng.integers(0, 500, size=(20000, 2, 2))
    expected = quadrantial.p_value(tables, threads=1)
    results = [None] * 4

    def work(slot):
        results[slot] = quadrantial.p_value(tables, threads=3)

    workers = [threading.Thread(target=work, args=(slot,)) for slot in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert all(same_bits(r, expected) for r in results)
