# Speed of praat_read() on many Pitch and Formant files, beside rPraat's
# pitch.read() and formant.read() (one file per call, on a sample of 50
# files) where rPraat installs.
# Praat makes the analyses of distinct sounds (formulas with an f0 glide
# that differs from file to file, pauses); the files are saved in the text
# and binary formats and praat_read() reads each set in one call.
#
#   R_LIBS=lib Rscript bench/praat-read.R
#
# Environment:
#   PELMORA_BENCH_QUICK=1  a quick run: 50 files of each class instead of 400.
#   PELMORA_BENCH_DIR=dir  where to keep the generated files between runs.
#
# rPraat is not a dependency: it is installed from CRAN into a temporary
# library for this script only, and left out when that fails. Times are
# wall-clock seconds, the best of three runs.
suppressPackageStartupMessages(library(pelmora))

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_files <- if (quick) 50L else 400L
seconds <- 4 # of each sound
reps <- 3L
rpraat_sample <- 50L
options(cli.progress_show_after = Inf)

praat <- unname(Sys.which("praat"))
if (!nzchar(praat)) {
  cat("Praat is not installed: it makes the files this benchmark reads.\n")
  quit(status = 0)
}
bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-praat-read-bench"))
dirs <- file.path(bench_dir, c("pitch-text", "pitch-binary", "formant-text", "formant-binary"))
names(dirs) <- c("pitch-text", "pitch-binary", "formant-text", "formant-binary")

# --- Files ---------------------------------------------------------------------

make_files <- function() {
  for (d in dirs) dir.create(d, showWarnings = FALSE, recursive = TRUE)
  if (length(list.files(dirs[["formant-binary"]])) == n_files) return(invisible())
  script <- tempfile(fileext = ".praat")
  writeLines(c(
    "form Files", "    sentence dir", "    natural n", "    positive seconds", "endform",
    "for i to n",
    "    f0 = 90 + 2 * i mod 150",
    "    Create Sound from formula: \"s\", 1, 0, seconds, 16000,",
    "    ... \"if (x mod 1) < 0.8 then 0.6*sin(2*pi*(f0*x + 10*x^2)) + 0.3*sin(2*pi*(600 + 40*x)*x) else 0.001*randomGauss(0, 1) fi\"",
    "    sound = selected(\"Sound\")",
    "    To Pitch: 0, 75, 600",
    "    Save as text file: dir$ + \"/pitch-text/\" + string$ (i) + \".Pitch\"",
    "    Save as binary file: dir$ + \"/pitch-binary/\" + string$ (i) + \".Pitch\"",
    "    Remove",
    "    selectObject: sound",
    "    To Formant (burg): 0, 5, 5500, 0.025, 50",
    "    Save as text file: dir$ + \"/formant-text/\" + string$ (i) + \".Formant\"",
    "    Save as binary file: dir$ + \"/formant-binary/\" + string$ (i) + \".Formant\"",
    "    plusObject: sound",
    "    Remove",
    "endfor"
  ), script)
  status <- system2(praat, c("--no-pref-files", "--run", shQuote(script), shQuote(bench_dir), n_files, seconds))
  if (status != 0) stop("Praat failed to make the files")
}

best_of <- function(f, n = reps) {
  times <- vapply(seq_len(n), function(i) {
    gc()
    system.time(f())[["elapsed"]]
  }, 0)
  min(times)
}

megabytes <- function(dir) sum(file.size(list.files(dir, full.names = TRUE))) / 2^20

# --- rPraat ------------------------------------------------------------------------

rpraat_lib <- file.path(tempdir(), "rpraat-lib")
have_rpraat <- tryCatch({
  dir.create(rpraat_lib, showWarnings = FALSE)
  if (!requireNamespace("rPraat", lib.loc = rpraat_lib, quietly = TRUE)) {
    # (a mirror may warn about its index files and still install)
    suppressWarnings(utils::install.packages("rPraat", lib = rpraat_lib, repos = "https://cloud.r-project.org",
                                             quiet = TRUE))
  }
  .libPaths(c(rpraat_lib, .libPaths()))
  requireNamespace("rPraat", quietly = TRUE)
}, error = function(e) FALSE)

# --- Runs ----------------------------------------------------------------------------

make_files()
cat(sprintf("%d files of each class and format, %g s of sound each (%s)\n\n", n_files, seconds,
            format(Sys.time(), "%Y-%m-%d %H:%M")))
rows <- list()
for (set in names(dirs)) {
  x <- praat_read(dirs[[set]])
  t <- best_of(function() praat_read(dirs[[set]]))
  rows[[length(rows) + 1L]] <- data.frame(reader = "praat_read(dir)", files = set, MB = round(megabytes(dirs[[set]]), 1),
                                          rows = nrow(x), seconds = round(t, 2))
}
if (have_rpraat) {
  # rPraat takes a file at a time, slowly: a sample of the files, read by
  # both
  for (set in c("pitch-text", "formant-text")) {
    files <- utils::head(list.files(dirs[[set]], full.names = TRUE), rpraat_sample)
    reader <- if (startsWith(set, "pitch")) rPraat::pitch.read else rPraat::formant.read
    t <- best_of(function() lapply(files, reader), n = 1L)
    mb <- round(sum(file.size(files)) / 2^20, 1)
    label <- sprintf("%s (%d files)", set, length(files))
    rows[[length(rows) + 1L]] <- data.frame(
      reader = sprintf("rPraat::%s, lapply", if (startsWith(set, "pitch")) "pitch.read" else "formant.read"),
      files = label, MB = mb, rows = NA, seconds = round(t, 2)
    )
    rows[[length(rows) + 1L]] <- data.frame(reader = "praat_read(files)", files = label, MB = mb,
                                            rows = nrow(praat_read(files)),
                                            seconds = round(best_of(function() praat_read(files)), 2))
  }
  # the two readers agree on the first candidate of every frame
  one <- list.files(dirs[["pitch-text"]], full.names = TRUE)[1L]
  theirs <- rPraat::pitch.read(one)
  ours <- praat_read(one)
  first <- vapply(theirs$frame, function(f) f$frequency[1L], 0)
  cat(sprintf("rPraat's first candidates equal praat_read()'s f0 (voiced frames): %s\n\n",
              isTRUE(all.equal(first[!is.na(ours$f0)], ours$f0[!is.na(ours$f0)]))))
} else {
  cat("rPraat could not be installed: its figures are left out.\n\n")
}
print(do.call(rbind, rows), row.names = FALSE)
