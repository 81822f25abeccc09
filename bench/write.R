# Speed and memory of tg_write() beside Praat's own "Save as text file" and
# "Save as short text file" and rPraat's tg.write(), on the long-format
# TextGrid of 10^6 intervals that bench/read.R reads (about 130 MB).
#
#   R_LIBS=lib Rscript bench/write.R
#
# Environment:
#   PELMORA_BENCH_QUICK=1  a quick run: 10^5 intervals, fewer repetitions.
#   PELMORA_BENCH_DIR=dir  where to keep the generated file between runs
#                          (default: a fresh directory in tempdir()).
#
# Praat is skipped when `praat` is not on the PATH and rPraat when it is not
# installed (install.packages("rPraat", lib = "/tmp/bench-lib") and add that
# library to R_LIBS; it is no dependency of pelmora). Times are wall-clock
# seconds, the best of several runs, with that run's CPU seconds.
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_big <- if (quick) 1e5 else 1e6
reps <- if (quick) 2L else 5L
rpraat_sizes <- if (quick) c(1e4, 2e4) else c(2e4, 1e5)

options(cli.progress_show_after = Inf)

bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-write-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)
out_dir <- file.path(tempdir(), "pelmora-write-out")
dir.create(out_dir, showWarnings = FALSE)
praat <- unname(Sys.which("praat"))
have_praat <- nzchar(praat)
have_rpraat <- requireNamespace("rPraat", quietly = TRUE)

big <- file.path(bench_dir, sprintf("long-%d.TextGrid", as.integer(n_big)))
if (!file.exists(big)) {
  write_long_textgrid(paste0(big, ".part"), n_big)
  invisible(file.rename(paste0(big, ".part"), big))
}
cat(sprintf("pelmora %s; %s: %.1f MB\n", packageVersion("pelmora"), big, file.size(big) / 1e6))

x <- tg_read(big)
tiers <- tg_tiers(big)
cat(sprintf("%d intervals read\n", nrow(x)))

# The file has intervals that start at the same time as the one before
# them (it is made at random); tg_write() warns about them and writes them.
write_quietly <- function(...) {
  withCallingHandlers(tg_write(...), pelmora_warning = function(w) invokeRestart("muffleWarning"))
}

best <- function(reps, f) {
  out <- list(elapsed = Inf)
  for (i in seq_len(reps)) {
    gc()
    t <- system.time(f())
    if (t[["elapsed"]] < out$elapsed) out <- list(elapsed = t[["elapsed"]], cpu = cpu_of(t))
  }
  out
}

# --- tg_write() and Praat, taking turns ----------------------------------------

out <- file.path(out_dir, "tg")
runs <- list()
praat_best <- c(long = Inf, short = Inf)
# each round's ratio of tg_write()'s time to Praat's: the machine's speed
# moves from one minute to the next, and a round's two runs share it
round_ratios <- matrix(NA_real_, reps, 2L, dimnames = list(NULL, c("long", "short")))
for (i in seq_len(reps)) {
  this_round <- c(long = NA_real_, short = NA_real_)
  for (format in c("long", "short")) {
    t <- best(1L, function() write_quietly(x, sprintf("%s-%s.TextGrid", out, format), tiers = tiers, format = format))
    if (is.null(runs[[format]]) || t$elapsed < runs[[format]]$elapsed) runs[[format]] <- t
    this_round[[format]] <- t$elapsed
  }
  if (have_praat) {
    said <- system2(praat, c("--no-pref-files", "--run", "bench/write.praat", shQuote(big),
                             shQuote(file.path(out_dir, "praat"))), stdout = TRUE)
    praat_round <- as.numeric(strsplit(said[length(said)], " ")[[1]])
    praat_best <- pmin(praat_best, praat_round)
    round_ratios[i, ] <- this_round / praat_round
  }
}
sizes <- file.size(sprintf("%s-%s.TextGrid", out, c("long", "short"))) / 1e6
cat(sprintf("\nBest of %d runs, wall-clock seconds (cpu = user + system of that run):\n", reps))
for (k in 1:2) {
  format <- c("long", "short")[k]
  cat(sprintf("  tg_write(format = \"%s\")    %6.2f s (cpu %5.2f)  %6.1f MB written, %5.1f MB/s\n", format,
              runs[[format]]$elapsed, runs[[format]]$cpu, sizes[k], sizes[k] / runs[[format]]$elapsed))
}
if (have_praat) {
  for (k in 1:2) {
    cat(sprintf("  Praat %-28s %6.2f s (stopwatch)\n",
                c("\"Save as text file\"", "\"Save as short text file\"")[k], praat_best[[k]]))
  }
  cat(sprintf("  tg_write() / Praat: long %.2f, short %.2f; target <= 1\n",
              runs$long$elapsed / praat_best[["long"]], runs$short$elapsed / praat_best[["short"]]))
  cat(sprintf("  the same within each round: long %s; short %s (medians %.2f, %.2f)\n",
              paste(sprintf("%.2f", round_ratios[, "long"]), collapse = " "),
              paste(sprintf("%.2f", round_ratios[, "short"]), collapse = " "),
              median(round_ratios[, "long"]), median(round_ratios[, "short"])))
  # Praat keeps one of several intervals that start at the same time, so
  # its file has fewer intervals; where they agree the bytes are the same.
  praat_long <- file.path(out_dir, "praat-long.TextGrid")
  cat(sprintf("  Praat's long file: %.1f MB (it keeps one of the intervals that start at the same time)\n",
              file.size(praat_long) / 1e6))
} else {
  cat("  Praat: skipped (`praat` is not on the PATH)\n")
}

