# The R package beside R's own tools on the same random tables (grand totals
# uniform in 1 ... --max-total, each cut into four cells at three uniform
# points): a fisher.test loop (timed on a sample and scaled to a rate), R's
# vectorised phyper (one-sided) and the package's vectorised functions, each
# on one thread unless said otherwise. Every figure is the median of
# --repeat runs taken in turn, so that the ratios come from one run.
#
#   Rscript bench/r_compare.R [--tables 1000000] [--loop-sample 2000]
#                             [--max-total 1000] [--repeat 3] [--lib DIR]
#
# --lib names the library that the package was installed into (R CMD INSTALL
# -l DIR r/quadrantial); without it the package is taken from .libPaths().

option <- function(name, default) {
  args <- commandArgs(trailingOnly = TRUE)
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[[at + 1L]]
}
tables <- as.integer(option("tables", "1000000"))
loop_sample <- as.integer(option("loop-sample", "2000"))
max_total <- as.integer(option("max-total", "1000"))
repeats <- as.integer(option("repeat", "3"))
library(quadrantial, lib.loc = option("lib", NULL))
options(width = 150)

random_tables <- function(count, max_total, seed) {
  set.seed(seed)
  n <- sample.int(max_total, count, replace = TRUE)
  u <- matrix(stats::runif(3 * count), ncol = 3)
  first <- pmin(u[, 1], u[, 2], u[, 3])
  last <- pmax(u[, 1], u[, 2], u[, 3])
  cut <- function(v) floor(v * (n + 1))
  cuts <- cbind(cut(first), cut(rowSums(u) - first - last), cut(last))
  data.frame(a = cuts[, 1], b = cuts[, 2] - cuts[, 1], c = cuts[, 3] - cuts[, 2],
             d = n - cuts[, 3])
}

seconds <- function(expr) {
  gc(FALSE)
  unname(system.time(expr, gcFirst = FALSE)[["elapsed"]])
}

x <- random_tables(tables, max_total, 20)
sample_rows <- x[seq_len(min(loop_sample, tables)), ]
# The loops index plain vectors, so that they time the test and not the data
# frame.
loop_a <- sample_rows$a
loop_b <- sample_rows$b
loop_c <- sample_rows$c
loop_d <- sample_rows$d
loop_table <- function(i) matrix(c(loop_a[i], loop_c[i], loop_b[i], loop_d[i]), 2)
cores <- parallel::detectCores()

contenders <- list(
  "fisher.test loop, p-value, estimate and interval" = list(per = nrow(sample_rows), run = function() {
    for (i in seq_len(nrow(sample_rows))) stats::fisher.test(loop_table(i))
  }),
  "fisher.test loop, conf.int = FALSE (p-value, estimate)" = list(per = nrow(sample_rows), run = function() {
    for (i in seq_len(nrow(sample_rows))) stats::fisher.test(loop_table(i), conf.int = FALSE)
  }),
  "fisher_test loop (the htest of this package)" = list(per = nrow(sample_rows), run = function() {
    for (i in seq_len(nrow(sample_rows))) fisher_test(loop_table(i))
  }),
  "phyper, lower tail (vectorised)" = list(per = tables, run = function() {
    stats::phyper(x$a, x$a + x$b, x$c + x$d, x$a + x$c)
  }),
  "p_value, less" = list(per = tables, run = function() {
    p_value(x$a, x$b, x$c, x$d, alternative = "less", threads = 1)
  }),
  "p_value, two.sided" = list(per = tables, run = function() {
    p_value(x$a, x$b, x$c, x$d, threads = 1)
  }),
  "fisher_frame: p-values, estimate and interval" = list(per = tables, run = function() {
    fisher_frame(x$a, x$b, x$c, x$d, threads = 1)
  }),
  "p_value, two.sided, every core" = list(per = tables, run = function() {
    p_value(x$a, x$b, x$c, x$d, threads = cores)
  })
)

timings <- matrix(NA_real_, repeats, length(contenders))
for (r in seq_len(repeats)) {
  for (k in seq_along(contenders)) timings[r, k] <- seconds(contenders[[k]]$run())
}
rates <- vapply(seq_along(contenders), function(k) {
  contenders[[k]]$per / stats::median(timings[, k])
}, 0)
names(rates) <- names(contenders)

cat(sprintf("%d random tables, grand totals 1 ... %d (fisher.test loops on %d of them),",
            tables, max_total, nrow(sample_rows)),
    sprintf("median of %d runs; %d cores, %s\n\n", repeats, cores, R.version.string))
loop_rate <- rates[["fisher.test loop, p-value, estimate and interval"]]
phyper_rate <- rates[["phyper, lower tail (vectorised)"]]
report <- data.frame(`tables per second` = signif(rates, 4),
                     `x fisher.test loop` = signif(rates / loop_rate, 4),
                     `x phyper` = signif(rates / phyper_rate, 4), check.names = FALSE)
print(report)
