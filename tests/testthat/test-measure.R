# tg_measure(): Praat's answers to its queries over every interval, and the
# pairing of grids with analyses.

test_that("tg_measure() gives Praat's answers for every interval of random grids", {
  praat_bin()
  set.seed(18)
  intervals <- measure_intervals()
  at <- c(0, 0.25, 0.5, 0.75, 1)
  praat <- measure_praat(intervals, at)
  x <- measure_grid(intervals)
  all_stats <- c("mean", "min", "max", "sd", "median")
  cases <- list(
    list(kind = "Pitch", stats = all_stats, prefix = ""),
    list(kind = "Formant", stats = all_stats, prefix = ""),
    list(kind = "Intensity", stats = all_stats, prefix = ""),
    list(kind = "Harmonicity", stats = c("mean", "min", "max", "sd"), prefix = ""),
    # (the standard deviation of a PitchTier is not Praat's: next test)
    list(kind = "PitchTier", stats = "mean", prefix = "pitchtier_"),
    list(kind = "IntensityTier", stats = NULL, prefix = "intensitytier_")
  )
  compared <- 0
  for (case in cases) {
    tracks <- praat$tracks[[case$kind]]
    got <- tg_measure(x, "words", tracks, at = at, stats = case$stats)
    expect_identical(got[names(x)], x[x$tier == 1L, , drop = FALSE], ignore_attr = TRUE)
    checked <- expect_praat_measures(got, intervals, praat, case$prefix, case$kind)
    compared <- compared + checked$compared
    # Praat has no query for these; they are computed as for the formants.
    expect_identical(checked$without, if (case$kind == "Formant") {
      paste0("B", rep(1:5, each = 4), "_", c("mean", "min", "max", "sd"))
    } else character())
    if (!case$kind %in% c("PitchTier", "IntensityTier")) {
      # The same with the time axes as the files give them (the domain
      # then reaches to the sound's ends: sums rounded otherwise).
      with_axes <- tracks
      attr(with_axes, "tracks") <- praat$axes
      expect_equal(tg_measure(x, "words", with_axes, at = at, stats = case$stats), got, tolerance = 1e-12)
    }
  }
  # Praat answered for thousands of values, undefined for some (pauses,
  # short intervals, missing formants) and not for most.
  expect_gt(compared, 5000)
  undefined <- mean(is.na(praat$answers$value))
  expect_gt(undefined, 0.02)
  expect_lt(undefined, 0.5)
})

test_that("the analyses as praat_read() reads Praat's files measure as the frames Praat lists", {
  praat_bin()
  set.seed(21)
  intervals <- measure_intervals(20L)
  praat <- measure_praat(intervals, c(0.25, 0.5))
  x <- measure_grid(intervals)
  for (kind in c("Pitch", "Formant", "Intensity", "Harmonicity", "PitchTier", "IntensityTier")) {
    stats <- if (kind %in% c("PitchTier", "IntensityTier")) c("mean", "sd") else c("mean", "min", "max", "sd")
    files <- file.path(praat$folder, paste0("s", 1:2, ".", kind))
    read <- praat_read(files)
    expect_equal(tg_measure(x, "words", read, at = c(0.25, 0.5), stats = stats),
                 tg_measure(x, "words", praat$tracks[[kind]], at = c(0.25, 0.5), stats = stats),
                 tolerance = 1e-12, label = kind)
  }
})

test_that("the standard deviation of a PitchTier is that of its curve over the interval", {
  praat_bin()
  set.seed(20)
  intervals <- measure_intervals(20L)
  praat <- measure_praat(intervals, 0.5)
  x <- measure_grid(intervals)
  at <- seq(0, 1, length.out = 4001L)
  got <- tg_measure(x, "words", praat$tracks[["PitchTier"]], at = at, stats = c("mean", "sd"))
  curve <- as.matrix(got[paste0("f0_at_", at)])
  # the root mean square of the curve's difference from its mean, by the
  # trapezoid rule on 4,000 steps
  d2 <- (curve - got$f0_mean)^2
  numeric <- sqrt(rowMeans((d2[, -1L] + d2[, -ncol(d2)]) / 2))
  expect_equal(got$f0_sd, numeric, tolerance = 1e-4)
  # never more than half the range of the curve's values
  spread <- apply(curve, 1L, function(v) diff(range(v))) / 2
  expect_true(all(got$f0_sd <= spread * (1 + 1e-12)))
  # by hand: 100 Hz at 0.1 s, 200 Hz at 0.3 s, over 0 to 0.4 s: mean 150,
  # variance (0.1 * 50^2 + 0.2 * 50^2 / 3 + 0.1 * 50^2) / 0.4
  tier <- data.frame(file = "a.PitchTier", index = 1:2, time = c(0.1, 0.3), f0 = c(100, 200))
  grid <- data.frame(file = "a.TextGrid", tier = 1L, tier_name = "words", tier_class = "IntervalTier",
                     index = 1L, xmin = 0, xmax = 0.4, label = "one")
  one <- tg_measure(grid, "words", tier, stats = c("mean", "sd"))
  expect_equal(one$f0_mean, 150)
  expect_equal(one$f0_sd, sqrt((0.1 * 2500 + 0.2 * 2500 / 3 + 0.1 * 2500) / 0.4))
})

