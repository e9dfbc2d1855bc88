# R's time per table for one quantity over a file of tables ("a b c d" per
# line), in one of two forms: a loop of fisher.test calls, or vectorised
# dhyper/phyper over the whole set (one-sided and point only: R has no
# vectorised two-tailed value). Prints seconds per table, or "-".
#   Rscript peers.R fisher|phyper one_sided|two_sided|four FILE
args <- commandArgs(trailingOnly = TRUE)
tool <- args[1]
quantity <- args[2]
t <- read.table(args[3], col.names = c("a", "b", "c", "d"))
r1 <- t$a + t$b
r2 <- t$c + t$d
c1 <- t$a + t$c
tables <- lapply(seq_len(nrow(t)), function(k) matrix(c(t$a[k], t$c[k], t$b[k], t$d[k]), nrow = 2))
fisher_one <- function(m, alternative) fisher.test(m, alternative = alternative)$p.value
run <- NULL
if (tool == "fisher") {
  run <- switch(quantity,
    one_sided = function() sapply(tables, fisher_one, "less"),
    two_sided = function() sapply(tables, fisher_one, "two.sided"),
    four = function() {
      point <- dhyper(t$a, r1, r2, c1)
      lower <- sapply(tables, fisher_one, "less")
      upper <- sapply(tables, fisher_one, "greater")
      two <- sapply(tables, fisher_one, "two.sided")
      list(point, lower, upper, two)
    })
} else if (tool == "phyper" && quantity == "one_sided") {
  run <- function() phyper(t$a, r1, r2, c1)
}
if (is.null(run)) {
  cat("-\n")
} else {
  n <- 1
  repeat {
    s <- system.time(for (k in 1:n) run())[["elapsed"]]
    if (s > 0.3) break
    n <- n * 4
  }
  cat(sprintf("%.6g\n", s / n / nrow(t)))
}
