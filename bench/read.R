# Speed and memory of tg_read() beside Praat itself and rPraat's tg.read(),
# on (a) one long-format TextGrid of 10^6 intervals (about 130 MB) and
# (b) 5,000 long-format TextGrids of 4 tiers x 50 intervals each.
#
#   R_LIBS=lib Rscript bench/read.R
#
# Environment:
#   PELMORA_BENCH_QUICK=1  a quick run: 10^5 intervals, 500 files, fewer
#                          repetitions and smaller rPraat samples.
#   PELMORA_BENCH_DIR=dir  where to keep the generated files between runs
#                          (default: a fresh directory in tempdir()).
#
# Praat is skipped when `praat` is not on the PATH, rPraat when it is not
# installed, and the memory figures when GNU time (/usr/bin/time) is missing.
# Times are wall-clock seconds, the best of several runs; the CPU seconds
# (user + system, child processes included) of the best run are shown too,
# since on a shared machine they drift less than the wall time.
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_big <- if (quick) 1e5 else 1e6            # intervals in the single file (a)
n_files <- if (quick) 500L else 5000L       # files in (b)
reps <- if (quick) 2L else 5L               # runs per measurement, best kept
rpraat_sizes <- if (quick) c(2e3, 5e3) else c(1e4, 2e4, 4e4)  # rPraat on (a)
rpraat_sample <- if (quick) 50L else 500L   # rPraat on (b)
rpraat_reps <- 2L

options(cli.progress_show_after = Inf)  # no progress bar in the output

bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-read-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)
praat <- unname(Sys.which("praat"))
praat_script <- normalizePath("bench/read.praat")
gnu_time <- "/usr/bin/time"
have_praat <- nzchar(praat)
have_rpraat <- requireNamespace("rPraat", quietly = TRUE)
have_time <- file.exists(gnu_time)

# --- Files (long_file() and many_files(): make-textgrid.R) --------------------

cat(sprintf("pelmora %s from %s%s\n", packageVersion("pelmora"), dirname(find.package("pelmora")),
            if (quick) "  (quick run)" else ""))
cat("generating files in", bench_dir, "...\n")
big <- long_file(n_big)
big_mb <- file.size(big) / 1e6
dir_b <- many_files(n_files)
files_b <- list.files(dir_b, full.names = TRUE)
b_mb <- sum(file.size(files_b)) / 1e6

# --- Timing ------------------------------------------------------------------

