"""adjust_p_values against R's p.adjust itself, on seeded P-value sets with
ties, NaN, zeros and ones, and on a few cases to check by hand."""

from __future__ import annotations

import shutil
import subprocess

import numpy as np
import pytest

from quadrantial import ADJUST_METHODS, adjust_p_values
from conftest import same_bits

R_METHODS = {"bonferroni": "bonferroni", "holm": "holm", "hochberg": "hochberg",
             "hommel": "hommel", "bh": "BH", "by": "BY", "none": "none"}

# Reads lines "method <tab> n or NA <tab> P-values in C's %a form or NA" and
# writes the adjusted values of each line in the same form. Hexadecimal keeps
# every bit both ways.
R_ADJUST = r"""
for (line in readLines(commandArgs(TRUE)[1])) {
  field <- strsplit(line, "\t")[[1]]
  text <- strsplit(field[3], " ")[[1]]
  p <- rep(NA_real_, length(text))
  p[text != "NA"] <- as.numeric(text[text != "NA"])
  n <- if (field[2] == "NA") sum(!is.na(p)) else as.integer(field[2])
  cat(sprintf("%a", p.adjust(p, field[1], n)), "\n")
}
"""


def p_value_sets(seed: int = 20261225) -> list[np.ndarray]:
    rng = np.random.default_rng(seed)
    sets = [np.array([0.03]), np.array([0.04, 0.01]), np.array([0.2, np.nan, 0.01])]
    for size in (3, 7, 40, 300):
        sets.append(rng.uniform(size=size))
        sets.append(rng.beta(0.3, 4, size=size))  # crowded near 0, as in a screen
    ties = np.round(rng.beta(0.5, 3, size=120), 2)  # many ties, 0 among them
    sets.append(ties)
    with_nan = rng.uniform(size=80) ** 3
    with_nan[rng.random(80) < 0.2] = np.nan
    sets.append(with_nan)
    sets.append(np.array([0.0, 1.0, 1.0, 0.5, 0.0, 1e-300, 5e-324, 0.05, 0.05, np.nan]))
    sets.append(np.full(6, 0.01))
    return sets


def r_adjusted(cases) -> list[np.ndarray]:
    """p.adjust's values for cases [(method, n or None, p)]."""
    lines = []
    for method, n, p in cases:
        values = " ".join("NA" if np.isnan(x) else float(x).hex() for x in p)
        lines.append(f"{R_METHODS[method]}\t{'NA' if n is None else n}\t{values}")
    return lines


@pytest.fixture(scope="module")
def r_cases(tmp_path_factory):
    rscript = shutil.which("Rscript")
    if rscript is None:
        pytest.skip("Rscript is not installed")
    cases = [(method, None, p) for p in p_value_sets() for method in R_METHODS]
    # n larger than the P-values present, as for a screen reported in part.
    cases += [(method, 500, p) for p in p_value_sets()[3:6] for method in R_METHODS]
    path = tmp_path_factory.mktemp("adjust") / "sets.txt"
    path.write_text("\n".join(r_adjusted(cases)) + "\n")
    completed = subprocess.run([rscript, "-e", R_ADJUST, str(path)], capture_output=True,
                               text=True, check=True, timeout=300)
    answers = [np.array([np.nan if x == "NA" else float.fromhex(x) for x in line.split()])
               for line in completed.stdout.splitlines()]
    assert len(answers) == len(cases)
    return cases, answers


def test_equal_to_r_bit_for_bit(r_cases):
    cases, answers = r_cases
    differing = []
    for (method, n, p), theirs in zip(cases, answers):
        ours = adjust_p_values(p, method, n=n)
        if not same_bits(ours, theirs):
            i = np.flatnonzero((ours != theirs) & ~(np.isnan(ours) & np.isnan(theirs)))[0]
            differing.append(f"{method}, n={n}, {p.size} values: first p[{i}] = {p[i]!r}: "
                             f"{ours[i]!r} here, {theirs[i]!r} in R")
    assert not differing, "\n".join(differing)


