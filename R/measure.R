# Measurements beside the labels: for every interval of a tier in every grid,
# the values of Praat's analyses at proportional times and their statistics
# over the interval, as Praat's own queries answer them, all intervals at once.

#' Measure Praat's analyses over every interval of a tier
#'
#' For every interval of the tier `tier` in every grid of `x`, the values of
#' the analysis `tracks` (Pitch, Formant, Intensity, Harmonicity, or a tier
#' of points such as a PitchTier) at proportional times of the interval, and
#' statistics of it over the interval. Each number is what Praat answers to
#' its own query on the same analysis (with `NA` where Praat's answer is
#' undefined), computed for all intervals of all grids at once.
#'
#' The value at proportional time `p` of an interval from `xmin` to `xmax` is
#' the value at `xmin + p * (xmax - xmin)`, interpolated linearly between
#' frames as Praat's "Get value at time" does (`NA` in an unvoiced stretch
#' of a Pitch, where a frame lacks a formant, or beyond the frames). The
#' statistics are Praat's:
#'
#' | analysis | `mean` | `min`, `max` | `sd` | `median` |
#' |---|---|---|---|---|
#' | Pitch `f0` | Get mean (Hertz) | Get minimum, Get maximum (no interpolation) | Get standard deviation | Get quantile 0.5 |
#' | Formant `F1`... | Get mean | Get minimum, Get maximum (no interpolation) | Get standard deviation | Get quantile 0.5 |
#' | Formant `B1`... | as for `F`, on the bandwidths | as for `F` | as for `F` | Get quantile of bandwidth 0.5 |
#' | Intensity | Get mean (energy) | Get minimum, Get maximum (no interpolation) | Get standard deviation | Get quantile 0.5 |
#' | Harmonicity | Get mean | Get minimum, Get maximum (no interpolation) | Get standard deviation | the median of the frames that Get mean averages |
#' | PitchTier, IntensityTier, other tiers | Get mean (curve) | - | the standard deviation of the curve (see below) | - |
#'
#' A PointProcess has no values: its one statistic, `"count"` (column
#' `points_count`), is the number of its points inside the interval, both
#' ends included (a point on a boundary counts in both intervals).
#'
#' Means and standard deviations of Pitch, Formant and Intensity are Praat's:
#' over the curve that joins the frames by straight lines, within the
#' interval, not the plain mean of the frames inside it. Minima, maxima and
#' medians take the frames whose times lie inside the interval. Praat has no
#' query for the mean, minimum, maximum or standard deviation of formant
#' bandwidths, nor for the mean and standard deviation of an IntensityTier:
#' these use the definitions of the formants' and the PitchTier's. The
#' standard deviation of a PitchTier (or another tier of points) is that of
#' the curve joining its points, over the interval: Praat's "Get standard
#' deviation (curve)" counts the curve's values at the interval's ends
#' undiminished by the mean, and answers more than the spread of the values
#' allows (52 Hz for a stretch between 90 and 120 Hz). Where Praat
#' answers for a Harmonicity with its -200 dB of silent frames (a minimum, or
#' a value at a time next to such a frame), so does `tg_measure()`.
#'
#' @param x An item table from [tg_read()], of one grid or many.
#' @param tier The interval tier whose intervals are measured: a name or a
#'   number. Grids without such a tier give no rows.
#' @param tracks A table of frames or points from [praat_read()], of one
#'   analysis for each grid: a Pitch (`frame`, `time`, `f0`, ...), Formant
#'   (`F1`..`Fk`, `B1`..`Bk`), Intensity (`intensity`) or Harmonicity (`hnr`)
#'   table, or a tier of points (`index`, `time`, and `f0`, `intensity` or
#'   `value`), or a PointProcess (`index`, `time`). The kind of analysis is told from the columns. Each file's
#'   time step and first frame are recovered from the times of its frames,
#'   or taken from an attribute `"tracks"` (a data frame with the columns
#'   `file`, `xmin`, `xmax`, `dx` and `x1`) where the table has one.
#' @param at Proportional times (between 0 and 1) at which to take values,
#'   or `NULL` for none.
#' @param stats Statistics over each interval: any of `"mean"`, `"min"`,
#'   `"max"`, `"sd"` and `"median"` (those that the analysis has, see
#'   above), `"count"` for a PointProcess, or `NULL` for none.
#' @param by A function that turns a file name (of a grid or of an analysis)
#'   into the key that pairs them. By default, the name without its folder
#'   and extension, so that `a/s1.TextGrid` pairs with `b/s1.Pitch`.
#' @return The rows of `x` for the intervals of `tier`, in the order of `x`,
#'   and for every value column of `tracks` (`f0`; `F1`..`Fk` and then
#'   `B1`..`Bk`; `intensity`; `hnr`; `value`) the columns `<column>_at_<p>`
#'   for each `p` of `at`, and then `<column>_<stat>` for each of `stats`
#'   (such as `F1_at_0.5` and `f0_mean`). A grid without an analysis gets
#'   `NA`s, and one warning names such grids.
#' @seealso [praat_read()] to read the analyses; [tg_at()] for the interval
#'   at given times.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' # a Pitch analysis as praat_read() gives it: here made up, one frame
#' # every 10 ms from 15 ms on, voiceless (NA) at first
#' time <- seq(0.015, 2.2, by = 0.01)
#' pitch <- data.frame(file = "example.Pitch", frame = seq_along(time), time = time,
#'                     f0 = ifelse(time < 0.3, NA, 120 + 20 * sin(time)),
#'                     strength = 0.9, intensity = 0.5)
#' words <- tg_measure(grid, "words", pitch, at = 0.5, stats = c("mean", "sd"))
#' words[c("label", "f0_at_0.5", "f0_mean", "f0_sd")]
tg_measure <- function(x, tier, tracks, at = NULL, stats = "mean", by = NULL) {
  check_items_(x)
  model <- track_model_(tracks)
  at <- check_at_(at)
  stats <- check_stats_(stats, model$kind)
  by <- check_by_(by)
  if (model$kind == "PointProcess" && length(at)) {
    pelmora_abort_("`at`: a PointProcess has no values at times; count its points with `stats = \"count\"`.",
                  class = "pelmora_error_argument")
  }
  picked <- pick_tier_(x, tier)
  has <- !is.na(picked$tier)
  if (!any(has)) {
    pelmora_abort_(sprintf("No grid of `x` has a tier %s (`tier`).", tier_asked_(tier)),
                  class = "pelmora_error_argument")
  }
  require_tier_(picked[has, , drop = FALSE], tier, "tier", interval = TRUE)
  grid_of_row <- match(x$file, picked$file)
  rows <- which(x$tier == picked$tier[grid_of_row])
  track <- pair_tracks_(picked$file, has, model$files, by)[grid_of_row[rows]]

  a <- as.double(x$xmin[rows])
  b <- as.double(x$xmax[rows])
  out <- lapply(x, `[`, rows)
  measure <- measure_kind_(model$kind)
  shared <- new.env(parent = emptyenv())
  for (column in model$columns) {
    y <- model$values[[column]]
    memo <- new.env(parent = emptyenv())
    memo$shared <- shared
    for (p in at) {
      out[[paste0(column, "_at_", format_at_(p))]] <- measure$at(model, y, track, a + p * (b - a))
    }
    for (stat in stats) {
      out[[paste0(column, "_", stat)]] <- measure[[stat]](model, y, track, a, b, memo)
    }
  }
  out <- new_data_frame_(out, length(rows))
  attr(out, "tiers") <- attr(x, "tiers", exact = TRUE)
  out
}