run_praat <- function(...) {
  out <- suppressWarnings(system2(praat, c("--no-pref-files", "--run", shQuote(c(...))),
                                  stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0L) stop("praat failed: ", paste(out, collapse = "\n"))
  out
}

# Peak resident set size, in MB, of a command run under GNU time.
peak_rss_mb <- function(command, args) {
  out <- suppressWarnings(system2(gnu_time, c("-v", command, args), stdout = FALSE, stderr = TRUE))
  line <- grep("Maximum resident set size", out, value = TRUE)
  if (length(line) != 1L) stop("no peak RSS from ", gnu_time, ":\n", paste(out, collapse = "\n"))
  as.numeric(sub(".*:\\s*", "", line)) * 1024 / 1e6
}

rows <- list()
add_row <- function(set, reader, t, files, mb, items, note = "") {
  rows[[length(rows) + 1L]] <<- data.frame(
    set = set, reader = reader, seconds = t$elapsed, cpu = t$cpu,
    files_s = files / t$elapsed, mb_s = mb / t$elapsed, items_s = items / t$elapsed,
    note = note, stringsAsFactors = FALSE
  )
}

# --- (a) one big file ---------------------------------------------------------

# Praat's startup, the time of an empty script, is measured in the same
# rotations as the reading, and the best of all its runs subtracted.
empty <- file.path(tempdir(), "empty.praat")
writeLines(character(), empty)
praat_runs <- function(...) {
  if (!have_praat) return(list())
  args <- c(...)
  list(praat = function() run_praat(praat_script, args), empty = function() run_praat(empty))
}
# tg_read() of `path`, and beside it the floor the native library sets:
# tg_tokens() of the same text (the texts of many files joined into one),
# read into memory beforehand.
tg_runs <- function(path, summarise) {
  files <- if (dir.exists(path)) list.files(path, full.names = TRUE) else path
  text <- paste(vapply(files, function(f) readChar(f, file.size(f), useBytes = TRUE), ""), collapse = "\n")
  Encoding(text) <- "UTF-8"
  list(tg1 = function() summarise(tg_read(path)),
       tokens = function() nrow(tg_tokens(text)))
}

if (!have_praat) cat("\nPraat: skipped (`praat` is not on the PATH)\n")

set_a <- sprintf("(a) 1 file, %s intervals, %.1f MB", format(n_big, big.mark = ",", scientific = FALSE), big_mb)
cat("\n", set_a, "\n", sep = "")
a <- best_of(reps, c(
  tg_runs(big, function(x) c(rows = nrow(x), zero_length = sum(x$xmin == x$xmax))),
  praat_runs("file", big)
))
cat(sprintf("tg_read: %.0f rows, %.0f of them zero-length", a$tg1$value[["rows"]], a$tg1$value[["zero_length"]]))
if (have_praat) {
  praat_intervals <- as.numeric(a$praat$value[length(a$praat$value)])
  cat(sprintf("; Praat: %.0f intervals (it keeps one of several that start at the same time)", praat_intervals))
}
cat("\n")

# rPraat grows its vectors one interval at a time, so its time per interval
# rises with the file's length; on 10^6 intervals it would run for hours.
# It is timed on shorter files of the same kind, beside tg_read() on the
# same files, and its time on the big file bounded from below by scaling the
# largest of them linearly.
if (have_rpraat) {
  ladder <- lapply(rpraat_sizes, function(n) {
    path <- long_file(n)
    r <- best_of(rpraat_reps, list(function() rPraat::tg.read(path)))[[1]]
    t <- best_of(reps, list(function() tg_read(path)))[[1]]
    cat(sprintf("rPraat tg.read, %6.0f intervals: %7.2f s (%6.1f us/interval); tg_read %.3f s; ratio %.0f\n",
                n, r$elapsed, r$elapsed / n * 1e6, t$elapsed, r$elapsed / t$elapsed))
    list(n = n, rpraat = r, tg = t)
  })
  top <- ladder[[length(ladder)]]
  scale_a <- n_big / top$n
  a_rpraat <- list(elapsed = top$rpraat$elapsed * scale_a, cpu = top$rpraat$cpu * scale_a)
  a_rpraat_quadratic <- top$rpraat$elapsed * scale_a^2
} else {
  cat("rPraat: skipped (not installed; install.packages(\"rPraat\") to include it)\n")
}

# --- (b) many small files ----------------------------------------------------

set_b <- sprintf("(b) %s files, 4 tiers x 50 intervals, %.1f MB", format(n_files, big.mark = ","), b_mb)
cat("\n", set_b, "\n", sep = "")
items_b <- n_files * 200
b <- best_of(reps, c(tg_runs(dir_b, nrow), praat_runs("dir", dir_b)))
stopifnot(b$tg1$value == items_b)
if (have_praat) stopifnot(as.numeric(b$praat$value[length(b$praat$value)]) == n_files)
if (have_rpraat) {
  sample_files <- files_b[seq_len(rpraat_sample)]
  r <- best_of(rpraat_reps, list(function() lapply(sample_files, rPraat::tg.read)))[[1]]
  scale_b <- n_files / rpraat_sample
  b_rpraat <- list(elapsed = r$elapsed * scale_b, cpu = r$cpu * scale_b)
  cat(sprintf("rPraat tg.read, %d files: %.2f s\n", rpraat_sample, r$elapsed))
}

# --- Rows --------------------------------------------------------------------

if (have_praat) {
  startup <- if (a$empty$elapsed <= b$empty$elapsed) a$empty else b$empty
  cat(sprintf("\nPraat startup (empty script): %.2f s\n", startup$elapsed))
  net <- function(t) list(elapsed = t$elapsed - startup$elapsed, cpu = t$cpu - startup$cpu)
  a$praat_net <- net(a$praat)
  b$praat_net <- net(b$praat)
}
add_row("a", "tg_read", a$tg1, 1, big_mb, n_big)
add_row("a", "tg_tokens of its text", a$tokens, 1, big_mb, n_big, "the floor: the token table alone")
if (have_praat) {
  add_row("a", "Praat, whole process", a$praat, 1, big_mb, praat_intervals)
  add_row("a", "Praat, minus startup", a$praat_net, 1, big_mb, praat_intervals)
}
if (have_rpraat) {
  add_row("a", "rPraat tg.read (lower bound)", a_rpraat, 1, big_mb, n_big,
          sprintf("%.0f-interval file x %.0f", top$n, scale_a))
}
add_row("b", "tg_read", b$tg1, n_files, b_mb, items_b)
add_row("b", "tg_tokens of their texts", b$tokens, n_files, b_mb, items_b, "the floor: one text, joined")
if (have_praat) {
  add_row("b", "Praat, whole process", b$praat, n_files, b_mb, items_b)
  add_row("b", "Praat, minus startup", b$praat_net, n_files, b_mb, items_b)
}
if (have_rpraat) {
  add_row("b", "rPraat tg.read (extrapolated)", b_rpraat, n_files, b_mb, items_b,
          sprintf("%d files took %.1f s", rpraat_sample, r$elapsed))
}

# --- The table ---------------------------------------------------------------

table <- do.call(rbind, rows)
cat(sprintf("\nBest of %d runs (rPraat: best of %d), wall-clock seconds; cpu = user + system.\n\n", reps, rpraat_reps))
for (set in c("a", "b")) {
  cat(if (set == "a") set_a else set_b, "\n")
  cat(sprintf("  %-31s %9s %9s %9s %8s %12s  %s\n", "reader", "seconds", "cpu", "files/s", "MB/s", "intervals/s", ""))
  part <- table[table$set == set, ]
  for (i in seq_len(nrow(part))) {
    with(part[i, ], cat(sprintf("  %-31s %9.2f %9.2f %9.1f %8.1f %12.0f  %s\n",
                                reader, seconds, cpu, files_s, mb_s, items_s, note)))
  }
  cat("\n")
}

verdict <- function(ok) if (ok) "met" else "NOT met"
cat("Against the targets (ratios of wall time; of CPU time in brackets):\n")
cat(sprintf("  tg_read takes %.2f x tg_tokens of the same text on (a) [%.2f], %.2f x on (b) [%.2f]; aim <= 1.5\n",
            a$tg1$elapsed / a$tokens$elapsed, a$tg1$cpu / a$tokens$cpu,
            b$tg1$elapsed / b$tokens$elapsed, b$tg1$cpu / b$tokens$cpu))
if (have_praat) {
  cat(sprintf("  (a) tg_read takes %.2f x Praat's time minus startup [%.2f]; %.2f x its whole process; target <= 2: %s\n",
              a$tg1$elapsed / a$praat_net$elapsed, a$tg1$cpu / a$praat_net$cpu,
              a$tg1$elapsed / a$praat$elapsed, verdict(a$tg1$elapsed <= 2 * a$praat_net$elapsed)))
  tg <- b$tg1
  cat(sprintf("  (b) tg_read reads %.0f files/s, Praat %.0f minus startup (%.0f whole process): %.2f x Praat's rate [%.2f]; target >= 1: %s\n",
              n_files / tg$elapsed, n_files / b$praat_net$elapsed, n_files / b$praat$elapsed,
              b$praat_net$elapsed / tg$elapsed, b$praat_net$cpu / tg$cpu,
              verdict(tg$elapsed <= b$praat_net$elapsed)))
}
if (have_rpraat) {
  cat(sprintf("  (a) tg_read is at least %.0f x faster than rPraat [%.0f] (%.0f x if rPraat's time grows as n^2; %.0f x on the %.0f-interval file itself); target >= 10: %s\n",
              a_rpraat$elapsed / a$tg1$elapsed, a_rpraat$cpu / a$tg1$cpu, a_rpraat_quadratic / a$tg1$elapsed,
              top$rpraat$elapsed / top$tg$elapsed, top$n, verdict(a_rpraat$elapsed >= 10 * a$tg1$elapsed)))
  tg <- b$tg1
  cat(sprintf("  (b) tg_read is %.1f x faster than rPraat [%.1f] (rPraat extrapolated from %d files); target >= 10: %s\n",
              b_rpraat$elapsed / tg$elapsed, b_rpraat$cpu / tg$cpu, rpraat_sample,
              verdict(b_rpraat$elapsed >= 10 * tg$elapsed)))
}

# --- Peak memory on the big file ----------------------------------------------

cat("\nPeak resident set size on (a), one run each:\n")
if (have_time) {
  rscript <- file.path(R.home("bin"), "Rscript")
  lib <- deparse(dirname(find.package("pelmora")))
  load_only <- sprintf(".libPaths(c(%s, .libPaths())); library(pelmora)", lib)
  read_big <- sprintf("%s; x <- tg_read(%s)", load_only, deparse(big))
  r_base <- peak_rss_mb(rscript, c("-e", shQuote(load_only)))
  r_peak <- peak_rss_mb(rscript, c("-e", shQuote(read_big)))
  cat(sprintf("  %-44s %6.0f MB\n", "Rscript -e 'library(pelmora)'", r_base))
  cat(sprintf("  %-44s %6.0f MB: %.0f MB above the baseline, %.2f x the file (%.0f MB); target <= 4: %s\n",
              "Rscript -e 'library(pelmora); tg_read(big)'", r_peak, r_peak - r_base, (r_peak - r_base) / big_mb, big_mb, verdict(r_peak - r_base <= 4 * big_mb)))
  if (have_praat) {
    p_base <- peak_rss_mb(praat, c("--no-pref-files", "--run", shQuote(empty)))
    p_peak <- peak_rss_mb(praat, c("--no-pref-files", "--run", shQuote(praat_script), "file", shQuote(big)))
    cat(sprintf("  %-44s %6.0f MB\n", "praat --run <empty script>", p_base))
    cat(sprintf("  %-44s %6.0f MB: %.0f MB above the baseline, %.2f x the file (%.2f x with the baseline)\n",
                "praat --run bench/read.praat file big", p_peak, p_peak - p_base, (p_peak - p_base) / big_mb, p_peak / big_mb))
  }
} else {
  cat(sprintf("  skipped: %s is missing (apt-get install time)\n", gnu_time))
}
