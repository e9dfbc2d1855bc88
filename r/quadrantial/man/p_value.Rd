\name{p_value}
\alias{p_value}
\alias{mid_p_value}
\alias{point_probability}
\alias{log10_p_value}
\alias{log10_mid_p_value}
\alias{log10_point_probability}
\title{P-Values of Fisher's Exact Test for Many 2 x 2 Tables}
\description{
  P-values, mid-P values and point probabilities of Fisher's exact test for
  the tables \code{(a[i], b[i]; c[i], d[i])}, and their decimal logarithms,
  which stay exact far below the range of a double.
}
\usage{
p_value(a, b, c, d, alternative = c("two.sided", "less", "greater"),
        or = 1, threads = NULL)
mid_p_value(a, b, c, d, alternative = c("two.sided", "less", "greater"),
            or = 1, threads = NULL)
point_probability(a, b, c, d, or = 1, threads = NULL)
log10_p_value(a, b, c, d, alternative = c("two.sided", "less", "greater"),
              or = 1, threads = NULL)
log10_mid_p_value(a, b, c, d, alternative = c("two.sided", "less", "greater"),
                  or = 1, threads = NULL)
log10_point_probability(a, b, c, d, or = 1, threads = NULL)
}
\arguments{
  \item{a, b, c, d}{numeric vectors of counts: whole numbers from 0 to
    2^31 - 1, or \code{NA}. The table is
    \tabular{lll}{
               \tab group A \tab group B \cr
      live     \tab a       \tab b       \cr
      dead     \tab c       \tab d
    }
    which is \code{matrix(c(a, c, b, d), 2)} for
    \code{\link{fisher_test}}. The vectors are recycled to the longest, as in
    R's arithmetic; a vector of length 0 gives a result of length 0.}
  \item{alternative}{\code{"two.sided"} (the tables no more probable than
    the observed one), \code{"less"} (\code{t <= a}) or \code{"greater"}
    (\code{t >= a}).}
  \item{or}{the hypothesised odds ratio psi that the values are computed
    under, a single positive finite number (1: independence).}
  \item{threads}{the number of threads; \code{NULL} takes
    \code{getOption("quadrantial.threads")}, and without it (or at 0) one
    thread for short vectors and up to every core for long ones.}
}
\details{
  With the margins fixed, the first cell t of a table follows the
  hypergeometric distribution; its observed value is \code{a}. Under
  \code{or} = psi it follows the noncentral one, P(t) proportional to
  \code{choose(a + b, t) * choose(c + d, a + c - t) * psi^t}, as in
  \code{\link[stats]{fisher.test}}; ties between tables equally probable
  under psi are decided exactly there too. The point
  probability is P(t = a). The two-sided P-value is the total probability of
  the tables whose exact probability does not exceed the observed one's,
  ties decided exactly. Mid-P values count the observed table (two-sided:
  every table exactly as probable as the observed one) at half weight.

  Every value lies within a relative 1e-14 of the exact one, under any
  \code{or}. A probability
  below the range of a double is 0 from \code{p_value} and the like; the
  \code{log10_} forms give its decimal logarithm.

  The computation runs on several threads for long vectors; R's interrupt
  (Ctrl-C) is checked between blocks of tables.
}
\value{
  A numeric vector as long as the recycled counts, with the names of the
  first count vector of that length; \code{NA} where a count is \code{NA}.
  Invalid counts (negative, not whole, above 2^31 - 1) are an error that
  names the argument and the position.
}
\seealso{
  \code{\link{fisher_test}} for one table in the form of
  \code{fisher.test}; \code{\link{fisher_frame}} for several quantities at
  once.
}
\examples{
p_value(3, 1, 1, 3)
p_value(3, 1, 1, 3, alternative = "greater")
mid_p_value(3, 1, 1, 3, alternative = "greater")
point_probability(3, 1, 1, 3)

## Under a hypothesised odds ratio of 2
p_value(3, 1, 1, 3, alternative = "greater", or = 2)

## Names and recycling
p_value(c(first = 3, second = 10), 1, 1, c(3, 40))

## Far below the range of a double
p_value(0, 1000, 1000, 0)
log10_p_value(0, 1000, 1000, 0)

## A screen of many tables, adjusted for multiple testing
set.seed(1)
a <- rbinom(1000, 60, 0.1)
b <- 60 - a
c <- rbinom(1000, 900, 0.08)
d <- 900 - c
p <- p_value(a, b, c, d)
sum(p.adjust(p, method = "BH") < 0.05)
}
\keyword{htest}