# --- rPraat ----------------------------------------------------------------------

# rPraat writes line by line; it is timed on the first intervals of the grid
# and its time for the whole grid scaled from the largest of them.
if (have_rpraat) {
  cat("\n")
  as_rpraat <- function(n) {
    tier <- list(name = "tier1", type = "interval", t1 = x$xmin[seq_len(n)], t2 = x$xmax[seq_len(n)],
                 label = x$label[seq_len(n)])
    structure(list(tier1 = tier), class = c("list", tmin = "0", tmax = as.character(x$xmax[n]),
                                            type = "TextGrid", name = "bench"))
  }
  for (n in rpraat_sizes) {
    tg <- as_rpraat(n)
    part <- x[seq_len(n), ]
    part_tiers <- transform(tiers, xmax = x$xmax[n], grid_xmax = x$xmax[n])
    for (format in c("long", "short")) {
      r <- best(2L, function() rPraat::tg.write(tg, file.path(out_dir, "rpraat.TextGrid"),
                                                format = if (format == "long") "text" else "short"))
      p <- best(reps, function() write_quietly(part, file.path(out_dir, "part.TextGrid"), tiers = part_tiers,
                                               format = format))
      cat(sprintf("  %6.0f intervals, %-5s: rPraat tg.write %6.2f s, tg_write %5.3f s: %4.0f x; whole grid (x %.0f): rPraat ~%.0f s, %.0f x tg_write's %.2f s\n",
                  n, format, r$elapsed, p$elapsed, r$elapsed / p$elapsed, n_big / n, r$elapsed * n_big / n,
                  r$elapsed * n_big / n / runs[[format]]$elapsed, runs[[format]]$elapsed))
    }
  }
} else {
  cat("\nrPraat: skipped (not installed)\n")
}

# --- Memory ------------------------------------------------------------------------

# The memory a write takes from the system: in a fresh R holding only the
# grid (read from an uncompressed .rds, after a full garbage collection),
# the peak resident set size during tg_write() above the resident size
# before it. The peak is reset just before the call (Linux's
# /proc/self/clear_refs), so reading the grid does not count. R's own
# gc() "max used" is no measure of this: it counts garbage not yet
# collected, so it shows where R's collector happened to run.
rss_after <- "/proc/self/clear_refs"
if (file.exists(rss_after)) {
  rds <- file.path(tempdir(), "pelmora-write-grid.rds")
  saveRDS(list(x = x, tiers = tiers), rds, compress = FALSE)
  lib <- deparse(dirname(find.package("pelmora")))
  cat("\nPeak memory taken by tg_write(), in a fresh R holding the grid (peak resident set size above that before, MB):\n")
  for (format in c("long", "short")) {
    target <- sprintf("%s-rss-%s.TextGrid", out, format)
    code <- sprintf(paste(
      ".libPaths(c(%s, .libPaths())); suppressPackageStartupMessages(library(pelmora))",
      "kb <- function(field) { s <- readLines('/proc/self/status'); as.numeric(gsub('\\\\D', '', grep(field, s, value = TRUE))) }",
      "d <- readRDS(%s); invisible(gc()); writeLines('5', '/proc/self/clear_refs'); before <- kb('^VmRSS:')",
      "suppressWarnings(tg_write(d$x, %s, tiers = d$tiers, format = %s)); cat(kb('^VmHWM:') - before, before)",
      sep = "; "), lib, deparse(rds), deparse(target), deparse(format))
    said <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
    kb <- as.numeric(strsplit(said[length(said)], " ")[[1]])
    size <- file.size(target) / 1e6
    cat(sprintf("  %-5s %6.0f MB for a %.0f MB file: %.2f x the file; target <= 3 (R held %.0f MB before)\n",
                format, kb[1] * 1024 / 1e6, size, kb[1] * 1024 / 1e6 / size, kb[2] * 1024 / 1e6))
  }
  unlink(rds)
} else {
  cat("\nMemory: skipped (no /proc/self/clear_refs to reset the peak resident set size)\n")
}
