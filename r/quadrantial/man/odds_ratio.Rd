\name{odds_ratio}
\alias{odds_ratio}
\alias{conditional_odds_ratio}
\title{Sample and Conditional Odds Ratios of Many 2 x 2 Tables}
\description{
  The sample odds ratio ad / bc and the conditional maximum-likelihood
  estimate of the odds ratio (the estimate of \code{\link{fisher_test}}) for
  the tables \code{(a[i], b[i]; c[i], d[i])}.
}
\usage{
odds_ratio(a, b, c, d, threads = NULL)
conditional_odds_ratio(a, b, c, d, threads = NULL)
}
\arguments{
  \item{a, b, c, d}{numeric vectors of counts, recycled as in
    \code{\link{p_value}}.}
  \item{threads}{the number of threads, as in \code{\link{p_value}}.}
}
\details{
  \code{odds_ratio} is within a relative 2^-52 of the exact quotient:
  \code{Inf} when only bc is 0, \code{NaN} when both ad and bc are.

  \code{conditional_odds_ratio} is the psi for which \code{a} is the mean of
  the noncentral hypergeometric distribution with these margins, within a
  relative 1e-10 of the exact root: 0 when \code{a} is the smallest possible
  first cell, \code{Inf} when it is the largest, \code{NaN} when a row or
  column total is 0.
}
\value{
  A numeric vector as long as the recycled counts, named as in
  \code{\link{p_value}}; \code{NA} where a count is \code{NA}.
}
\examples{
odds_ratio(3, 1, 1, 3)
conditional_odds_ratio(3, 1, 1, 3)
odds_ratio(c(1, 0), 0, 1, 1)
conditional_odds_ratio(c(100, 0, 0), c(1, 5, 0), c(1, 5, 3), c(100, 0, 4))
}
