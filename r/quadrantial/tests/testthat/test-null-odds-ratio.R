# P-values under a hypothesised odds ratio (or) against the exact fractions of
# null_odds_ratio_values.csv (written by exact_values.py beside it).

exact_under <- read.csv(test_path("null_odds_ratio_values.csv"),
                        colClasses = c(quantity = "character"))
tails <- c(lower = "less", upper = "greater", two_tail = "two.sided")

# The value of a P-value kind under or for the tables of rows, by the
# vectorised functions.
value_under <- function(rows, kind, or, log10 = FALSE) {
  a <- rows$a
  b <- rows$b
  c <- rows$c
  d <- rows$d
  if (kind == "point") {
    f <- if (log10) log10_point_probability else point_probability
    return(f(a, b, c, d, or = or))
  }
  mid <- startsWith(kind, "mid_")
  f <- if (mid) {
    if (log10) log10_mid_p_value else mid_p_value
  } else {
    if (log10) log10_p_value else p_value
  }
  f(a, b, c, d, alternative = tails[[sub("^mid_", "", kind)]], or = or)
}

test_that("P-values under or lie within the stated bound of the exact fractions", {
  bound <- 1e-14 + 2 * .Machine$double.eps
  for (or in unique(exact_under$or)) {
    for (kind in unique(exact_under$quantity)) {
      rows <- exact_under[exact_under$or == or & exact_under$quantity == kind, ]
      got <- value_under(rows, kind, or)
      in_range <- rows$value > .Machine$double.xmin
      error <- abs(got[in_range] - rows$value[in_range]) / rows$value[in_range]
      expect_lt(max(error), bound, label = paste(kind, "at or =", or))
      expect_equal(got[!in_range], rep(0, sum(!in_range)), label = paste(kind, "at or =", or))
      logs <- value_under(rows, kind, or, log10 = TRUE)
      # 1e-14 relative in the probability, and the rounding of the logarithm.
      allowed <- 5e-15 + 2 * abs(rows$log10_value) * .Machine$double.eps
      expect_true(all(abs(logs - rows$log10_value) <= allowed),
                  label = paste("log10", kind, "at or =", or))
    }
  }
})

test_that("fisher_test reports the P-value under or, as fisher.test does", {
  for (or in c(2, 0.25, 3)) {
    rows <- exact_under[exact_under$or == or, ]
    for (alternative in tails) {
      kind <- names(tails)[tails == alternative]
      for (table in list(c(3, 1, 1, 3), c(2, 15, 10, 3), c(12, 5, 7, 30), c(0, 1, 1, 1))) {
        x <- matrix(table[c(1, 3, 2, 4)], 2)  # a, b; c, d
        ours <- fisher_test(x, alternative = alternative, or = or)
        theirs <- stats::fisher.test(x, alternative = alternative, or = or)
        row <- rows[rows$a == table[1] & rows$b == table[2] & rows$c == table[3] &
                      rows$d == table[4] & rows$quantity == kind, ]
        expect_equal(ours$p.value, row$value, tolerance = 1e-14)
        expect_equal(ours$p.value, theirs$p.value, tolerance = 1e-9)
        expect_identical(ours$null.value, c("odds ratio" = or))
        expect_identical(ours$null.value, theirs$null.value)
        at_one <- fisher_test(x, alternative = alternative)
        expect_identical(ours[c("estimate", "conf.int")], at_one[c("estimate", "conf.int")])
      }
    }
  }
  expect_output(print(fisher_test(matrix(c(3, 1, 1, 3), 2), or = 2)),
                "true odds ratio is not equal to 2")
})

test_that("or = 1 gives the values of no or at all", {
  a <- c(3, 0, 100, 7, 25000, 2147483647)
  b <- c(1, 600, 1, 0, 25000, 2147483647)
  c <- c(1, 600, 1, 0, 25000, 2147483647)
  d <- c(3, 0, 100, 9, 24999, 2147483647)
  for (f in list(p_value, mid_p_value, log10_p_value, log10_mid_p_value)) {
    for (alternative in tails) {
      expect_identical(f(a, b, c, d, alternative = alternative, or = 1),
                       f(a, b, c, d, alternative = alternative))
    }
  }
  expect_identical(point_probability(a, b, c, d, or = 1L), point_probability(a, b, c, d))
  expect_identical(fisher_frame(a, b, c, d, or = 1), fisher_frame(a, b, c, d))
  expect_identical(fisher_test(matrix(c(3, 1, 1, 3), 2), or = 1),
                   fisher_test(matrix(c(3, 1, 1, 3), 2)))
})

test_that("or goes through fisher_frame, and NA counts stay NA", {
  frame <- fisher_frame(c(3, NA, 12), 1, 1, c(3, 3, 30), alternative = "greater", or = 3)
  expect_identical(frame$p.value, p_value(c(3, NA, 12), 1, 1, c(3, 3, 30), "greater", or = 3))
  expect_identical(frame$mid.p.value,
                   mid_p_value(c(3, NA, 12), 1, 1, c(3, 3, 30), "greater", or = 3))
  expect_true(is.na(frame$p.value[2]))
})

test_that("an or that is not a single positive finite number is an error naming it", {
  for (bad in list(0, -2, NA_real_, NaN, Inf, c(1, 2), numeric(0), "2", TRUE)) {
    expect_error(p_value(3, 1, 1, 3, or = bad), "'or' must be a single positive finite number")
  }
  expect_error(point_probability(3, 1, 1, 3, or = -2), "not -2")
})
