#!/usr/bin/env python3
"""A variant screen in pandas: one 2x2 table per variant from a CSV file of
allele counts in cases and controls, some of them missing, tested with
Fisher's exact test and ranked by Benjamini-Hochberg adjusted P-values.

                  cases          controls
    alternative   a = case_alt   b = control_alt
    reference     c = case_ref   d = control_ref

Without a file the example writes a seeded one with a few planted
associations and a few rows without a count (as a pipeline leaves them).
Rows with a missing count get NaN and are not counted in the adjustment.

    examples/pandas_screen.py [FILE.csv] [--variants N] [--top K]
"""

import argparse
import io

import numpy as np
import pandas as pd

import quadrantial.pandas as qp

COUNTS = ["case_alt", "control_alt", "case_ref", "control_ref"]


def seeded_screen(variants, seed=20261225):
    """A CSV text of variants whose alternative allele is as frequent in
    cases as in controls, but for the first five; a count is missing here
    and there."""
    rng = np.random.default_rng(seed)
    frequency = rng.uniform(0.01, 0.4, size=variants)
    risk = np.ones(variants)
    risk[:5] = [1.6, 1.4, 0.6, 1.3, 1.25]  # the planted associations
    cases = rng.binomial(2 * 1500, np.minimum(frequency * risk, 0.95))
    controls = rng.binomial(2 * 1500, frequency)
    frame = pd.DataFrame({
        "variant": [f"rs{1000 + i}" for i in range(variants)],
        "case_alt": cases, "control_alt": controls,
        "case_ref": 3000 - cases, "control_ref": 3000 - controls,
    })
    for column, row in zip(COUNTS, rng.choice(variants, size=4, replace=False)):
        frame.loc[row, column] = None
    return frame.sample(frac=1, random_state=7).to_csv(index=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", nargs="?", help="CSV with the columns variant, " + ", ".join(COUNTS))
    parser.add_argument("--variants", type=int, default=2000)
    parser.add_argument("--top", type=int, default=8)
    options = parser.parse_args()

    source = options.file or io.StringIO(seeded_screen(options.variants))
    # Nullable integers keep the counts exact with the missing ones among them.
    screen = pd.read_csv(source, index_col="variant", dtype={c: "Int64" for c in COUNTS})
    results = qp.fisher_columns(
        screen, a="case_alt", b="control_alt", c="case_ref", d="control_ref",
        quantities=["p_value", "log10_p_value", "conditional_odds_ratio", "ci_low", "ci_high"],
        adjust="bh")
    table = screen.join(results).sort_values("p_value_bh")
    missing = results["p_value"].isna().sum()
    print(f"{len(screen)} variants, {missing} with a missing count; "
          f"{(table['p_value_bh'] < 0.05).sum()} with an adjusted P-value below 0.05")
    with pd.option_context("display.width", 120, "display.float_format", "{:.3g}".format):
        print(table.head(options.top).to_string())


if __name__ == "__main__":
    main()
