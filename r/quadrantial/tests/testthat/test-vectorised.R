# The vectorised functions: recycling, names, NA, errors, threads.

test_that("counts recycle as in R's arithmetic and keep the names", {
  a <- c(first = 3, second = 1, third = 0, fourth = 7)
  each <- p_value(a, c(1, 3, 5, 0), c(1, 3), 3)
  one_by_one <- mapply(function(a, b, c, d) fisher_test(matrix(c(a, c, b, d), 2))$p.value,
                       a, c(1, 3, 5, 0), c(1, 3, 1, 3), 3)
  expect_identical(names(each), names(a))
  expect_equal(unname(each), unname(one_by_one), tolerance = 1e-15)
  expect_identical(names(odds_ratio(3, 1, 1, c(x = 3, y = 4))), c("x", "y"))
  expect_warning(p_value(1:3, 1:2, 1, 1), "not a multiple")
  expect_identical(p_value(integer(0), 1, 1, 1), numeric(0))
  expect_identical(dim(confidence_interval(numeric(0), 1, 1, 1)), c(0L, 2L))
})

test_that("each function returns its quantity for the tables", {
  tea <- list(3, 1, 1, 3)
  call <- function(f, ...) do.call(f, c(tea, list(...)))
  expect_equal(call(point_probability), stats::dhyper(3, 4, 4, 4), tolerance = 1e-14)
  expect_equal(call(p_value, alternative = "less"), stats::phyper(3, 4, 4, 4), tolerance = 1e-14)
  expect_equal(call(p_value, alternative = "greater"), stats::phyper(2, 4, 4, 4, lower.tail = FALSE),
               tolerance = 1e-14)
  expect_equal(call(mid_p_value, alternative = "greater"),
               call(p_value, alternative = "greater") - call(point_probability) / 2,
               tolerance = 1e-14)
  expect_equal(call(log10_p_value), log10(call(p_value)), tolerance = 1e-14)
  expect_equal(call(log10_mid_p_value), log10(call(mid_p_value)), tolerance = 1e-14)
  expect_equal(call(log10_point_probability), log10(call(point_probability)), tolerance = 1e-14)
  expect_identical(call(odds_ratio), 9)
  expect_identical(odds_ratio(c(1, 0), c(0, 0), c(1, 1), c(1, 1)), c(Inf, NaN))
  expect_equal(call(conditional_odds_ratio), unname(fisher_test(matrix(c(3, 1, 1, 3), 2))$estimate))
  interval <- call(confidence_interval, conf.level = 0.9, alternative = "less")
  expect_identical(colnames(interval), c("lower", "upper"))
  expect_identical(unname(interval[, "lower"]), 0)
  expect_equal(unname(interval[, "upper"]),
               fisher_test(matrix(c(3, 1, 1, 3), 2), conf.level = 0.9,
                           alternative = "less")$conf.int[2])
})

test_that("the data-frame helper gathers the columns for each table", {
  frame <- fisher_frame(c(t1 = 3, t2 = 10), c(1, 2), c(1, 20), c(3, 40), alternative = "greater")
  expect_identical(rownames(frame), c("t1", "t2"))
  expect_identical(names(frame), c("a", "b", "c", "d", "p.value", "mid.p.value", "log10.p.value",
                                   "odds.ratio", "estimate", "conf.low", "conf.high"))
  expect_identical(frame$p.value, unname(p_value(c(3, 10), c(1, 2), c(1, 20), c(3, 40),
                                                 alternative = "greater")))
  expect_identical(frame$conf.high, c(Inf, Inf))
})

test_that("an NA count gives NA results and nothing else changes", {
  got <- p_value(c(3, NA, 3), c(1, 1, NA_integer_), 1, 3)
  expect_identical(is.na(got), c(FALSE, TRUE, TRUE))
  expect_equal(got[1], fisher_test(matrix(c(3, 1, 1, 3), 2))$p.value)
  expect_true(all(is.na(confidence_interval(NA, 1, 1, 1))))
  expect_true(is.na(conditional_odds_ratio(1, 1, NA, 1)))
})

test_that("invalid counts give errors naming the argument and the position", {
  expect_error(p_value(1, c(2, -1), 3, 4), "'b'.*b\\[2\\] is -1")
  expect_error(p_value(1, 2, c(3, 3, 2.5), 4), "c\\[3\\] is 2.5")
  expect_error(p_value(1, 2, 3, c(4, 2^31)), "d\\[2\\] is 2147483648")
  expect_error(p_value(Inf, 2, 3, 4), "a\\[1\\] is inf")
  expect_error(p_value("1", 2, 3, 4), "'a' must be a numeric vector")
  expect_error(p_value(1, 2, 3, 4, alternative = "both"), "should be one of")
  expect_error(confidence_interval(1, 2, 3, 4, conf.level = 1.5), "conf.level")
  expect_error(p_value(1, 2, 3, 4, or = 0), "'or' must be a single positive")
  expect_error(p_value(1, 2, 3, 4, threads = -1), "threads")
  expect_identical(p_value(1, 2, 3, 2^31 - 1), p_value(1L, 2L, 3L, .Machine$integer.max))
})

test_that("several threads give the values of one", {
  set.seed(20)
  n <- 40000
  a <- stats::rpois(n, 20); b <- stats::rpois(n, 30); c <- stats::rpois(n, 5); d <- stats::rpois(n, 300)
  expect_identical(p_value(a, b, c, d, threads = 4), p_value(a, b, c, d, threads = 1))
  expect_identical(confidence_interval(a, b, c, d, threads = 3),
                   confidence_interval(a, b, c, d, threads = 1))
})
