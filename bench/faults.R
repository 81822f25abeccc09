# Time and memory where files are unusual: a file whose lines end in CR
# only against the same file with LF, and grids of many empty tiers. Both
# must grow linearly with the file, as reading does with intervals.
#
#   R_LIBS=lib Rscript bench/faults.R
#
# PELMORA_BENCH_QUICK=1 runs 10^5 intervals and up to 10^5 tiers;
# PELMORA_BENCH_DIR keeps the generated files between runs. Peak memory is
# the maximum resident size of a fresh R process reading the file
# (GNU time), above that of one that only loads pelmora.
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_intervals <- if (quick) 1e5 else 1e6
tier_counts <- if (quick) c(1e3, 1e4, 1e5) else c(1e4, 1e5, 1e6)
bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-faults-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)
gnu_time <- "/usr/bin/time"
options(cli.progress_show_after = Inf)

made <- function(name, make) {
  path <- file.path(bench_dir, name)
  if (!file.exists(path)) {
    make(paste0(path, ".part"))
    file.rename(paste0(path, ".part"), path)
  }
  path
}

lf <- made(sprintf("lf-%d.TextGrid", as.integer(n_intervals)), function(p) write_long_textgrid(p, n_intervals))
cr <- made(sprintf("cr-%d.TextGrid", as.integer(n_intervals)), function(p) {
  bytes <- readBin(lf, "raw", file.size(lf))
  bytes[bytes == as.raw(10L)] <- as.raw(13L)
  writeBin(bytes, p)
})

# A long-format grid of `n` empty interval tiers.
empty_tiers <- function(n) {
  made(sprintf("tiers-%d.TextGrid", as.integer(n)), function(p) {
    con <- file(p, "wb")
    on.exit(close(con))
    writeLines(c('File type = "ooTextFile"', 'Object class = "TextGrid"', "", "xmin = 0 ", "xmax = 1 ",
                 "tiers? <exists> ", sprintf("size = %d ", as.integer(n)), "item []: "), con)
    k <- seq_len(n)
    writeLines(sprintf(paste0('    item [%d]:\n        class = "IntervalTier" \n        name = "t%d" \n',
                              '        xmin = 0 \n        xmax = 1 \n        intervals: size = 0 '), k, k), con)
  })
}

# Seconds (best of `reps`) of `f()`.
best_time <- function(f, reps = 3L) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
}

# Peak resident size (MB) of a fresh R process running `code`.
peak_mb <- function(code) {
  if (!file.exists(gnu_time)) return(NA_real_)
  out <- tempfile()
  system2(gnu_time, c("-f", "%M", "-o", out, "Rscript", "-e", shQuote(code)), stdout = FALSE, stderr = FALSE)
  as.numeric(readLines(out)[length(readLines(out))]) / 1024
}
base_mb <- peak_mb("library(pelmora)")
above_mb <- function(call) peak_mb(sprintf("library(pelmora); invisible(%s)", call)) - base_mb

cat(sprintf("pelmora %s from %s%s\n\n", packageVersion("pelmora"), dirname(find.package("pelmora")),
            if (quick) "  (quick run)" else ""))
cat(sprintf("Line ends: %s intervals, %.0f MB\n", format(n_intervals, big.mark = ","), file.size(lf) / 1e6))
for (f in c(LF = lf, CR = cr)) {
  name <- if (identical(f, lf)) "LF" else "CR"
  stopifnot(nrow(tg_read(f)) == n_intervals)
  cat(sprintf("  %-3s tg_read  %7.2f s   peak %6.0f MB above R with pelmora\n", name,
              best_time(function() tg_read(f)), above_mb(sprintf("tg_read('%s')", f))))
}
cat("\nEmpty tiers: tg_tiers() and tg_read() of one grid of n empty interval tiers\n")
for (n in tier_counts) {
  f <- empty_tiers(n)
  stopifnot(nrow(tg_tiers(f)) == n)
  reps <- if (n >= 1e6) 1L else 3L
  t_tiers <- best_time(function() tg_tiers(f), reps)
  t_read <- best_time(function() tg_read(f), reps)
  cat(sprintf("  n = %9s (%6.1f MB): tg_tiers %7.2f s, tg_read %7.2f s (%5.2f us/tier)   peak %6.0f MB\n",
              format(n, big.mark = ","), file.size(f) / 1e6, t_tiers, t_read, t_tiers / n * 1e6,
              above_mb(sprintf("tg_tiers('%s')", f))))
}
