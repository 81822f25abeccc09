# Praat's analyses as tables of frames or points (one row per frame or point,
# as praat_read() gives them), described for measuring: which kind of
# analysis a table holds, its value columns, and the time axis of each file.

# The kinds of table, told from their columns: a sampled analysis has a
# `frame` column, a tier of points an `index` column.
track_kinds_ <- c("Pitch", "Formant", "Intensity", "Harmonicity", "PitchTier", "IntensityTier", "RealTier",
                  "PointProcess")

# The kind of the table `tracks` (one of track_kinds_), or an argument error
# saying which columns were expected.
track_kind_ <- function(tracks, arg = "tracks") {
  if (!is.data.frame(tracks)) {
    pelmora_abort_(sprintf("`%s` must be a data frame of frames or points, as praat_read() gives, not %s.", arg,
                          class(tracks)[[1L]]), class = "pelmora_error_argument")
  }
  has <- function(x) x %in% names(tracks)
  base <- if (has("frame")) "frame" else if (has("index")) "index" else NA_character_
  missing <- setdiff(c("file", "time"), names(tracks))
  if (is.na(base) || length(missing)) {
    pelmora_abort_(sprintf("`%s` must have the columns `file`, `frame` (or `index`) and `time` of praat_read(); it has %s.",
                          arg, if (ncol(tracks)) paste0("`", names(tracks), "`", collapse = ", ") else "none"),
                  class = "pelmora_error_argument")
  }
  kind <- if (base == "frame") {
    if (has("f0")) "Pitch" else if (any(grepl("^F[0-9]+$", names(tracks)))) "Formant"
    else if (has("hnr")) "Harmonicity" else if (has("intensity")) "Intensity" else NA_character_
  } else {
    if (has("f0")) "PitchTier" else if (has("intensity")) "IntensityTier" else if (has("value")) "RealTier"
    else "PointProcess"
  }
  if (is.na(kind)) {
    pelmora_abort_(sprintf("`%s` has frames but none of the value columns `f0`, `F1`, `intensity` or `hnr`.", arg),
                  class = "pelmora_error_argument")
  }
  kind
}

# The columns of a table of kind `kind` that are measured: f0 of a Pitch (its
# strengths and intensities are the analysis's own bookkeeping), the
# formants and then the bandwidths of a Formant, in the order of their
# numbers; the value of the others; for a PointProcess, which has no values,
# the stand-in "points".
track_value_columns_ <- function(tracks, kind) {
  switch(kind,
    Pitch = "f0",
    Formant = {
      f <- grep("^F[0-9]+$", names(tracks), value = TRUE)
      b <- grep("^B[0-9]+$", names(tracks), value = TRUE)
      c(f[order(as.integer(substring(f, 2L)))], b[order(as.integer(substring(b, 2L)))])
    },
    Intensity = "intensity",
    Harmonicity = "hnr",
    PitchTier = "f0",
    IntensityTier = "intensity",
    RealTier = "value",
    PointProcess = "points" # no values: its points are counted
  )
}

# The table `tracks` prepared for measuring: its rows in file and frame (or
# point) order, and per file (`files`, in order of first appearance) where
# its rows start (`start`, 0-based) and how many there are (`n`). A sampled
# table also has each file's time axis: `x1` (the time of frame 1), `dx`
# (the time step) and the domain `xmin`, `xmax`, taken from the attribute
# "tracks" (columns file, xmin, xmax, nx, dx, x1) where it is there and
# otherwise recovered from the times of the frames (see track_axis_()).
track_model_ <- function(tracks, arg = "tracks") {
  kind <- track_kind_(tracks, arg)
  columns <- track_value_columns_(tracks, kind)
  sampled <- "frame" %in% names(tracks)
  position <- if (sampled) "frame" else "index"
  file <- as.character(tracks$file)
  files <- unique(file)
  g <- match(file, files)
  pos <- as.double(tracks[[position]])
  if (is.unsorted(g) || any(diff(pos)[diff(g) == 0L] <= 0, na.rm = TRUE)) {
    o <- order(g, pos, method = "radix")
    g <- g[o]
    pos <- pos[o]
    tracks <- new_data_frame_(lapply(tracks, `[`, o), length(o))
  }
  n <- tabulate(g, length(files))
  start <- cumsum(c(0L, n))[seq_along(files)]
  expected <- sequence(n)
  wrong <- which(is.na(pos) | pos != expected)
  if (length(wrong)) {
    w <- wrong[[1L]]
    pelmora_abort_(sprintf("%s: `%s` must number the %ss of each file 1, 2, 3, ...; row %s has %s %s where %s was expected.",
                          files[[g[[w]]]], arg, position, format_count_(w), position,
                          format_count_(pos[[w]]), format_count_(expected[[w]])),
                  class = "pelmora_error_argument", file = files[[g[[w]]]])
  }
  time <- as.double(tracks$time)
  values <- lapply(tracks[intersect(columns, names(tracks))], as.double)
  model <- list(kind = kind, sampled = sampled, columns = columns, files = files, start = start, n = n,
                time = time, values = values)
  if (sampled) model[c("x1", "dx", "xmin", "xmax")] <- track_axis_(time, start, n, files, attr(tracks, "tracks", exact = TRUE))
  model
}

# The time axis of each file of a sampled table: list(x1, dx, xmin, xmax).
# `axes` (optional: a data frame with columns file, x1, dx, xmin, xmax)
# gives them as the files hold them. Otherwise x1 is the time of frame 1,
# and dx the step that reproduces the times of the frames as Praat computes
# them (x1 + (frame - 1) * dx): the mean step, or a value a few units in the
# last place from it (a difference of times is not exactly the step). The
# domain is then taken as the frames' own reach, half a step beyond the
# first and the last frame; Praat's queries only look outside it to say
# that there is nothing there. A file of one frame, without `axes`, takes
# the step of the first other file (all of one analysis, made alike), or has no
# step and so no values.
track_axis_ <- function(time, start, n, files, axes = NULL) {
  k <- length(files)
  x1 <- time[start + 1L]
  last <- time[start + n]
  dx <- (last - x1) / (n - 1)
  dx[n < 2L] <- NA_real_
  # The step is tried on a few frames of each file: the second, the last
  # and three between them.
  file <- rep.int(seq_len(k), 5L)
  probe <- c(rep.int(2, k), n %/% 4, n %/% 2, (3 * n) %/% 4, n)
  frame <- pmin(pmax(probe, 1), n[file]) - 1
  at <- start[file] + frame + 1
  best <- dx
  misses <- rep(Inf, k)
  for (step in c(0, -1, 1, -2, 2, -3, 3, -4, 4)) {
    d <- dx + step * abs(dx) * .Machine$double.eps
    miss <- rowSums(matrix(x1[file] + frame * d[file] != time[at], k, 5L))
    better <- !is.na(miss) & miss < misses
    best[better] <- d[better]
    misses[better] <- miss[better]
  }
  dx <- best
  if (any(is.na(dx)) && any(!is.na(dx))) dx[is.na(dx)] <- dx[!is.na(dx)][[1L]]
  out <- list(x1 = x1, dx = dx, xmin = x1 - 0.5 * dx, xmax = x1 + (n - 0.5) * dx)
  if (is.data.frame(axes) && all(c("file", "x1", "dx", "xmin", "xmax") %in% names(axes))) {
    at <- match(files, as.character(axes$file))
    has <- !is.na(at)
    for (name in c("x1", "dx", "xmin", "xmax")) out[[name]][has] <- as.double(axes[[name]][at[has]])
  }
  out
}
