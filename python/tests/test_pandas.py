"""quadrantial.pandas.fisher_columns: the functions' values for the rows of
a DataFrame, with its index, adjusted P-values and missing counts."""

from __future__ import annotations

import csv
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import quadrantial
from conftest import same_bits

pd = pytest.importorskip("pandas")
import quadrantial.pandas as qp  # noqa: E402  (needs pandas)


@pytest.fixture(scope="module")
def screen():
    rng = np.random.default_rng(29)
    size = 50
    frame = pd.DataFrame({
        "cases_alt": pd.array(rng.integers(0, 40, size=size), dtype="Int64"),
        "controls_alt": rng.integers(0, 40, size=size),
        "cases_ref": rng.integers(100, 900, size=size).astype(float),
        "controls_ref": rng.integers(100, 900, size=size),
        "gene": [f"G{i}" for i in range(size)],
    }, index=pd.Index(rng.permutation(size) * 10, name="site"))
    frame.loc[frame.index[[3, 30]], "cases_alt"] = pd.NA
    frame.loc[frame.index[9], "cases_ref"] = np.nan
    return frame


CELLS = {"a": "cases_alt", "b": "controls_alt", "c": "cases_ref", "d": "controls_ref"}
MISSING_ROWS = [3, 9, 30]


def counts(frame):
    return [frame[CELLS[cell]] for cell in "abcd"]


@pytest.mark.parametrize("alternative", ["two-sided", "less", "greater"])
def test_columns_equal_the_functions(screen, alternative):
    got = qp.fisher_columns(screen, **CELLS, quantities=qp.QUANTITIES, alternative=alternative,
                            confidence_level=0.9)
    assert got.index.equals(screen.index) and list(got.columns) == list(qp.QUANTITIES)
    tail = {"alternative": alternative}
    expected = {
        "p_value": quadrantial.p_value(*counts(screen), **tail),
        "mid_p_value": quadrantial.mid_p_value(*counts(screen), **tail),
        "point_probability": quadrantial.point_probability(*counts(screen)),
        "classic_p_value": quadrantial.p_value(*counts(screen), classic=True, **tail),
        "log10_p_value": quadrantial.log10_p_value(*counts(screen), **tail),
        "log10_mid_p_value": quadrantial.log10_mid_p_value(*counts(screen), **tail),
        "log10_point_probability": quadrantial.log10_point_probability(*counts(screen)),
        "odds_ratio": quadrantial.odds_ratio(*counts(screen)),
        "conditional_odds_ratio": quadrantial.conditional_odds_ratio(*counts(screen)),
    }
    low, high = quadrantial.confidence_interval(*counts(screen), confidence_level=0.9, **tail)
    expected.update(ci_low=low, ci_high=high)
    for name, values in expected.items():
        assert same_bits(got[name].to_numpy(), values.to_numpy()), name
    assert got.iloc[MISSING_ROWS].isna().all(axis=None)


def test_default_columns_and_adjusted_p_values(screen):
    got = qp.fisher_columns(screen, **CELLS, adjust=["bh", "holm"])
    assert list(got.columns) == ["p_value", "conditional_odds_ratio", "ci_low", "ci_high",
                                 "p_value_bh", "p_value_holm"]
    p = quadrantial.p_value(*counts(screen))
    for method in ("bh", "holm"):
        assert same_bits(got[f"p_value_{method}"].to_numpy(),
                         quadrantial.adjust_p_values(p, method).to_numpy())
    only = qp.fisher_columns(screen, **CELLS, quantities=[], adjust="by", alternative="less")
    assert list(only.columns) == ["p_value_by"] and only.index.equals(screen.index)
    expected = quadrantial.adjust_p_values(quadrantial.p_value(*counts(screen), alternative="less"),
                                           "by")
    assert same_bits(only["p_value_by"].to_numpy(), expected.to_numpy())