# The statistics tg_measure() knows, and those of each kind of analysis.
measure_stats <- c("mean", "min", "max", "sd", "median", "count")

stats_of_kind_ <- function(kind) {
  switch(kind,
    PitchTier = , IntensityTier = , RealTier = c("mean", "sd"),
    PointProcess = "count",
    c("mean", "min", "max", "sd", "median")
  )
}

check_at_ <- function(at) {
  if (is.null(at)) return(double())
  if (!is.numeric(at) || anyNA(at) || any(at < 0 | at > 1)) {
    pelmora_abort_("`at` must be proportional times between 0 and 1 (such as 0.5), or NULL.",
                  class = "pelmora_error_argument")
  }
  unique(as.double(at))
}

check_stats_ <- function(stats, kind) {
  if (is.null(stats)) return(character())
  if (!is.character(stats) || anyNA(stats) || !all(stats %in% measure_stats)) {
    pelmora_abort_(sprintf("`stats` must hold some of %s, or be NULL.",
                          paste(vapply(measure_stats, quote_shown_, ""), collapse = ", ")),
                  class = "pelmora_error_argument")
  }
  other <- setdiff(stats, stats_of_kind_(kind))
  if (length(other)) {
    pelmora_abort_(sprintf("`stats`: a %s has no %s; it has %s.", kind, quote_shown_(other[[1L]]),
                          paste(vapply(stats_of_kind_(kind), quote_shown_, ""), collapse = ", ")),
                  class = "pelmora_error_argument")
  }
  unique(stats)
}

