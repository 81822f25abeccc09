# Speed of praat_numbers() against base R's as.numeric() on the same strings:
# a mix of numbers in several forms, words and NA, as in TextGrid tokens.
# Run with `make bench` (or Rscript bench/numbers.R with pelmora installed).
library(pelmora)

make_strings <- function(n) {
  set.seed(1)
  pool <- c("0", "1.5", "12.25", "-0.003", "5e-05", "1234567.125", "0.0417",
            "xmin", "=", "\"a\"", "intervals", "\"IntervalTier\"", NA)
  sample(pool, n, replace = TRUE)
}

time_ns <- function(expr_fun, x, reps) {
  best <- Inf
  for (r in seq_len(reps)) {
    gc()
    t <- system.time(expr_fun(x))[["elapsed"]]
    best <- min(best, t)
  }
  best / length(x) * 1e9
}

for (n in c(1e6, 1e7)) {
  x <- make_strings(n)
  reps <- if (n <= 1e6) 5 else 3
  ours <- time_ns(praat_numbers, x, reps)
  base <- time_ns(function(v) suppressWarnings(as.numeric(v)), x, reps)
  cat(sprintf("n = %.0e: praat_numbers %6.1f ns/element, as.numeric %6.1f ns/element (ratio %.2f)\n",
              n, ours, base, ours / base))
}
