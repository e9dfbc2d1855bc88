\name{fisher_frame}
\alias{fisher_frame}
\title{Fisher's Exact Test for Many 2 x 2 Tables, as a Data Frame}
\description{
  The counts, P-values, odds ratios and interval of the tables
  \code{(a[i], b[i]; c[i], d[i])} in one data frame, from one pass of the
  engine over the tables.
}
\usage{
fisher_frame(a, b, c, d, alternative = c("two.sided", "less", "greater"),
             conf.level = 0.95, or = 1, threads = NULL)
}
\arguments{
  \item{a, b, c, d}{numeric vectors of counts, recycled as in
    \code{\link{p_value}}.}
  \item{alternative}{the alternative of the P-values and of the interval.}
  \item{conf.level}{the confidence level of the interval, in (0, 1).}
  \item{or}{the hypothesised odds ratio that the P-values test against, a
    single positive finite number, as in \code{\link{p_value}}.}
  \item{threads}{the number of threads, as in \code{\link{p_value}}.}
}
\value{
  A data frame with a row for each table (named after the first count
  vector with unique names, if any) and the columns \code{a}, \code{b},
  \code{c}, \code{d}, \code{p.value}, \code{mid.p.value},
  \code{log10.p.value}, \code{odds.ratio} (the sample odds ratio),
  \code{estimate} (the conditional maximum-likelihood estimate),
  \code{conf.low} and \code{conf.high}.
}
\seealso{
  \code{\link{p_value}}, \code{\link{odds_ratio}},
  \code{\link{confidence_interval}}.
}
\examples{
genes <- data.frame(gene = c("g1", "g2", "g3"),
                    a = c(12, 3, 40), b = c(88, 97, 60),
                    c = c(5, 4, 10), d = c(995, 996, 990))
result <- with(genes, fisher_frame(setNames(a, gene), b, c, d))
result$q.value <- p.adjust(result$p.value, method = "BH")
result
}
