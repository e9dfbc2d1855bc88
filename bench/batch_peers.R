# R's fisher.test over a file of tables, one per line as "a b c d": the loop a
# user writes today, with the same four values per table as quadrantial-batch.
#   Rscript batch_peers.R INPUT OUTPUT
args <- commandArgs(trailingOnly = TRUE)
tables <- read.table(args[1], col.names = c("a", "b", "c", "d"))
out <- file(args[2], "w")
for (i in seq_len(nrow(tables))) {
  t <- tables[i, ]
  m <- matrix(c(t$a, t$c, t$b, t$d), nrow = 2)
  point <- dhyper(t$a, t$a + t$b, t$c + t$d, t$a + t$c)
  lower <- fisher.test(m, alternative = "less")$p.value
  upper <- fisher.test(m, alternative = "greater")$p.value
  two_tail <- fisher.test(m)$p.value
  cat(sprintf("%d %d %d %d\t%.6g\t%.6g\t%.6g\t%.6g\n", t$a, t$b, t$c, t$d, point, lower, upper,
              two_tail), file = out)
}
close(out)
