"""SciPy's fisher_exact over a file of tables, one per line as "a b c d": the
loop a user writes today. Writes each line with its point probability and the
lower, upper and two-tailed P-values, as quadrantial-batch does by default.
    batch_peers.py INPUT OUTPUT
"""
import sys

from scipy.stats import fisher_exact, hypergeom


def main():
    with open(sys.argv[1]) as source, open(sys.argv[2], "w") as sink:
        for line in source:
            a, b, c, d = map(int, line.split())
            table = [[a, b], [c, d]]
            point = hypergeom.pmf(a, a + b + c + d, a + b, a + c)
            lower = fisher_exact(table, alternative="less")[1]
            upper = fisher_exact(table, alternative="greater")[1]
            two_tail = fisher_exact(table)[1]
            sink.write("%s\t%.6g\t%.6g\t%.6g\t%.6g\n" % (line.rstrip("\n"), point, lower, upper,
                                                        two_tail))


if __name__ == "__main__":
    main()
