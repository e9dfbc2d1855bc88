\name{fisher_test}
\alias{fisher_test}
\title{Fisher's Exact Test on a 2 x 2 Table, Computed Exactly}
\description{
  The 2 x 2 cases of \code{\link[stats]{fisher.test}}: the same arguments and
  the same \code{"htest"} object, with every number computed from exact prime
  factorisations. Two-sided P-values decide ties between tables exactly, and
  the estimate and the interval are roots found to a relative 1e-10.
}
\usage{
fisher_test(x, y = NULL, alternative = "two.sided", conf.int = TRUE,
            conf.level = 0.95, or = 1)
}
\arguments{
  \item{x}{a 2 x 2 matrix, table or data frame of non-negative counts, or a
    factor (or vector taken as one).}
  \item{y}{a factor of the same length when \code{x} is a factor; ignored
    when \code{x} is a matrix. Pairs with a missing value are dropped.}
  \item{alternative}{the alternative hypothesis: \code{"two.sided"},
    \code{"less"} or \code{"greater"} (may be abbreviated).}
  \item{conf.int}{whether to compute the confidence interval.}
  \item{conf.level}{the confidence level of the interval, in (0, 1).}
  \item{or}{the hypothesised odds ratio that the P-value tests against, a
    single positive finite number. The estimate and the interval do not
    depend on it.}
}
\details{
  The first cell \code{x[1, 1]} is the test statistic, as in
  \code{fisher.test}: with all margins fixed it follows the hypergeometric
  distribution, and the odds ratio is
  \code{x[1, 1] * x[2, 2] / (x[1, 2] * x[2, 1])}.

  Under \code{or} = psi the first cell t follows the noncentral
  hypergeometric distribution, P(t) proportional to
  \code{choose(a + b, t) * choose(c + d, a + c - t) * psi^t} (the central one
  at 1, the default), as in \code{fisher.test}.

  The two-sided P-value is the total probability of the tables whose exact
  probability does not exceed the observed one's. \code{fisher.test} compares
  with a relative tolerance of 1e-7 instead, and so counts a table that is
  more probable by less than that as no more probable.

  The estimate is the conditional maximum-likelihood estimate of the odds
  ratio: 0 or \code{Inf} when \code{x[1, 1]} is the smallest or largest
  possible first cell, and \code{NaN} when a row or column total is 0 (where
  the data say nothing about it; \code{fisher.test} reports 0). The interval
  is the exact conditional one, defined as in \code{fisher.test}.

  Every P-value lies within a relative 1e-14 of its exact value; one below
  the range of a double is 0 here, and \code{\link{log10_p_value}} gives its
  logarithm. Larger tables are left to \code{\link[stats]{fisher.test}}.
}
\value{
  A list of class \code{"htest"} with the elements \code{p.value},
  \code{conf.int} (with the attribute \code{conf.level}; \code{NULL} when
  \code{conf.int = FALSE}), \code{estimate} and \code{null.value} (both named
  \code{"odds ratio"}), \code{alternative}, \code{method} (\code{"Fisher's
  Exact Test for Count Data"}) and \code{data.name}.
}
\seealso{
  \code{\link{p_value}} and the other vectorised functions for many tables;
  \code{\link[stats]{fisher.test}} for larger tables.
}
\examples{
TeaTasting <- matrix(c(3, 1, 1, 3), nrow = 2,
                     dimnames = list(Guess = c("Milk", "Tea"),
                                     Truth = c("Milk", "Tea")))
fisher_test(TeaTasting, alternative = "greater")

Convictions <- matrix(c(2, 10, 15, 3), nrow = 2,
                      dimnames = list(c("Dizygotic", "Monozygotic"),
                                      c("Convicted", "Not convicted")))
fisher_test(Convictions, alternative = "less")
fisher_test(Convictions, conf.int = FALSE)
fisher_test(Convictions, conf.level = 0.99)$conf.int

## Against a hypothesised odds ratio other than 1
fisher_test(TeaTasting, alternative = "greater", or = 2)

## Two factors
guess <- factor(c("Milk", "Milk", "Milk", "Tea", "Milk", "Tea", "Tea", "Tea"))
truth <- factor(rep(c("Milk", "Tea"), each = 4))
fisher_test(guess, truth)

## A near-tie: fisher.test counts the table with first cell 24, more
## probable than the observed one by 7.7e-8 relative, as no more probable.
near_tie <- matrix(c(18, 81, 51, 174), nrow = 2)
fisher_test(near_tie)$p.value
stats::fisher.test(near_tie)$p.value
}
\keyword{htest}
