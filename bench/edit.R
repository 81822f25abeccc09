# Speed of the editing verbs beside the time to read what they edit: (a) one
# long-format TextGrid of 10^6 intervals and (b) 5,000 TextGrids of 4 tiers
# x 50 intervals, the files of bench/read.R.
#
#   R_LIBS=lib Rscript bench/edit.R
#
# Environment: PELMORA_BENCH_QUICK=1 (10^5 intervals, 500 files) and
# PELMORA_BENCH_DIR (where the files are kept between runs), as for
# bench/read.R, whose files this script shares when both point to the same
# directory. Times are wall-clock seconds, the best of 3 runs.
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_big <- if (quick) 1e5 else 1e6
n_files <- if (quick) 500L else 5000L
options(cli.progress_show_after = Inf)

bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-read-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)
big <- long_file(n_big)
dir_b <- many_files(n_files)

best <- function(f, reps = 3L) {
  min(vapply(seq_len(reps), function(i) {
    gc()
    system.time(f())[["elapsed"]]
  }, 0))
}

row <- function(what, seconds) cat(sprintf("  %-58s %8.3f s\n", what, seconds))

# Each verb on the table `x` (its grids named `files`, tiers tier1..), with
# `k` times per grid for the verbs that take times.
run_verbs <- function(x, label, k) {
  files <- unique(x$file)
  t1 <- x[x$tier == 1L, ]
  # k times inside intervals of tier 1, and k of its boundaries, per grid
  inner <- t1[!duplicated(t1$file) | stats::runif(nrow(t1)) < k * length(files) / nrow(t1), ]
  inner <- inner[inner$xmax - inner$xmin > 1e-6, ]
  at <- (inner$xmin + inner$xmax) / 2
  bound <- t1[t1$index > 1L, ][seq_len(min(length(at), sum(t1$index > 1L))), ]
  bound <- bound[!duplicated(paste(bound$file, bound$xmin)), ]  # (the files have intervals of length 0)
  with_points <- tg_insert_tier(x, "points", "TextTier")
  points <- tg_insert_point(with_points, "points", at, "p", file = inner$file)
  grids <- attr(x, "tiers")
  grids <- grids[!duplicated(grids$file), ]
  cat(sprintf("%s: %d rows, %d grids; %d times\n", label, nrow(x), length(files), length(at)))
  row("tg_crop(x, from = grid's 10%, to = 90%)", best(function() {
    tg_crop(x, grids$grid_xmin + 0.1 * (grids$grid_xmax - grids$grid_xmin),
            grids$grid_xmin + 0.9 * (grids$grid_xmax - grids$grid_xmin))
  }))
  row("tg_shift(x, 1.5)", best(function() tg_shift(x, 1.5)))
  row("tg_scale(x, 0, 100)", best(function() tg_scale(x, 0, 100)))
  row("tg_insert_boundary(x, 1, times, file)", best(function() tg_insert_boundary(x, 1, at, file = inner$file)))
  row("tg_remove_boundary(x, 1, boundaries, file)",
      best(function() tg_remove_boundary(x, 1, bound$xmin, file = bound$file)))
  row("tg_insert_point(x, point tier, times, file)",
      best(function() tg_insert_point(with_points, "points", at, "p", file = inner$file)))
  row("tg_remove_point(x, point tier, times, file)",
      best(function() tg_remove_point(points, "points", at, file = inner$file)))
  row("tg_rename_tier(x, 1, \"words\")", best(function() tg_rename_tier(x, 1, "words")))
  row("tg_remove_tier(x, \"points\") (a tier of x plus one)", best(function() tg_remove_tier(with_points, "points")))
  row("tg_duplicate_tier(x, 1, \"copy\")", best(function() tg_duplicate_tier(x, 1, "copy")))
  row("tg_insert_tier(x, \"new\", position = 1)", best(function() tg_insert_tier(x, "new", position = 1)))
  row("tg_fill_gaps(x) (no gaps)", best(function() tg_fill_gaps(x)))
  row("tg_merge(x, x)", best(function() tg_merge(x, x)))
  row("tg_concat(x, \"all\")", best(function() tg_concat(x, "all")))
}

cat(sprintf("pelmora %s%s\n", packageVersion("pelmora"), if (quick) "  (quick run)" else ""))
set.seed(1)
x <- NULL
row(sprintf("tg_read(): one file of %g intervals", n_big), best(function() x <<- tg_read(big)))
run_verbs(x, "one grid", n_big / 10)
x <- NULL
row(sprintf("tg_read(): %d files of 4 x 50 intervals", n_files), best(function() x <<- tg_read(dir_b)))
run_verbs(x, "many grids", 10)
