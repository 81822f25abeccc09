# Speed of tg_measure(): 10^5 intervals of 1,000 grids against their Pitch
# and Formant analyses (10 s each, made by Praat when it is installed and
# made up otherwise), beside the time to read those analyses: praat_read()
# when the package has it, rPraat's pitch.read() and formant.read() when
# rPraat is installed (on 100 of the files, for scale), and utils::read.delim()
# of the same frames as one tab-separated file, for a floor.
# Run after `make install`: R_LIBS=lib Rscript bench/measure.R
suppressPackageStartupMessages(library(pelmora))

time_it <- function(label, expr, reps = 3L) {
  times <- vapply(seq_len(reps), function(i) system.time(force(expr()))[c("elapsed", "user.self", "sys.self")], numeric(3))
  best <- which.min(times[1, ])
  cat(sprintf("%-64s best %.3f s (user %.3f, sys %.3f), median %.3f s, %d runs\n", label, times[1, best],
              times[2, best], times[3, best], stats::median(times[1, ]), reps))
}

set.seed(1)
files <- 1000L
per_grid <- 100L
duration <- 10
dir <- file.path(tempdir(), "measure-bench")
dir.create(dir, showWarnings = FALSE)

# One 10-s sound analysed by Praat, its analyses copied under 1,000 names.
praat <- Sys.which("praat")
if (nzchar(praat)) {
  script <- file.path(dir, "make.praat")
  writeLines(c(
    "form Make", "  sentence Folder", "endform",
    sprintf(paste0("Create Sound from formula: \"s\", 1, 0, %g, 16000, \"if (x mod 1) < 0.8 then ",
                   "(sin(2*pi*(110 + 10*x)*x) + 0.5*sin(4*pi*(110 + 10*x)*x) + 0.3*sin(6*pi*(110 + 10*x)*x)) ",
                   "else 0 fi\""), duration),
    "To Pitch: 0, 75, 600", "Save as text file: folder$ + \"/s.Pitch\"",
    "selectObject: 1", "To Formant (burg): 0, 5, 5500, 0.025, 50", "Save as text file: folder$ + \"/s.Formant\"",
    "selectObject: 2", "n = Get number of frames",
    "for i to n", "  t = Get time from frame number: i", "  f = Get value in frame: i, \"Hertz\"",
    "  appendInfoLine: i, tab$, t, tab$, f", "endfor"
  ), script)
  frames <- system2(praat, c("--no-pref-files", "--run", script, dir), stdout = TRUE)
  frames <- utils::read.delim(text = frames, header = FALSE, col.names = c("frame", "time", "f0"),
                              na.strings = "--undefined--")
  for (ext in c("Pitch", "Formant")) {
    file.copy(file.path(dir, paste0("s.", ext)), file.path(dir, sprintf("s%04d.%s", seq_len(files), ext)))
  }
  cat(sprintf("Pitch and Formant of a %g-s sound made by Praat, copied under %d names\n", duration, files))
} else {
  time <- 0.02 + (seq_len(997L) - 1) * 0.01
  frames <- data.frame(frame = seq_along(time), time = time, f0 = ifelse(time %% 1 < 0.8, 110 + 10 * time, NA))
  cat("Praat is not installed: a made-up Pitch\n")
}
nx <- nrow(frames)
pitch <- data.frame(file = rep(sprintf("%s/s%04d.Pitch", dir, seq_len(files)), each = nx),
                    frame = rep(frames$frame, files), time = rep(frames$time, files), f0 = rep(frames$f0, files),
                    strength = 0.9, intensity = 0.5)
# A Formant of the same frames, made up: five formants and bandwidths.
formant <- pitch[c("file", "frame", "time", "intensity")]
formant$file <- sub("[.]Pitch$", ".Formant", formant$file)
for (k in 1:5) formant[[paste0("F", k)]] <- 500 * (2 * k - 1) + 50 * sin(formant$time * k)
for (k in 1:5) formant[[paste0("B", k)]] <- 50 + 10 * k + 5 * cos(formant$time * k)

# 100 intervals per grid, between random boundaries.
b <- t(apply(matrix(stats::runif(files * (per_grid - 1L), 0, duration), files), 1L, sort))
x <- data.frame(file = rep(sprintf("grids/s%04d.TextGrid", seq_len(files)), each = per_grid), tier = 1L,
                tier_name = "words", tier_class = "IntervalTier", index = rep(seq_len(per_grid), files),
                xmin = as.vector(t(cbind(0, b))), xmax = as.vector(t(cbind(b, duration))), label = "",
                stringsAsFactors = FALSE)
cat(sprintf("%d intervals; Pitch %d frames, Formant %d frames in all\n", nrow(x), nrow(pitch), nrow(formant)))

all_stats <- c("mean", "min", "max", "sd", "median")
time_it("tg_measure(): Pitch, f0 at 0.5, mean", function() tg_measure(x, "words", pitch, at = 0.5))
time_it("tg_measure(): Pitch, f0 at 0.25/0.5/0.75, all five stats",
        function() tg_measure(x, "words", pitch, at = c(0.25, 0.5, 0.75), stats = all_stats))
time_it("tg_measure(): Formant, F1-5 B1-5 at 0.5, mean",
        function() tg_measure(x, "words", formant, at = 0.5))
time_it("tg_measure(): Formant, F1-5 B1-5 at 0.25/0.5/0.75, all five stats",
        function() tg_measure(x, "words", formant, at = c(0.25, 0.5, 0.75), stats = all_stats), reps = 2L)

# Reading the analyses.
tsv <- file.path(dir, "pitch.tsv")
utils::write.table(pitch, tsv, sep = "\t", quote = FALSE, row.names = FALSE)
time_it("utils::read.delim(): the Pitch frames as one tab-separated file", function() utils::read.delim(tsv))
if (nzchar(praat) && exists("praat_read", envir = asNamespace("pelmora"))) {
  praat_read <- get("praat_read", envir = asNamespace("pelmora"))
  paths <- file.path(dir, sprintf("s%04d.Pitch", seq_len(files)))
  time_it(sprintf("praat_read(): %d Pitch files (text)", files), function() praat_read(paths))
  paths <- file.path(dir, sprintf("s%04d.Formant", seq_len(files)))
  time_it(sprintf("praat_read(): %d Formant files (text)", files), function() praat_read(paths))
}
if (nzchar(praat) && requireNamespace("rPraat", quietly = TRUE)) {
  some <- file.path(dir, sprintf("s%04d.Pitch", seq_len(100L)))
  time_it("rPraat::pitch.read(): 100 Pitch files (text)", function() lapply(some, rPraat::pitch.read))
  some <- file.path(dir, sprintf("s%04d.Formant", seq_len(100L)))
  time_it("rPraat::formant.read(): 100 Formant files (text)", function() lapply(some, rPraat::formant.read))
}
unlink(dir, recursive = TRUE)
