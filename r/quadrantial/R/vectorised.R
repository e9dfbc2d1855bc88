# The vectorised functions: four count vectors recycled to a common length,
# one number for each table (a, b; c, d), computed by the engine.

alternatives <- c("two.sided", "less", "greater")

# The engine's name of the P-value that an alternative chooses, as the
# request layer gives it, with the mid-P and log10 prefixes.
p_value_quantity <- function(alternative, mid = FALSE, log10 = FALSE) {
  paste0(if (log10) "log10_", if (mid) "mid_", .Call(C_qd_chosen_p_value, alternative))
}

# The hypothesised odds ratio that the P-values test against: a single
# positive finite number.
checked_null_odds_ratio <- function(or) {
  if (!is.numeric(or) || length(or) != 1L || is.na(or) || !is.finite(or) || or <= 0) {
    stop(sprintf("'or' must be a single positive finite number, not %s",
                 paste(deparse(or, width.cutoff = 60L)[1L], collapse = "")), call. = FALSE)
  }
  as.double(or)
}

checked_conf_level <- function(conf.level) {
  if (!is.numeric(conf.level) || length(conf.level) != 1L || is.na(conf.level) ||
      !(conf.level > 0 && conf.level < 1)) {
    stop("'conf.level' must be a single number between 0 and 1", call. = FALSE)
  }
  as.double(conf.level)
}

# The number of threads: NULL takes the option quadrantial.threads, and
# without it as many as the length deserves, up to every core.
checked_threads <- function(threads) {
  if (is.null(threads)) threads <- getOption("quadrantial.threads", 0L)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 0 ||
      threads != round(threads) || threads > 1024) {
    stop("'threads' must be NULL or a whole number from 0 (automatic) to 1024", call. = FALSE)
  }
  as.integer(threads)
}

# The names of the result: those of the first count vector as long as the
# result, as R's arithmetic keeps them.
recycled_names <- function(counts, n) {
  for (x in counts) {
    if (length(x) == n && !is.null(names(x))) return(names(x))
  }
  NULL
}

warn_on_partial_recycling <- function(counts, n) {
  lengths <- vapply(counts, length, 1L)
  if (n > 0L && any(n %% lengths != 0L)) {
    warning("longer count vector is not a multiple of the length of a shorter one",
            call. = FALSE)
  }
}

# A list of one numeric vector for each engine quantity, named like the
# tables.
engine_values <- function(a, b, c, d, quantities, conf.level = 0.95,
                          alternative = "two.sided", or = 1, threads = NULL) {
  counts <- list(a = a, b = b, c = c, d = d)
  for (name in names(counts)) {
    x <- counts[[name]]
    if (!(is.numeric(x) || (is.logical(x) && all(is.na(x))))) {
      stop(sprintf("'%s' must be a numeric vector of counts", name), call. = FALSE)
    }
  }
  n <- if (any(lengths(counts) == 0L)) 0L else max(lengths(counts))
  warn_on_partial_recycling(counts, n)
  or <- checked_null_odds_ratio(or)
  threads <- checked_threads(threads)
  # The engine's messages name the argument and the position themselves.
  values <- tryCatch(
    .Call(C_qd_evaluate, unclass(a), unclass(b), unclass(c), unclass(d), quantities,
          as.double(conf.level), alternative, or, threads),
    error = function(e) stop(conditionMessage(e), call. = FALSE))
  row_names <- recycled_names(counts, n)
  lapply(setNames(values, quantities), function(v) {
    names(v) <- row_names
    v
  })
}

one_quantity <- function(a, b, c, d, quantity, ...) {
  engine_values(a, b, c, d, quantity, ...)[[1L]]
}

p_value <- function(a, b, c, d, alternative = c("two.sided", "less", "greater"), or = 1,
                    threads = NULL) {
  alternative <- match.arg(alternative)
  one_quantity(a, b, c, d, p_value_quantity(alternative), or = or, threads = threads)
}

mid_p_value <- function(a, b, c, d, alternative = c("two.sided", "less", "greater"), or = 1,
                        threads = NULL) {
  alternative <- match.arg(alternative)
  one_quantity(a, b, c, d, p_value_quantity(alternative, mid = TRUE), or = or,
               threads = threads)
}

point_probability <- function(a, b, c, d, or = 1, threads = NULL) {
  one_quantity(a, b, c, d, "point", or = or, threads = threads)
}

log10_p_value <- function(a, b, c, d, alternative = c("two.sided", "less", "greater"), or = 1,
                          threads = NULL) {
  alternative <- match.arg(alternative)
  one_quantity(a, b, c, d, p_value_quantity(alternative, log10 = TRUE), or = or,
               threads = threads)
}

log10_mid_p_value <- function(a, b, c, d, alternative = c("two.sided", "less", "greater"),
                              or = 1, threads = NULL) {
  alternative <- match.arg(alternative)
  one_quantity(a, b, c, d, p_value_quantity(alternative, mid = TRUE, log10 = TRUE), or = or,
               threads = threads)
}

log10_point_probability <- function(a, b, c, d, or = 1, threads = NULL) {
  one_quantity(a, b, c, d, "log10_point", or = or, threads = threads)
}

odds_ratio <- function(a, b, c, d, threads = NULL) {
  one_quantity(a, b, c, d, "odds_ratio", threads = threads)
}

conditional_odds_ratio <- function(a, b, c, d, threads = NULL) {
  one_quantity(a, b, c, d, "conditional_odds_ratio", threads = threads)
}

confidence_interval <- function(a, b, c, d, conf.level = 0.95,
                                alternative = c("two.sided", "less", "greater"),
                                threads = NULL) {
  alternative <- match.arg(alternative)
  limits <- engine_values(a, b, c, d, c("ci_low", "ci_high"),
                          conf.level = checked_conf_level(conf.level),
                          alternative = alternative, threads = threads)
  interval <- cbind(lower = limits$ci_low, upper = limits$ci_high)
  rownames(interval) <- names(limits$ci_low)
  attr(interval, "conf.level") <- conf.level
  interval
}

fisher_frame <- function(a, b, c, d, alternative = c("two.sided", "less", "greater"),
                         conf.level = 0.95, or = 1, threads = NULL) {
  alternative <- match.arg(alternative)
  quantities <- c(p_value_quantity(alternative), p_value_quantity(alternative, mid = TRUE),
                  p_value_quantity(alternative, log10 = TRUE), "odds_ratio",
                  "conditional_odds_ratio", "ci_low", "ci_high")
  v <- engine_values(a, b, c, d, quantities, conf.level = checked_conf_level(conf.level),
                     alternative = alternative, or = or, threads = threads)
  n <- length(v[[1L]])
  frame <- data.frame(a = rep_len(as.numeric(a), n), b = rep_len(as.numeric(b), n),
                      c = rep_len(as.numeric(c), n), d = rep_len(as.numeric(d), n),
                      p.value = v[[1L]], mid.p.value = v[[2L]], log10.p.value = v[[3L]],
                      odds.ratio = v[[4L]], estimate = v[[5L]], conf.low = v[[6L]],
                      conf.high = v[[7L]])
  if (!is.null(names(v[[1L]])) && !anyDuplicated(names(v[[1L]]))) {
    rownames(frame) <- names(v[[1L]])
  }
  frame
}
