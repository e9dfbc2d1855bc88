# fisher_test: the 2 x 2 interface of stats::fisher.test over the engine.

# The 2 x 2 table of counts that x (and y) describe, as fisher.test reads them.
two_by_two_table <- function(x, y) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.matrix(x)) {
    if (any(dim(x) < 2L)) stop("'x' must have at least 2 rows and columns", call. = FALSE)
    if (!is.numeric(x) || anyNA(x) || any(!is.finite(x)) || any(x < 0)) {
      stop("all entries of 'x' must be nonnegative and finite", call. = FALSE)
    }
  } else {
    if (is.null(y)) stop("if 'x' is not a matrix, 'y' must be given", call. = FALSE)
    if (length(x) != length(y)) stop("'x' and 'y' must have the same length", call. = FALSE)
    complete <- stats::complete.cases(x, y)
    x <- as.factor(x[complete])
    y <- as.factor(y[complete])
    if (nlevels(x) < 2L || nlevels(y) < 2L) {
      stop("'x' and 'y' must have at least 2 levels", call. = FALSE)
    }
    x <- table(x, y)
  }
  if (nrow(x) != 2L || ncol(x) != 2L) {
    stop(sprintf(paste("fisher_test handles 2 x 2 tables only; this one is %d x %d:",
                       "use stats::fisher.test for larger tables"), nrow(x), ncol(x)),
         call. = FALSE)
  }
  whole_counts(x)
}

# The counts of x as whole numbers: rounded with a warning where they are not,
# an error above the largest 32-bit integer.
whole_counts <- function(x) {
  rounded <- round(x)
  if (any(rounded > .Machine$integer.max)) {
    stop("'x' has entries too large to be integer", call. = FALSE)
  }
  if (any(rounded != x)) {
    difference <- all.equal(unclass(x), unclass(rounded), check.attributes = FALSE)
    if (!isTRUE(difference)) {
      warning(gettextf("'x' has been rounded to integer: %s", difference), call. = FALSE)
    }
  }
  rounded
}

fisher_test <- function(x, y = NULL, alternative = "two.sided", conf.int = TRUE,
                        conf.level = 0.95, or = 1) {
  data_name <- deparse1(substitute(x))
  if (!is.matrix(x) && !is.data.frame(x)) {
    data_name <- paste(data_name, "and", deparse1(substitute(y)))
  }
  counts <- two_by_two_table(x, y)
  alternative <- match.arg(alternative, alternatives)
  if (!is.logical(conf.int) || length(conf.int) != 1L || is.na(conf.int)) {
    stop("'conf.int' must be TRUE or FALSE", call. = FALSE)
  }
  conf.level <- checked_conf_level(conf.level)
  or <- checked_null_odds_ratio(or)
  # fisher.test's orientation: its first cell x[1, 1] is the engine's a, and
  # the odds ratio is x[1, 1] x[2, 2] / (x[1, 2] x[2, 1]) = ad / bc.
  quantities <- c(p_value_quantity(alternative), "conditional_odds_ratio",
                  if (conf.int) c("ci_low", "ci_high"))
  v <- engine_values(counts[1L, 1L], counts[1L, 2L], counts[2L, 1L], counts[2L, 2L],
                     quantities, conf.level = conf.level, alternative = alternative,
                     or = or, threads = 1L)
  v <- lapply(v, unname)
  interval <- if (conf.int) structure(c(v$ci_low, v$ci_high), conf.level = conf.level)
  structure(list(p.value = v[[1L]], conf.int = interval,
                 estimate = c("odds ratio" = v$conditional_odds_ratio),
                 null.value = c("odds ratio" = or), alternative = alternative,
                 method = "Fisher's Exact Test for Count Data", data.name = data_name),
            class = "htest")
}
