\name{confidence_interval}
\alias{confidence_interval}
\title{Exact Conditional Confidence Intervals of the Odds Ratio}
\description{
  The exact conditional confidence interval of the odds ratio, as
  \code{\link[stats]{fisher.test}} defines it, for the tables
  \code{(a[i], b[i]; c[i], d[i])}.
}
\usage{
confidence_interval(a, b, c, d, conf.level = 0.95,
                    alternative = c("two.sided", "less", "greater"),
                    threads = NULL)
}
\arguments{
  \item{a, b, c, d}{numeric vectors of counts, recycled as in
    \code{\link{p_value}}.}
  \item{conf.level}{the confidence level, in (0, 1).}
  \item{alternative}{\code{"two.sided"}: each limit at (1 - conf.level) / 2;
    \code{"less"}: 0 to the upper limit at 1 - conf.level;
    \code{"greater"}: the lower limit at 1 - conf.level to \code{Inf}.}
  \item{threads}{the number of threads, as in \code{\link{p_value}}.}
}
\details{
  The lower limit solves P_psi(t >= a) = alpha and the upper one
  P_psi(t <= a) = alpha under the noncentral hypergeometric distribution;
  each is within a relative 1e-10 of the exact root. The lower limit is 0
  when \code{a} is the smallest possible first cell, the upper \code{Inf}
  when it is the largest; a row or column total of 0 gives [0, \code{Inf}].
}
\value{
  A matrix with the columns \code{lower} and \code{upper}, a row for each
  table (named as in \code{\link{p_value}}), and the attribute
  \code{conf.level}.
}
\examples{
confidence_interval(3, 1, 1, 3)
confidence_interval(c(tea = 3, large = 100), c(1, 1), c(1, 1), c(3, 100),
                    conf.level = 0.99)
confidence_interval(3, 1, 1, 3, alternative = "greater")
}