test_that("tg_measure() gives the same numbers whatever the order of rows", {
  praat_bin()
  set.seed(19)
  intervals <- measure_intervals(15L)
  praat <- measure_praat(intervals, 0.5)
  x <- measure_grid(intervals)
  for (tracks in praat$tracks[c("Pitch", "Formant", "PitchTier")]) {
    stats <- if ("frame" %in% names(tracks)) c("mean", "median", "sd") else "mean"
    want <- tg_measure(x, "words", tracks, at = 0.5, stats = stats)
    shuffled <- tracks[sample.int(nrow(tracks)), , drop = FALSE]
    expect_identical(tg_measure(x, "words", shuffled, at = 0.5, stats = stats), want)
    backwards <- x[rev(seq_len(nrow(x))), , drop = FALSE]
    got <- tg_measure(backwards, "words", tracks, at = 0.5, stats = stats)
    expect_identical(got[rev(seq_len(nrow(got))), , drop = FALSE], want, ignore_attr = TRUE)
  }
})

# A small Pitch by hand: frames every 0.1 s from 0.1 s, the second unvoiced.
hand_pitch <- function(file = "tracks/a.Pitch") {
  data.frame(file = file, frame = 1:3, time = 0.1 + (0:2) * 0.1, f0 = c(100, NA, 200), strength = 0.9,
             intensity = 0.5, stringsAsFactors = FALSE)
}

hand_grid <- function(files = "grids/a.TextGrid") {
  do.call(rbind, lapply(files, function(f) {
    data.frame(file = f, tier = 1L, tier_name = "words", tier_class = "IntervalTier", index = 1:2,
               xmin = c(0, 0.2), xmax = c(0.2, 0.4), label = c("one", "two"), stringsAsFactors = FALSE)
  }))
}

test_that("tg_measure() follows Praat's curve between frames and over unvoiced ones", {
  x <- hand_grid()
  x$xmin <- c(0.05, 0.12)
  x$xmax <- c(0.35, 0.13)
  got <- tg_measure(x, "words", hand_pitch(), at = c(0, 0.5, 1), stats = c("mean", "min", "max", "median"))
  # [0.05, 0.35]: the voiced frames own 0.1 s each, flat beside the unvoiced
  # one; [0.12, 0.13] holds no frame: its minimum is that of the nearest
  # frames, its mean that of the curve there.
  expect_equal(got$f0_at_0, c(100, 100))
  expect_equal(got$f0_at_0.5, c(NA, 100))
  expect_equal(got$f0_at_1, c(200, 100))
  expect_equal(got$f0_mean, c(150, 100))
  expect_equal(got$f0_min, c(100, 100))
  expect_equal(got$f0_max, c(200, 100))
  expect_equal(got$f0_median, c(150, NA))
  expect_identical(names(got), c(names(x), "f0_at_0", "f0_at_0.5", "f0_at_1", "f0_mean", "f0_min", "f0_max",
                                 "f0_median"))
})