def test_omit_leaves_rows_out(screen):
    got = qp.fisher_columns(screen, **CELLS, quantities="odds_ratio", adjust="bonferroni",
                            nan_policy="omit")
    kept = screen.drop(index=screen.index[MISSING_ROWS])
    assert got.index.equals(kept.index)
    assert same_bits(got["odds_ratio"].to_numpy(),
                     quadrantial.odds_ratio(*counts(kept)).to_numpy())
    # Counted over the rows left, as with the missing ones present and not counted.
    both = qp.fisher_columns(screen, **CELLS, quantities=[], adjust="bonferroni")
    assert same_bits(got["p_value_bonferroni"].to_numpy(),
                     both["p_value_bonferroni"].dropna().to_numpy())


def test_default_column_names_and_other_labels():
    frame = pd.DataFrame({"a": [3, 1], "b": [1, 3], "c": [1, 3], "d": [3, 1]})
    assert same_bits(qp.fisher_columns(frame, quantities="p_value")["p_value"].to_numpy(),
                     quadrantial.p_value([3, 1], [1, 3], [1, 3], [3, 1]))
    numbered = pd.DataFrame(frame.to_numpy())
    assert same_bits(qp.fisher_columns(numbered, 0, 1, 2, 3).to_numpy(),
                     qp.fisher_columns(frame).to_numpy())
    assert qp.fisher_columns(frame.iloc[:0]).shape == (0, 4)


@pytest.mark.parametrize("options, error, message", [
    ({"c": "cases"}, KeyError, r"the DataFrame has no column 'cases' \(given for c\)"),
    ({"quantities": ["p_value", "q_value"]}, ValueError, r"unknown quantity 'q_value'"),
    ({"quantities": []}, ValueError, r"no quantities asked for"),
    ({"adjust": "sidak"}, ValueError, r"method must be one of"),
    ({"alternative": "two_sided"}, ValueError, r"alternative must be"),
    ({"confidence_level": 1}, ValueError, r"confidence_level must lie strictly between 0 and 1"),
    ({"nan_policy": "raise"}, ValueError, r"^a\[3\] is missing"),
])
def test_errors(screen, options, error, message):
    with pytest.raises(error, match=message):
        qp.fisher_columns(screen, **{**CELLS, **options})
    twice = pd.concat([screen, screen["cases_ref"]], axis=1)
    with pytest.raises(ValueError, match="more than one column 'cases_ref' \\(given for c\\)"):
        qp.fisher_columns(twice, **CELLS)


EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "pandas_screen.py"


def run_example(*arguments):
    if not EXAMPLE.exists():
        pytest.skip("the examples are not beside the tests")
    completed = subprocess.run([sys.executable, str(EXAMPLE), *arguments], capture_output=True,
                               text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr
    return completed.stdout.splitlines()


def test_screen_example_finds_the_planted_variants():
    lines = run_example("--variants", "600", "--top", "4")
    assert lines[0].startswith("600 variants, 4 with a missing count;")
    assert sorted(line.split()[0] for line in lines[3:]) == ["rs1000", "rs1001", "rs1002", "rs1003"]


def test_screen_example_reads_a_quoted_csv_file(tmp_path):
    path = tmp_path / "screen.csv"
    with path.open("w", newline="") as file:
        writer = csv.writer(file, quoting=csv.QUOTE_ALL)
        writer.writerow(["variant", "case_alt", "control_alt", "case_ref", "control_ref"])
        writer.writerows([["rs1, APOE", 8, 2, 1, 5], ["rs2", "", 2, 1, 5], ["rs3", 1, 1, 1, 1]])
    lines = run_example(str(path), "--top", "3")
    assert lines[0] == "3 variants, 1 with a missing count; 0 with an adjusted P-value below 0.05"
    first = lines[3].split()
    assert first[:2] == ["rs1,", "APOE"]
    assert float(first[6]) == pytest.approx(quadrantial.p_value(8, 2, 1, 5), rel=1e-2)
    assert lines[5].split()[0] == "rs2" and "<NA>" in lines[5]