@pytest.mark.parametrize("method, p, expected", [
    ("bonferroni", [0.01, 0.02, 0.4], [0.03, 0.06, 1.0]),
    ("holm", [0.01, 0.04, 0.03], [0.03, 0.06, 0.06]),
    ("hochberg", [0.01, 0.04, 0.03], [0.03, 0.04, 0.04]),
    ("hommel", [0.01, 0.04, 0.03], [0.03, 0.04, 0.04]),
    ("bh", [0.01, 0.04, 0.03, 0.5], [0.04, 0.16 / 3, 0.16 / 3, 0.5]),
    ("by", [0.01, 0.02], [0.03, 0.03]),  # the harmonic sum 1 + 1/2 = 1.5
    ("none", [0.01, 0.02], [0.01, 0.02]),
])
def test_by_hand(method, p, expected):
    assert adjust_p_values(p, method) == pytest.approx(expected, rel=1e-15)


def test_missing_values_stay_and_are_not_counted():
    got = adjust_p_values([0.01, np.nan, 0.02, None], "bonferroni")
    assert same_bits(got, [0.02, np.nan, 0.04, np.nan])
    assert same_bits(adjust_p_values([0.01, np.nan, 0.02], "bonferroni", n=4), [0.04, np.nan, 0.08])
    pd = pytest.importorskip("pandas")
    series = pd.Series([0.01, None, 0.03], dtype="Float64", index=["x", "y", "z"], name="p")
    adjusted = adjust_p_values(series, "holm")
    assert adjusted.index.equals(series.index) and adjusted.name == "p"
    assert same_bits(adjusted.to_numpy(), [0.02, np.nan, 0.03])
    # One P-value present, or none: nothing to adjust.
    assert same_bits(adjust_p_values([np.nan, 0.3], "bh"), [np.nan, 0.3])
    assert adjust_p_values(np.zeros(0), "holm").shape == (0,)


def test_shapes_and_aliases():
    p = np.random.default_rng(3).uniform(size=(4, 5))
    assert same_bits(adjust_p_values(p, "BH"), adjust_p_values(p.ravel(), "bh").reshape(4, 5))
    assert same_bits(adjust_p_values(p, "fdr"), adjust_p_values(p, "bh"))
    assert same_bits(adjust_p_values(p, "BY"), adjust_p_values(p, "by"))
    assert same_bits(adjust_p_values(p[0, :2], "hommel"), adjust_p_values(p[0, :2], "hochberg"))
    assert type(adjust_p_values(0.5, "holm")) is np.float64
    assert set(ADJUST_METHODS) == set(R_METHODS)


@pytest.mark.parametrize("p, method, options, error, message", [
    ([0.1, 1.5], "bh", {}, ValueError, r"^p\[1\] = 1.5: P-values must lie in \[0, 1\]"),
    ([-0.0, -1e-300], "bh", {}, ValueError, r"^p\[1\] = -1e-300: P-values must lie"),
    ([[0.1], [np.inf]], "holm", {}, ValueError, r"^p\[1, 0\] = inf"),
    ([0.1], "BHY", {}, ValueError, r"^method must be one of 'bonferroni', .*'fdr'"),
    ([0.1], None, {}, ValueError, r"^method must be one of"),
    ([0.1, 0.2, np.nan], "holm", {"n": 1}, ValueError, r"^n = 1 is less than the 2 P-values"),
    ([0.1], "holm", {"n": 2.5}, TypeError, r"^n must be an integer"),
    ([0.1], "by", {"n": 2**53 + 1}, ValueError, r"^n = \d+ is more than 2\*\*53 tests"),
    (["0.1"], "holm", {}, TypeError, r"^p must hold P-values, not values of type <U3"),
])
def test_bad_arguments(p, method, options, error, message):
    with pytest.raises(error, match=message):
        adjust_p_values(p, method, **options)
