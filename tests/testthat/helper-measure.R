# Praat's analyses of sounds it makes from formulas (measure.praat), as
# tables in the shape of praat_read(), and Praat's answers to its queries
# over random intervals, to compare tg_measure() with. Used by
# test-measure.R.

# The sounds of measure.praat: their durations, and stretches of silence.
measure_durations <- c(1.0, 0.8)
measure_pauses <- list(c(0.42, 0.57), c(0.3, 0.36, 0.6, 0.63))

# Random intervals that tile each sound: boundaries anywhere, at round
# times, in the pauses, and in pairs closer than a frame's step.
measure_intervals <- function(n = 30L) {
  rows <- lapply(seq_along(measure_durations), function(s) {
    d <- measure_durations[[s]]
    b <- c(stats::runif(n, 0, d), round(stats::runif(6L, 0, d), 2), measure_pauses[[s]] + 0.01)
    close <- sample(b, 8L)
    b <- sort(unique(c(b, close + stats::runif(8L, 0.0005, 0.009))))
    b <- b[b > 0 & b < d]
    data.frame(sound = s, t1 = c(0, b), t2 = c(b, d))
  })
  do.call(rbind, rows)
}

# An item table of one grid per sound ("s1.TextGrid", ...): the intervals as
# tier 1 "words", and a point tier "tones" that tg_measure() must leave out.
measure_grid <- function(intervals) {
  file <- sprintf("grids/s%d.TextGrid", intervals$sound)
  words <- data.frame(file = file, tier = 1L, tier_name = "words", tier_class = "IntervalTier",
                      index = as.integer(stats::ave(intervals$t1, intervals$sound, FUN = seq_along)),
                      xmin = intervals$t1, xmax = intervals$t2, label = sprintf("w%d", seq_len(nrow(intervals))),
                      stringsAsFactors = FALSE)
  tones <- data.frame(file = sprintf("grids/s%d.TextGrid", seq_along(measure_durations)), tier = 2L,
                      tier_name = "tones", tier_class = "TextTier", index = 1L, xmin = 0.2, xmax = 0.2,
                      label = "H", stringsAsFactors = FALSE)
  x <- rbind(words, tones)
  x[order(x$file, x$tier, x$index), , drop = FALSE]
}

# Runs measure.praat on `intervals` at proportional times `at`. Returns
# list(tracks, axes, answers): `tracks` the tables Pitch, Formant,
# Intensity, Harmonicity, PitchTier and IntensityTier in the shape of
# praat_read(); `axes` each analysis's time axis; `answers` Praat's answers
# (sound, row, column, value; NA where undefined); `folder` the analyses as
# Praat saved them (s1.Pitch, s2.Pitch, ..., in text, short text and binary).
measure_praat <- function(intervals, at) {
  # Praat saves its analyses beside the intervals (s1.Pitch, ...)
  folder <- tempfile("measure")
  dir.create(folder)
  file <- file.path(folder, "intervals.tsv")
  utils::write.table(data.frame(sound = intervals$sound, t1 = praat_time(intervals$t1), t2 = praat_time(intervals$t2)),
                     file, sep = "\t", quote = FALSE, row.names = FALSE)
  lines <- praat_run("measure.praat", c(file, paste(at, collapse = " ")))
  name <- sub("\t.*", "", lines)
  table <- function(which) {
    text <- sub("^[^\t]*\t", "", lines[name == which])
    t <- utils::read.delim(text = text, colClasses = "character", check.names = FALSE)
    for (column in setdiff(names(t), c("file", "column"))) {
      t[[column]] <- if (column %in% c("frame", "index", "nx", "sound", "row")) as.integer(t[[column]]) else praat_values(t[[column]])
      t[[column]][is.nan(t[[column]])] <- NA
    }
    t
  }
  tracks <- list(Pitch = table("pitch"), Formant = table("formant"), Intensity = table("intensity"),
                 Harmonicity = table("harmonicity"), PitchTier = table("pitchtier"),
                 IntensityTier = table("intensitytier"))
  # Silent frames of a Harmonicity are NA in praat_read()'s table.
  tracks$Harmonicity$hnr[tracks$Harmonicity$hnr == -200] <- NA
  list(tracks = tracks, axes = table("axes"), answers = table("answers"), folder = folder)
}

# Compares the measurement columns of `got` (tg_measure() of the grid of
# `intervals`) with Praat's answers, column by column: the same number to
# 1e-9 of its size (or of 1, for the deviations of nearly flat stretches,
# which are rounding noise), NA where Praat's is undefined. `prefix` names
# the columns in Praat's answers. Returns list(compared, without): the number
# of values compared, and the columns Praat has no answers for.
expect_praat_measures <- function(got, intervals, praat, prefix = "", label = "") {
  rows <- which(got$tier == 1L)
  sound <- as.integer(sub(".*s([0-9]+)[.]TextGrid$", "\\1", got$file[rows]))
  row_in_intervals <- match(paste(sound, got$xmin[rows], got$xmax[rows]),
                            paste(intervals$sound, intervals$t1, intervals$t2))
  answers <- praat$answers
  columns <- setdiff(names(got), names(pelmora:::item_columns))
  compared <- 0
  without <- character()
  for (column in columns) {
    a <- answers[answers$column == paste0(prefix, column), , drop = FALSE]
    if (nrow(a) == 0L) {
      without <- c(without, column)
      next
    }
    want <- a$value[match(row_in_intervals, a$row)]
    testthat::expect_false(anyNA(match(row_in_intervals, a$row)), label = sprintf("%s: Praat has %s for every interval", label, column))
    value <- got[[column]][rows]
    same <- (is.na(value) & is.na(want)) |
      (!is.na(value) & !is.na(want) & abs(value - want) <= 1e-9 * pmax(abs(want), 1))
    bad <- which(!same)
    testthat::expect(length(bad) == 0L, sprintf(
      "%s %s: %d of %d intervals differ from Praat; the first, [%.17g, %.17g]: %.17g, Praat %.17g",
      label, column, length(bad), length(same), got$xmin[rows][bad[1]], got$xmax[rows][bad[1]],
      value[bad[1]], want[bad[1]]))
    compared <- compared + length(same)
  }
  list(compared = compared, without = without)
}
