# Values against the exact ones of exact_values.csv (rationals and 60-digit
# roots, written by exact_values.py beside it).

exact <- read.csv(test_path("exact_values.csv"), colClasses = c(quantity = "character"))
p_kinds <- c("point", "lower", "upper", "two_tail", "mid_lower", "mid_upper", "mid_two_tail")

# The engine's value of a quantity for the tables of rows, in the form asked.
engine_value <- function(rows, quantity, log10 = FALSE) {
  tail <- c(lower = "less", upper = "greater", two_tail = "two.sided")
  a <- rows$a
  b <- rows$b
  c <- rows$c
  d <- rows$d
  switch(quantity,
    point = if (log10) log10_point_probability(a, b, c, d) else point_probability(a, b, c, d),
    conditional_odds_ratio = conditional_odds_ratio(a, b, c, d),
    ci_low = confidence_interval(a, b, c, d)[, "lower"],
    ci_high = confidence_interval(a, b, c, d)[, "upper"],
    {
      mid <- startsWith(quantity, "mid_")
      alternative <- tail[[sub("^mid_", "", quantity)]]
      f <- if (mid) {
        if (log10) log10_mid_p_value else mid_p_value
      } else {
        if (log10) log10_p_value else p_value
      }
      f(a, b, c, d, alternative = alternative)
    })
}

relative_error <- function(x, exact) {
  ifelse(x == exact, 0, abs(x - exact) / abs(exact))
}

test_that("P-values lie within the stated relative error of the exact rationals", {
  bound <- 1e-14 + 2 * .Machine$double.eps  # the engine's bound, and the rounding to a double
  for (kind in p_kinds) {
    rows <- exact[exact$quantity == kind, ]
    in_range <- rows$value > .Machine$double.xmin
    got <- engine_value(rows, kind)
    expect_lt(max(relative_error(got[in_range], rows$value[in_range])), bound, label = kind)
    expect_equal(got[!in_range], rep(0, sum(!in_range)), label = kind)
  }
})

test_that("decimal logarithms hold far below the double range", {
  for (kind in p_kinds) {
    rows <- exact[exact$quantity == kind, ]
    got <- engine_value(rows, kind, log10 = TRUE)
    # 1e-14 relative in the probability is 4.4e-15 in its logarithm, plus the
    # rounding of a logarithm near -600.
    expect_lt(max(abs(got - rows$log10_value)), 5e-15 + 600 * .Machine$double.eps,
              label = kind)
  }
  tiny <- exact[exact$a == 0 & exact$b == 1000 & exact$quantity == "two_tail", ]
  expect_lt(tiny$log10_value, -600)
})

test_that("the estimate and the interval lie within 1e-10 of the exact roots", {
  for (kind in c("conditional_odds_ratio", "ci_low", "ci_high")) {
    rows <- exact[exact$quantity == kind, ]
    got <- engine_value(rows, kind)
    finite <- is.finite(rows$value) & rows$value > 0
    expect_lt(max(relative_error(got[finite], rows$value[finite])), 1e-10, label = kind)
    expect_identical(got[!finite], rows$value[!finite], label = kind)
  }
})

test_that("fisher_test reports the exact values of the tea-tasting table", {
  tea <- matrix(c(3, 1, 1, 3), nrow = 2)
  exact_tea <- exact[exact$a == 3 & exact$b == 1 & exact$c == 1 & exact$d == 3, ]
  expected <- setNames(exact_tea$value, exact_tea$quantity)
  result <- fisher_test(tea)
  expect_equal(result$p.value, expected[["two_tail"]], tolerance = 1e-14)
  expect_equal(unname(result$estimate), expected[["conditional_odds_ratio"]], tolerance = 1e-10)
  expect_equal(as.vector(result$conf.int), unname(expected[c("ci_low", "ci_high")]),
               tolerance = 1e-10)
})
