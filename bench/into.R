# Peak memory of tg_read() over a corpus of 50,000 small TextGrids (2 tiers
# x 10 intervals each), returning the table and writing it `into` Parquet
# parts, each in a process of its own under GNU time (/usr/bin/time -v;
# on Debian the package `time`). With `into`, memory is bounded by a chunk
# (getOption("pelmora.chunk_bytes"), 16 MB of files by default), not by
# the corpus: the run with 4 MB chunks shows the bound follow the chunk.
#
#   R_LIBS=lib Rscript bench/into.R
#
# Environment:
#   PELMORA_BENCH_QUICK=1  a quick run: 5,000 files.
#   PELMORA_BENCH_DIR=dir  where to keep the generated files between runs
#                          (default: a fresh directory in tempdir()).
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_files <- if (quick) 5000L else 50000L
gnu_time <- "/usr/bin/time"
if (!file.exists(gnu_time)) stop("GNU time is missing: apt-get install time")
if (!requireNamespace("nanoparquet", quietly = TRUE)) stop("nanoparquet is missing: make deps")

bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-read-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)

# `n` files of 2 tiers x 10 intervals, made once (a stamp marks them
# complete), in directories of 1,000.
small_files <- function(n) {
  dir <- file.path(bench_dir, sprintf("small-%d", n))
  stamp <- paste0(dir, ".done")
  if (!file.exists(stamp)) {
    unlink(dir, recursive = TRUE)
    for (k in seq_len(n)) {
      sub <- file.path(dir, sprintf("%03d", (k - 1L) %/% 1000L))
      if ((k - 1L) %% 1000L == 0L) dir.create(sub, recursive = TRUE)
      write_long_textgrid(file.path(sub, sprintf("grid-%06d.TextGrid", k)), 10, n_tiers = 2L, seed = k)
    }
    file.create(stamp)
  }
  dir
}

cat(sprintf("pelmora %s from %s%s\n", packageVersion("pelmora"), dirname(find.package("pelmora")),
            if (quick) "  (quick run)" else ""))
cat("generating files in", bench_dir, "...\n")
dir <- small_files(n_files)
files <- list.files(dir, recursive = TRUE)
mb <- sum(file.size(file.path(dir, files))) / 1e6

# Runs `code` in a fresh Rscript under GNU time: its peak resident set
# size in MB, its wall seconds, and what it printed.
measure <- function(code) {
  script <- tempfile(fileext = ".R")
  writeLines(c("suppressPackageStartupMessages(library(pelmora))", "options(cli.progress_show_after = Inf)", code),
               script)
  out <- suppressWarnings(system2(gnu_time, c("-v", file.path(R.home("bin"), "Rscript"), "--no-init-file", script),
                                  stdout = TRUE, stderr = TRUE))
  field <- function(pattern) sub(".*: *", "", grep(pattern, out, value = TRUE))
  rss <- as.numeric(field("Maximum resident set size")) * 1024 / 1e6
  wall <- field("Elapsed \\(wall clock\\)")
  parts <- as.numeric(strsplit(wall, ":")[[1L]])
  seconds <- sum(parts * 60^(rev(seq_along(parts)) - 1L))
  printed <- grep("^(rows|parts)", out, value = TRUE)
  list(rss = rss, seconds = seconds, printed = printed)
}

runs <- list(
  "R and pelmora loaded, nothing read" = "cat('rows 0\\n')",
  "tg_read(dir): the table in memory" = sprintf("x <- tg_read(%s); cat('rows', nrow(x), '\\n')", deparse(dir)),
  "tg_read(dir, into = out), 16 MB chunks" = sprintf(
    "out <- tempfile(); p <- tg_read(%s, into = out); cat('parts', length(p), '\\n')", deparse(dir)),
  "tg_read(dir, into = out), 4 MB chunks" = sprintf(
    "options(pelmora.chunk_bytes = 4 * 2^20); out <- tempfile(); p <- tg_read(%s, into = out); cat('parts', length(p), '\\n')",
    deparse(dir))
)
cat(sprintf("\n%s files (2 tiers x 10 intervals), %.1f MB\n", format(n_files, big.mark = ","), mb))
cat(sprintf("  %-42s %10s %9s  %s\n", "run", "peak MB", "seconds", "printed"))
for (name in names(runs)) {
  m <- measure(runs[[name]])
  cat(sprintf("  %-42s %10.0f %9.1f  %s\n", name, m$rss, m$seconds, paste(m$printed, collapse = " ")))
}