test_that("tg_measure() pairs grids with analyses by file name, or by `by`", {
  x <- hand_grid(c("grids/a.TextGrid", "grids/b.TextGrid", "grids/c.TextGrid"))
  tracks <- rbind(hand_pitch("tracks/b.Pitch"), transform(hand_pitch("tracks/a.Pitch"), f0 = f0 * 2))
  expect_warning(tg_measure(x, "words", tracks), class = "pelmora_warning")
  got <- suppressWarnings(tg_measure(x, "words", tracks))
  expect_equal(got$f0_mean, c(200, 400, 100, 200, NA, NA))
  w <- tryCatch(tg_measure(x, "words", tracks), warning = identity)
  expect_match(conditionMessage(w), "1 grid has no analysis", fixed = TRUE)
  expect_match(conditionMessage(w), "grids/c.TextGrid", fixed = TRUE)
  expect_identical(w$files, "grids/c.TextGrid")

  # One warning for all the grids without an analysis.
  warnings <- 0L
  withCallingHandlers(tg_measure(x, "words", hand_pitch("tracks/z.Pitch")),
                      warning = function(w) { warnings <<- warnings + 1L; invokeRestart("muffleWarning") })
  expect_identical(warnings, 1L)

  # No analysis at all.
  expect_warning(tg_measure(x, "words", tracks[0, ]), "3 grids have no analysis", class = "pelmora_warning")
  got <- suppressWarnings(tg_measure(x, "words", tracks[0, ], at = 0.5, stats = c("mean", "median")))
  expect_true(all(is.na(got[c("f0_at_0.5", "f0_mean", "f0_median")])))

  by <- function(file) toupper(substr(basename(file), 1L, 1L))
  tracks$file <- c(rep("B-take2.Pitch", 3), rep("A-take1.Pitch", 3))
  expect_warning(tg_measure(x, "words", tracks, by = by), class = "pelmora_warning")
  got <- suppressWarnings(tg_measure(x, "words", tracks, by = by))
  expect_equal(got$f0_mean, c(200, 400, 100, 200, NA, NA))
  expect_silent(tg_measure(x[x$file != "grids/c.TextGrid", ], "words", tracks, by = by))
})

test_that("tg_measure() stops with an argument error for what it cannot measure", {
  x <- hand_grid()
  x_points <- transform(x, tier_class = "TextTier")
  two <- rbind(hand_pitch("one/a.Pitch"), hand_pitch("two/a.Pitch"))
  gap <- hand_pitch()[-2, ]
  tier <- data.frame(file = "a.PitchTier", index = 1:2, time = c(0.1, 0.2), f0 = c(100, 110))
  cases <- list(
    list(x = x, tier = "phones", tracks = hand_pitch(), stats = "mean", at = NULL, what = "has a tier named \"phones\""),
    list(x = x_points, tier = "words", tracks = hand_pitch(), stats = "mean", at = NULL, what = "is a point tier"),
    list(x = x, tier = "words", tracks = hand_pitch(), stats = "average", at = NULL, what = "`stats` must hold"),
    list(x = x, tier = "words", tracks = tier, stats = "median", at = NULL, what = "a PitchTier has no \"median\""),
    list(x = x, tier = "words", tracks = hand_pitch(), stats = "mean", at = 1.5, what = "`at` must be"),
    list(x = x, tier = "words", tracks = list(), stats = "mean", at = NULL, what = "`tracks` must be a data frame"),
    list(x = x, tier = "words", tracks = data.frame(file = "a", time = 1), stats = "mean", at = NULL,
         what = "`tracks` must have the columns"),
    list(x = x, tier = "words", tracks = two, stats = "mean", at = NULL, what = "more than one file for the key \"a\""),
    list(x = x, tier = "words", tracks = gap, stats = "mean", at = NULL, what = "must number the frames"),
    list(x = x, tier = "words", tracks = tier[c("file", "index", "time")], stats = "mean", at = NULL,
         what = "a PointProcess has no \"mean\"; it has \"count\""),
    list(x = x, tier = "words", tracks = tier[c("file", "index", "time")], stats = "count", at = 0.5,
         what = "a PointProcess has no values at times")
  )
  for (case in cases) {
    err <- expect_error(tg_measure(case$x, case$tier, case$tracks, at = case$at, stats = case$stats),
                        class = "pelmora_error_argument")
    expect_match(conditionMessage(err), case$what, fixed = TRUE)
  }
})

test_that("tg_measure() keeps the tier table of tg_read()", {
  path <- system.file("extdata", "example.TextGrid", package = "pelmora")
  grid <- tg_read(path)
  time <- seq(0.015, 2.2, by = 0.01)
  pitch <- data.frame(file = "example.Pitch", frame = seq_along(time), time = time, f0 = 120, strength = 0.9,
                      intensity = 0.5)
  got <- tg_measure(grid, "words", pitch, stats = "mean")
  expect_identical(attr(got, "tiers"), attr(grid, "tiers"))
  expect_identical(got[names(grid)], grid[grid$tier_name == "words", ], ignore_attr = TRUE)
})

test_that("tg_measure() counts the points of a PointProcess in each interval", {
  x <- hand_grid(c("grids/a.TextGrid", "grids/b.TextGrid"))
  points <- data.frame(file = c(rep("a.PointProcess", 4), "b.PointProcess"), index = c(1:4, 1L),
                       time = c(0.1, 0.15, 0.2, 0.3, 0.5))
  got <- tg_measure(x, "words", points, stats = "count")
  # 0.2 is the end of one interval and the start of the next
  expect_identical(got$points_count, c(3, 2, 0, 0))
  expect_identical(names(got), c(names(x), "points_count"))
})
