# fisher_test beside stats::fisher.test: the same object where R is right,
# the exact value where it is not.

# Published 2 x 2 examples of fisher.test's help page, and a few more.
tea <- matrix(c(3, 1, 1, 3), nrow = 2,
              dimnames = list(Guess = c("Milk", "Tea"), Truth = c("Milk", "Tea")))
convictions <- matrix(c(2, 10, 15, 3), nrow = 2,
                      dimnames = list(c("Dizygotic", "Monozygotic"),
                                      c("Convicted", "Not convicted")))
ordinary <- list(tea = tea, convictions = convictions,
                 skewed = matrix(c(12, 7, 5, 30), 2), zeros = matrix(c(0, 5, 6, 2), 2),
                 large = matrix(c(410, 380, 1290, 1340), 2))

test_that("fisher_test agrees with fisher.test on ordinary tables", {
  for (name in names(ordinary)) {
    for (alternative in c("two.sided", "less", "greater")) {
      ours <- fisher_test(ordinary[[name]], alternative = alternative, conf.level = 0.9)
      theirs <- stats::fisher.test(ordinary[[name]], alternative = alternative,
                                   conf.level = 0.9)
      label <- paste(name, alternative)
      expect_s3_class(ours, "htest")
      expect_identical(names(ours), names(theirs), label = label)
      expect_equal(ours$p.value, theirs$p.value, tolerance = 1e-10, label = label)
      # fisher.test's roots stop near 1e-4 in psi or 1 / psi, which is a few
      # per cent of a limit near 0.01
      expect_equal(ours$estimate, theirs$estimate, tolerance = 1e-3, label = label)
      expect_equal(ours$conf.int, theirs$conf.int, tolerance = 3e-2, label = label)
      expect_identical(ours[c("null.value", "alternative", "method")],
                       theirs[c("null.value", "alternative", "method")], label = label)
    }
  }
})

test_that("fisher_test prints as fisher.test does", {
  numbers_masked <- function(result) {
    gsub(" *([-+0-9.e]+|Inf)", "#", utils::capture.output(print(result)))
  }
  expect_identical(numbers_masked(fisher_test(tea, alternative = "greater")),
                   numbers_masked(stats::fisher.test(tea, alternative = "greater")))
  expect_identical(numbers_masked(fisher_test(convictions, conf.int = FALSE)),
                   numbers_masked(stats::fisher.test(convictions, conf.int = FALSE)))
  expect_null(fisher_test(tea, conf.int = FALSE)$conf.int)
})

test_that("two factors, a table and a data frame read as fisher.test reads them", {
  guess <- factor(c("Milk", "Milk", "Milk", "Tea", "Milk", "Tea", "Tea", "Tea", NA))
  truth <- factor(c("Milk", "Milk", "Milk", "Milk", "Tea", "Tea", "Tea", "Tea", "Tea"))
  from_factors <- fisher_test(guess, truth)
  expect_identical(from_factors$data.name, "guess and truth")
  expect_equal(from_factors$p.value, stats::fisher.test(guess, truth)$p.value)
  expect_equal(fisher_test(as.table(tea))$p.value, fisher_test(tea)$p.value)
  expect_equal(fisher_test(as.data.frame.matrix(tea))$p.value, fisher_test(tea)$p.value)
  expect_warning(rounded <- fisher_test(tea + 0.2), "rounded to integer")
  expect_equal(rounded$p.value, fisher_test(tea)$p.value)
})

test_that("a near-tie is decided exactly where fisher.test's tolerance takes in a table", {
  # The table with t = 24 is more probable than the observed one by 7.7e-8
  # relative: within fisher.test's 1e-7, so it counts it as no more probable.
  near_tie <- matrix(c(18, 81, 51, 174), 2)
  exact_p <- 0.3818889138514277601862063  # exact_values.csv
  expect_equal(fisher_test(near_tie)$p.value, exact_p, tolerance = 1e-14)
  expect_equal(stats::fisher.test(near_tie)$p.value,
               exact_p + stats::dhyper(24, 99, 225, 69), tolerance = 1e-10)
})

test_that("a large odds ratio gets its exact estimate and interval", {
  large <- matrix(c(100, 1, 1, 100), 2)
  exact <- read.csv(test_path("exact_values.csv"))
  exact <- exact[exact$a == 100 & exact$b == 1 & exact$c == 1 & exact$d == 100, ]
  exact_estimate <- exact$value[exact$quantity == "conditional_odds_ratio"]
  exact_interval <- exact$value[match(c("ci_low", "ci_high"), exact$quantity)]
  ours <- fisher_test(large)
  theirs <- stats::fisher.test(large)
  expect_equal(unname(ours$estimate), exact_estimate, tolerance = 1e-10)
  expect_equal(as.vector(ours$conf.int), exact_interval, tolerance = 1e-10)
  expect_gt(abs(unname(theirs$estimate) / exact_estimate - 1), 1e-2)
  expect_gt(theirs$conf.int[2] / exact_interval[2], 1e9)
})

test_that("margins of 0 give an undefined estimate and the whole half-line", {
  result <- fisher_test(matrix(c(0, 0, 3, 4), 2))
  expect_identical(result$p.value, 1)
  expect_true(is.nan(result$estimate))
  expect_equal(as.vector(result$conf.int), c(0, Inf))
})

test_that("bad arguments to fisher_test give clear errors", {
  expect_error(fisher_test(matrix(1:6, 2)), "2 x 3.*stats::fisher.test")
  expect_error(fisher_test(factor(1:3), factor(c(1, 2, 2))), "stats::fisher.test")
  expect_error(fisher_test(matrix(c(1, -1, 2, 3), 2)), "nonnegative and finite")
  expect_error(fisher_test(matrix(c(1, NA, 2, 3), 2)), "nonnegative and finite")
  expect_error(fisher_test(matrix(c(1, 2^31, 2, 3), 2)), "too large")
  expect_error(fisher_test(1:3), "'y' must be given")
  expect_error(fisher_test(factor(c(1, 1)), factor(c(1, 2))), "at least 2 levels")
  expect_error(fisher_test(tea, alternative = "bigger"), "should be one of")
  expect_error(fisher_test(tea, conf.level = 1), "conf.level")
  for (bad in list(0, -1, Inf, NA, c(1, 2), "1")) {
    expect_error(fisher_test(tea, or = bad), "'or' must be a single positive finite number")
  }
})
