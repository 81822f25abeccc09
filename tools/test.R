# Runs the test suite against the installed package and prints the closing
# line "N passed, N failed[, N skipped]"; exits non-zero when a test fails.
library(testthat)
Sys.setenv(NOT_CRAN = "true") # run snapshot tests too
# On a terminal the progress line of each file is redrawn in place; in a log
# or a pipe every redraw would be a line of its own, so there only the
# closing line of each file (and the problems) is printed.
reporter <- ProgressReporter$new(show_praise = FALSE,
                                 update_interval = if (cli::is_dynamic_tty()) 0.1 else Inf)
# PELMORA_TEST_FILTER (a regular expression on the files' names without
# "test-" and ".R") runs some of the files only.
filter <- Sys.getenv("PELMORA_TEST_FILTER")
results <- test_dir(
  "tests/testthat",
  filter = if (nzchar(filter)) filter else NULL,
  package = "pelmora",
  load_package = "installed",
  reporter = reporter,
  stop_on_failure = FALSE
)
df <- as.data.frame(results)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
cat(sprintf("\n%d passed, %d failed%s\n", passed, failed,
            if (skipped > 0) sprintf(", %d skipped", skipped) else ""))
quit(status = if (failed > 0) 1 else 0)