check_by_ <- function(by) {
  if (is.null(by)) return(file_key_)
  if (!is.function(by)) {
    pelmora_abort_("`by` must be a function of file names, or NULL.", class = "pelmora_error_argument")
  }
  by
}

# The default key that pairs grids with their analyses: the file name
# without folder and extension.
file_key_ <- function(file) sub("[.][^.]*$", "", basename(file))

# A proportional time as it shows in a column name: 0.5, 0.25, 1.
format_at_ <- function(p) as.character(p)

# For each grid of `files` (those with `has`), the position of its analysis
# among `track_files`, paired by `by`; NA (and one warning naming the grids)
# where there is none. Two analyses with one key are an error.
pair_tracks_ <- function(files, has, track_files, by) {
  keys <- as.character(by(files))
  track_keys <- as.character(by(track_files))
  if (length(keys) != length(files) || length(track_keys) != length(track_files)) {
    pelmora_abort_("`by` must return one key for each file name it is given.", class = "pelmora_error_argument")
  }
  twice <- which(duplicated(track_keys) & !is.na(track_keys))
  if (length(twice)) {
    same <- track_files[track_keys == track_keys[[twice[[1L]]]]]
    pelmora_abort_(sprintf("`tracks` has more than one file for the key %s: %s.", quote_shown_(track_keys[[twice[[1L]]]]),
                          and_list_(vapply(same[1:2], quote_shown_, ""))),
                  class = "pelmora_error_argument", file = same[[1L]])
  }
  at <- match(keys, track_keys, incomparables = NA)
  lost <- which(has & is.na(at))
  if (length(lost)) {
    shown <- vapply(utils::head(files[lost], 3L), quote_shown_, "")
    more <- if (length(lost) > 3L) sprintf(" and %d more", length(lost) - 3L) else ""
    pelmora_warn_(sprintf("%d %s no analysis in `tracks`, and %s NA: %s%s.", length(lost),
                         if (length(lost) == 1L) "grid has" else "grids have",
                         if (length(lost) == 1L) "its measurements are" else "their measurements are",
                         paste(shown, collapse = ", "), more),
                 files = files[lost])
  }
  at
}

# The queries of each kind of analysis: functions (model, y, track, t) for
# values at times and (model, y, track, a, b, memo) for statistics over
# intervals [a, b], each vectorised over intervals.
measure_kind_ <- function(kind) {
  switch(kind,
    Pitch = list(at = sampled_at_, mean = sampled_mean_, min = sampled_min_, max = sampled_max_,
                 sd = sampled_sd_, median = sampled_median_),
    Formant = list(at = sampled_at_, mean = sampled_mean_, min = sampled_min_, max = sampled_max_,
                   sd = frames_sd_, median = sampled_median_),
    Intensity = list(at = vector_at_, mean = energy_mean_, min = vector_min_, max = vector_max_,
                     sd = frames_sd_, median = sampled_median_),
    Harmonicity = list(at = silent_as_praat_(vector_at_), mean = sounding_mean_,
                       min = silent_as_praat_(vector_min_), max = silent_as_praat_(vector_max_),
                       sd = sounding_sd_, median = sounding_median_),
    PointProcess = list(count = points_count_),
    list(at = tier_at_, mean = tier_mean_, sd = tier_sd_)
  )
}
