# Runs the test suite against the installed package and prints the closing
# line "N passed, N failed[, N skipped]"; exits non-zero when a test fails.
library(testthat)
Sys.setenv(NOT_CRAN = "true") # run snapshot tests too
results <- test_dir(
  "tests/testthat",
  package = "pelmora",
  load_package = "installed",
  reporter = ProgressReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE
)
df <- as.data.frame(results)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
cat(sprintf("\n%d passed, %d failed%s\n", passed, failed,
            if (skipped > 0) sprintf(", %d skipped", skipped) else ""))
quit(status = if (failed > 0) 1 else 0)
