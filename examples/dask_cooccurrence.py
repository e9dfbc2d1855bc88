#!/usr/bin/env python3
"""A co-occurrence screen on a Dask cluster: which pairs of features of a
binary samples-by-features matrix occur together more (or less) often than
chance, by Fisher's exact test on one 2x2 table per pair.

For features i and j over n samples, with s_i samples having feature i and
k_ij having both:

                    j present        j absent
    i present   a = k_ij         b = s_i - k_ij
    i absent    c = s_j - k_ij   d = n - s_i - s_j + k_ij

The co-occurrence counts k come from one matrix product X^T X, the tables
are formed chunk by chunk, and quadrantial.dask evaluates them block by
block on the cluster's workers. The same code runs on a cluster of many
machines: replace the LocalCluster by the address of its scheduler.

    examples/dask_cooccurrence.py [--samples N] [--features F] [--workers W]
"""

import argparse
import time

import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import quadrantial
import quadrantial.dask as qd


def random_features(samples, features, planted, seed):
    """A random binary matrix with a few planted pairs of features that
    mostly occur together (or mostly apart)."""
    rng = np.random.default_rng(seed)
    rates = rng.uniform(0.02, 0.3, size=features)
    x = rng.random((samples, features)) < rates
    for i, j, together in planted:
        flips = rng.random(samples) < 0.9
        x[flips, j] = x[flips, i] if together else ~x[flips, i]
    return x


def pair_tables(x):
    """The four counts of every pair of features, as (features, features) Dask arrays."""
    n = x.shape[0]
    # A floating-point product runs on BLAS and is exact for counts below 2**53.
    ones = x.astype(np.float64)
    both = (ones.T @ ones).astype(np.int64)  # k_ij
    present = x.sum(axis=0, dtype=np.int64)  # s_i
    a = both
    b = present[:, None] - both
    c = present[None, :] - both
    d = n - present[:, None] - present[None, :] + both
    return a, b, c, d


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=5000)
    parser.add_argument("--features", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--chunk", type=int, default=250, help="features per block")
    parser.add_argument("--top", type=int, default=8, help="pairs to list")
    args = parser.parse_args()

    planted = [(i, j, together) for i, j, together in
               [(3, 17, True), (40, 41, False), (100, 250, True)] if j < args.features]
    x_local = random_features(args.samples, args.features, planted, seed=1)
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        x = da.from_array(x_local, chunks=(args.samples, args.chunk))
        a, b, c, d = pair_tables(x)
        log10_p = qd.log10_p_value(a, b, c, d)
        odds = qd.odds_ratio(a, b, c, d)
        pairs = args.features * (args.features - 1) // 2
        start = time.perf_counter()
        log10_p, odds = client.compute([log10_p, odds], sync=True)
        elapsed = time.perf_counter() - start

    upper = np.triu_indices(args.features, k=1)
    order = np.argsort(log10_p[upper])[: args.top]
    print(f"{pairs} pairs of {args.features} features over {args.samples} samples "
          f"in {elapsed:.2f} s on {args.workers} workers")
    print(f"{'feature i':>9} {'feature j':>9} {'log10 P':>12} {'odds ratio':>11}")
    for k in order:
        i, j = upper[0][k], upper[1][k]
        print(f"{i:9d} {j:9d} {log10_p[i, j]:12.2f} {odds[i, j]:11.3g}")

    # The cluster's answer is the in-memory one, bit for bit.
    i, j = upper[0][order[0]], upper[1][order[0]]
    column_i, column_j = x_local[:, i], x_local[:, j]
    table = [[int(np.sum(column_i & column_j)), int(np.sum(column_i & ~column_j))],
             [int(np.sum(~column_i & column_j)), int(np.sum(~column_i & ~column_j))]]
    assert quadrantial.log10_p_value(table) == log10_p[i, j]


if __name__ == "__main__":
    main()
