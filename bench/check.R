# Speed of tg_check() and tg_snap() beside tg_read(), on the files of
# bench/read.R: (a) one long-format TextGrid of 10^6 intervals in one tier,
# and beside it a second tier of the same boundaries each moved by up to
# 2 ms (a table of 2 x 10^6 rows made in R, without a tier table); (b) 5,000
# long-format TextGrids of 4 tiers x 50 intervals each (10^6 intervals),
# whose tiers have independent random boundaries.
#
#   R_LIBS=lib Rscript bench/check.R
#
# Environment, as for bench/read.R (the same files, so a directory made by
# one serves the other):
#   PELMORA_BENCH_QUICK=1  a quick run: 10^5 intervals, 500 files, fewer runs.
#   PELMORA_BENCH_DIR=dir  where to keep the generated files between runs
#                          (default: a fresh directory in tempdir()).
# Times are wall-clock seconds, the best of several runs taken in turns, with
# the CPU seconds (user + system) of the best run.
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_big <- if (quick) 1e5 else 1e6
n_files <- if (quick) 500L else 5000L
reps <- if (quick) 2L else 3L
options(cli.progress_show_after = Inf)

bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-read-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)

# tg_snap() with its warning counted, not shown: the table and the number
# of moves not made.
snap_quietly <- function(...) {
  unmoved <- 0L
  value <- withCallingHandlers(tg_snap(...), pelmora_warning = function(w) {
    unmoved <<- nrow(w$unmoved)
    invokeRestart("muffleWarning")
  })
  list(value = value, unmoved = unmoved)
}

report <- function(title, runs, read_time, what) {
  cat("\n", title, "\n", sep = "")
  cat(sprintf("  %-52s %8s %8s %9s  %s\n", "call", "seconds", "cpu", "x read", "result"))
  for (name in names(runs)) {
    r <- runs[[name]]
    cat(sprintf("  %-52s %8.3f %8.3f %9.3f  %s\n", name, r$elapsed, r$cpu, r$elapsed / read_time, what(name, r$value)))
  }
}
rows_of <- function(name, v) {
  if (is.data.frame(v)) {
    counts <- table(v$problem)
    sprintf("%d rows%s", nrow(v), if (length(counts)) paste0(" (", paste(names(counts), counts, sep = " ", collapse = ", "), ")") else "")
  } else if (is.list(v) && !is.null(v$unmoved)) {
    sprintf("%d rows, %d moves not made", nrow(v$value), v$unmoved)
  } else {
    sprintf("%d rows", NROW(v))
  }
}

cat(sprintf("pelmora %s from %s%s\n", packageVersion("pelmora"), dirname(find.package("pelmora")),
            if (quick) "  (quick run)" else ""))
cat("generating files in", bench_dir, "...\n")
big <- long_file(n_big)
dir_b <- many_files(n_files)

# --- (a) one big grid ------------------------------------------------------------

a <- tg_read(big)
# a second tier: the same boundaries, each inner one moved by up to 2 ms
set.seed(1)
bounds <- c(a$xmin, a$xmax[nrow(a)])
inner <- seq(2L, length(bounds) - 1L)
bounds[inner] <- bounds[inner] + stats::runif(length(inner), -0.002, 0.002)
second <- a
second$tier <- 2L
second$tier_name <- "moved"
second$xmin <- bounds[-length(bounds)]
second$xmax <- bounds[-1L]
two <- rbind(a, second)
attr(two, "tiers") <- NULL  # a table made by hand: bounds from the items

runs_a <- best_of(reps, list(
  "tg_read(file)" = function() tg_read(big),
  "tg_check(x)" = function() tg_check(a),
  "tg_check(x, tolerance = 0.005)" = function() tg_check(a, 0.005),
  "tg_snap(x, 1, tolerance = 0.005)" = function() snap_quietly(a, 1, NULL, 0.005),
  "two tiers: tg_check(x2, tolerance = 0.005)" = function() tg_check(two, 0.005),
  "two tiers: tg_snap(x2, 2, to = 1, tolerance = 0.005)" = function() snap_quietly(two, 2, 1, 0.005)
))
report(sprintf("(a) 1 file, %s intervals in one tier; x2: the same with a second tier (%s rows)",
               format(n_big, big.mark = ",", scientific = FALSE), format(nrow(two), big.mark = ",")),
       runs_a, runs_a[["tg_read(file)"]]$elapsed, rows_of)

# --- (b) many small grids --------------------------------------------------------

b <- tg_read(dir_b)
made <- b
attr(made, "tiers") <- NULL
runs_b <- best_of(reps, list(
  "tg_read(dir)" = function() tg_read(dir_b),
  "tg_check(x)" = function() tg_check(b),
  "tg_check(x) without the tier table" = function() tg_check(made),
  "tg_check(x, tolerance = 0.01)" = function() tg_check(b, 0.01),
  "tg_snap(x, \"tier2\", to = \"tier1\", tolerance = 0.01)" = function() snap_quietly(b, "tier2", "tier1", 0.01),
  "tg_snap(x, \"tier2\", tolerance = 0.01)" = function() snap_quietly(b, "tier2", NULL, 0.01)
))
report(sprintf("(b) %s files, 4 tiers x 50 intervals (%s rows)", format(n_files, big.mark = ","),
               format(nrow(b), big.mark = ",")),
       runs_b, runs_b[["tg_read(dir)"]]$elapsed, rows_of)
