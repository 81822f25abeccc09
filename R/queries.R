# Praat's queries on its analyses, each for many intervals (or times) at
# once: the values of a sampled analysis (frames) or of a tier of points, at
# times and over intervals. `model` is a track_model_(); `y` the values of
# one of its columns (all files, NA where undefined); `track` the file of
# each interval (NA for none); `a`, `b` the intervals' bounds; `t` times;
# `memo` an environment that the statistics of one column share (see
# remember_()).

# --- Frames and windows -------------------------------------------------------

# The axis of each interval's file: n, x1, dx, xmin, xmax and start (NA for
# intervals without a file).
axis_of_ <- function(model, track) {
  list(n = model$n[track], x1 = model$x1[track], dx = model$dx[track], start = model$start[track],
       xmin = model$xmin[track], xmax = model$xmax[track])
}

# The value of frame `i` (1-based within each file), or NA where `i` is not
# a frame of the file.
frame_value_ <- function(y, ax, i) {
  ok <- !is.na(i) & i >= 1 & i <= ax$n
  out <- rep(NA_real_, length(i))
  out[ok] <- y[ax$start[ok] + i[ok]]
  out
}

# Praat's window of frames (Sampled_getWindowSamples): the first and last
# frame whose time lies in [a, b]; lo > hi where none does.
window_ <- function(ax, a, b) {
  lo <- pmax(1, 1 + ceiling((a - ax$x1) / ax$dx))
  hi <- pmin(ax$n, 1 + floor((b - ax$x1) / ax$dx))
  lo[is.na(lo)] <- 1
  hi[is.na(hi)] <- 0
  list(lo = lo, hi = hi)
}

# Every (interval, frame) pair of frames lo..hi of each interval: list(k, i).
pairs_ <- function(lo, hi) {
  count <- pmax(0, hi - lo + 1)
  k <- rep.int(seq_along(lo), count)
  list(k = k, i = lo[k] + sequence(count) - 1)
}

# Sums of `v` (a vector, or a matrix of columns) by interval 1..m (`k` the
# interval of each value, in order).
sum_by_ <- function(v, k, m) {
  v <- as.matrix(v)
  out <- matrix(0, m, ncol(v))
  if (length(k)) {
    out[k[c(TRUE, k[-1L] != k[-length(k)])], ] <- rowsum(v, k, reorder = FALSE)
  }
  if (ncol(out) == 1L) out[, 1L] else out
}

# The value of `expr` kept in the environment `memo` (when there is one)
# under `name`, so that the statistics of one column that need the same
# mean compute it once. `memo$shared` is an environment that all columns
# of an analysis share, for what does not depend on the values.
remember_ <- function(memo, name, expr) {
  if (is.null(memo)) return(expr)
  if (is.null(memo[[name]])) memo[[name]] <- expr
  memo[[name]]
}

# The window clipped to the analysis's domain, as Praat's Sampled queries
# take it (Function_intersectRangeWithDomain): NA bounds where nothing of
# the interval is left.
in_domain_ <- function(ax, a, b) {
  a <- pmax(a, ax$xmin)
  b <- pmin(b, ax$xmax)
  empty <- is.na(a) | is.na(b) | b <= a
  a[empty] <- NA_real_
  b[empty] <- NA_real_
  list(a = a, b = b)
}

# --- Values at times ----------------------------------------------------------

# Praat's Sampled_getValueAtX with linear interpolation (Pitch, Formant): NA
# beyond half a step outside the frames or where the nearer frame is
# undefined; the nearer frame's value where the other one is undefined or
# absent.
sampled_at_ <- function(model, y, track, t) {
  ax <- axis_of_(model, track)
  ireal <- (t - ax$x1) / ax$dx + 1
  inside <- !(t < ax$x1 - 0.5 * ax$dx | t > ax$x1 + (ax$n - 0.5) * ax$dx)
  left <- floor(ireal)
  phase <- ireal - left
  near_left <- phase < 0.5
  near <- ifelse(near_left, left, left + 1)
  far <- ifelse(near_left, left + 1, left)
  phase <- ifelse(near_left, phase, 1 - phase)
  near[!inside %in% TRUE] <- NA
  f_near <- frame_value_(y, ax, near)
  f_far <- frame_value_(y, ax, far)
  ifelse(is.na(f_far), f_near, f_near + phase * (f_far - f_near))
}

# Praat's Vector_getValueAtX (Intensity, Harmonicity): NA beyond half a step
# outside the frames; the first or last frame's value before the first or
# after the last frame; linear interpolation between frames (or, with
# `nearest`, the nearer frame).
vector_at_ <- function(model, y, track, t, nearest = FALSE) {
  ax <- axis_of_(model, track)
  left_edge <- ax$x1 - 0.5 * ax$dx
  inside <- !(t < left_edge | t > left_edge + ax$n * ax$dx)
  x <- (t - ax$x1) / ax$dx + 1
  mid <- floor(x)
  i <- ifelse(x > ax$n, ax$n, ifelse(x < 1, 1, mid))
  out <- frame_value_(y, ax, ifelse(inside %in% TRUE, i, NA))
  between <- which(inside %in% TRUE & x >= 1 & x <= ax$n & x != mid)
  if (length(between)) {
    xb <- x[between]
    axb <- lapply(ax, `[`, between)
    if (nearest) {
      out[between] <- frame_value_(y, axb, floor(xb + 0.5))
    } else {
      y_left <- frame_value_(y, axb, mid[between])
      out[between] <- y_left + (xb - mid[between]) * (frame_value_(y, axb, mid[between] + 1) - y_left)
    }
  }
  out
}

# For a Harmonicity: its silent frames (NA in the table) are -200 dB to
# Praat's queries of values at times, minima and maxima.
silent_as_praat_ <- function(query) {
  force(query)
  function(model, y, ...) {
    y[is.na(y)] <- -200
    query(model, y, ...)
  }
}

# --- Means and deviations over the curve ----------------------------------------

# Praat's integral of a sampled analysis over [a, b] (Sampled_getMean and
# Sampled_getStandardDeviation with interpolation). Each defined frame owns
# the stretch of half a step on either side of its time; between two
# defined frames the curve is the straight line that joins them, and on the
# side of an undefined or absent neighbour it is flat. Returns list(sum,
# range): the curve's integral over the defined part of [a, b], and the
# length of that part, both in steps. With `center`, the integral is of the
# squared difference of the values from `center` (one per interval), joined
# in the same way. NA where nothing of [a, b] is in the domain.
curve_integral_ <- function(model, y, track, a, b, center = NULL, memo = NULL) {
  g <- remember_(memo$shared, "curve_geometry", curve_geometry_(model, track, a, b))
  yi <- y[g$at]
  defined <- which(!is.na(yi))
  k <- g$k[defined]
  at <- g$at[defined]
  yi <- yi[defined]
  # `y` with room for a neighbour before the first and after the last value
  padded <- c(NA_real_, y, NA_real_)
  yl <- padded[at]
  yl[g$first[defined]] <- NA_real_
  yr <- padded[at + 2L]
  yr[g$last[defined]] <- NA_real_
  if (!is.null(center)) {
    ck <- center[k]
    yi <- (yi - ck)^2
    yl <- (yl - ck)^2
    yr <- (yr - ck)^2
  }
  # Each half a straight line through the frame's value: its area is its
  # length times the line's value at its middle.
  slope_left <- (yi - yl) / g$dx[defined]
  slope_left[is.na(slope_left)] <- 0
  slope_right <- (yr - yi) / g$dx[defined]
  slope_right[is.na(slope_right)] <- 0
  len_left <- g$len_left[defined]
  len_right <- g$len_right[defined]
  area <- len_left * (yi + slope_left * g$mid_left[defined]) + len_right * (yi + slope_right * g$mid_right[defined])
  sums <- sum_by_(cbind(area, len_left + len_right), k, g$m)
  sums[g$none, ] <- NA_real_
  list(sum = sums[, 1L], range = sums[, 2L])
}

# What curve_integral_() needs of the frames around each interval, the same
# for every column of an analysis: for every (interval, frame) pair `k`,
# the frame's place `at` in the values, whether it is its file's `first`
# or `last` frame, the step `dx`, and the parts of [a, b] in the frame's
# left and right halves: their lengths (in steps) and their middles'
# distances from the frame's time (in seconds).
curve_geometry_ <- function(model, track, a, b) {
  m <- length(a)
  ax <- axis_of_(model, track)
  d <- in_domain_(ax, a, b)
  w <- window_(ax, d$a, d$b)
  none <- is.na(d$a)
  # Every frame whose stretch may reach into [a, b].
  lo <- pmax(1, w$lo - 1)
  hi <- pmin(ax$n, w$hi + 1)
  hi[none] <- 0
  lo[none] <- 1
  p <- pairs_(lo, hi)
  k <- p$k
  i <- p$i
  dx <- ax$dx[k]
  ti <- ax$x1[k] + (i - 1) * dx
  ak <- d$a[k]
  bk <- d$b[k]
  u <- pmax(ak, ti - 0.5 * dx)
  v <- pmin(bk, ti)
  len_left <- pmax(0, v - u)
  mid_left <- (u + v) / 2 - ti
  u <- pmax(ak, ti)
  v <- pmin(bk, ti + 0.5 * dx)
  len_right <- pmax(0, v - u)
  mid_right <- (u + v) / 2 - ti
  list(m = m, none = none, k = k, at = ax$start[k] + i, first = i == 1, last = i == ax$n[k], dx = dx,
       len_left = len_left / dx, mid_left = mid_left, len_right = len_right / dx, mid_right = mid_right)
}

# Praat's Get mean of a Pitch or Formant: the mean of the curve over the
# defined part of the interval.
sampled_mean_ <- function(model, y, track, a, b, memo = NULL) {
  remember_(memo, "curve_mean", {
    s <- curve_integral_(model, y, track, a, b, memo = memo)
    ifelse(s$range > 0, s$sum / s$range, NA_real_)
  })
}

# Praat's Get mean of an Intensity, averaged as energy: the curve joins the
# frames' energies, and the mean energy is given back in dB.
energy_mean_ <- function(model, y, track, a, b, memo = NULL) {
  shared <- new.env(parent = emptyenv())
  shared$shared <- memo$shared
  10 * log10(sampled_mean_(model, 10^(y / 10), track, a, b, shared))
}

# Praat's Get standard deviation of a Pitch: the squared
# differences from the mean, over the curve, divided by the defined length
# in steps less one (undefined below two steps).
sampled_sd_ <- function(model, y, track, a, b, memo = NULL) {
  mean <- sampled_mean_(model, y, track, a, b, memo)
  s <- curve_integral_(model, y, track, a, b, center = mean, memo = memo)
  out <- rep(NA_real_, length(a))
  ok <- which(s$range >= 2)
  out[ok] <- sqrt(s$sum[ok] / (s$range[ok] - 1))
  out
}

# Praat's Get standard deviation of a Formant or an Intensity: the frames in
# the interval, as differences from the mean over the curve, squared and
# summed and divided by their number less one. A formant of 0 Hz does not
# count.
frames_sd_ <- function(model, y, track, a, b, memo = NULL) {
  mean <- sampled_mean_(model, y, track, a, b, memo)
  ax <- axis_of_(model, track)
  w <- window_(ax, a, b)
  p <- pairs_(w$lo, w$hi)
  v <- frame_value_(y, lapply(ax, `[`, p$k), p$i)
  keep <- !is.na(v) & (model$kind != "Formant" | v != 0)
  k <- p$k[keep]
  n <- tabulate(k, length(a))
  ss <- sum_by_((v[keep] - mean[k])^2, k, length(a))
  ifelse(n > 1, sqrt(ss / (n - 1)), NA_real_)
}

# --- Frames inside the interval ---------------------------------------------------

# The defined values of the frames of each interval's window (list(v, k)),
# the window taken within the domain (`domain`) or as it stands.
window_values_ <- function(model, y, track, a, b, domain = TRUE) {
  ax <- axis_of_(model, track)
  if (domain) {
    d <- in_domain_(ax, a, b)
    a <- d$a
    b <- d$b
  }
  w <- window_(ax, a, b)
  w$hi[is.na(a)] <- 0
  p <- pairs_(w$lo, w$hi)
  v <- frame_value_(y, lapply(ax, `[`, p$k), p$i)
  keep <- !is.na(v)
  list(v = v[keep], k = p$k[keep], m = length(a))
}

# Praat's Get minimum and Get maximum of a Pitch or Formant without
# interpolation: the extremes of the defined frames inside the interval.
sampled_min_ <- function(model, y, track, a, b, memo = NULL) sampled_extreme_(model, y, track, a, b, -1, memo)

sampled_max_ <- function(model, y, track, a, b, memo = NULL) sampled_extreme_(model, y, track, a, b, 1, memo)

# ... and for an interval without a frame inside (within the domain), the
# lesser (greater) of the defined values of the frames nearest to its ends.
sampled_extreme_ <- function(model, y, track, a, b, sign, memo = NULL) {
  w <- remember_(memo, "window", window_values_(model, y, track, a, b))
  out <- sign * group_max_(sign * w$v, w$k, w$m)
  ax <- axis_of_(model, track)
  d <- in_domain_(ax, a, b)
  win <- window_(ax, d$a, d$b)
  empty <- which(win$hi < win$lo & !is.na(d$a))
  if (length(empty)) {
    axe <- lapply(ax, `[`, empty)
    ends <- c(sampled_nearest_(y, axe, d$a[empty]), sampled_nearest_(y, axe, d$b[empty]))
    k <- c(seq_along(empty), seq_along(empty))
    out[empty] <- sign * group_max_(sign * ends[!is.na(ends)], k[!is.na(ends)], length(empty))
  }
  out
}

# Praat's Sampled_getValueAtX without interpolation: the value of the frame
# nearest to `t`, NA beyond half a step outside the frames.
sampled_nearest_ <- function(y, ax, t) {
  inside <- !(t < ax$x1 - 0.5 * ax$dx | t > ax$x1 + (ax$n - 0.5) * ax$dx)
  i <- floor((t - ax$x1) / ax$dx + 1 + 0.5)
  frame_value_(y, ax, ifelse(inside %in% TRUE, i, NA))
}

# Praat's Get minimum and Get maximum of an Intensity or Harmonicity
# without interpolation (Vector_getMinimumAndX): the extremes of the frames
# inside the interval; for an interval without a frame, the lesser (greater)
# of the values of the frames nearest to its two ends.
vector_min_ <- function(model, y, track, a, b, memo = NULL) vector_extreme_(model, y, track, a, b, -1, memo)

vector_max_ <- function(model, y, track, a, b, memo = NULL) vector_extreme_(model, y, track, a, b, 1, memo)

vector_extreme_ <- function(model, y, track, a, b, sign, memo = NULL) {
  w <- remember_(memo, "window_as_vector", window_values_(model, y, track, a, b, domain = FALSE))
  out <- sign * group_max_(sign * w$v, w$k, w$m)
  ax <- axis_of_(model, track)
  win <- window_(ax, a, b)
  empty <- which(win$hi < win$lo & !is.na(track))
  if (length(empty)) {
    left <- vector_at_(model, y, track[empty], a[empty], nearest = TRUE)
    right <- vector_at_(model, y, track[empty], b[empty], nearest = TRUE)
    # std::min(left, right) and std::max(left, right), NaN as C++ has it
    pick_right <- (sign * right > sign * left) %in% TRUE
    out[empty] <- ifelse(pick_right, right, left)
  }
  out
}

# Praat's Get quantile 0.5 (NUMquantile over the sorted defined frames
# inside the interval): the middle value, or the two middle ones averaged.
sampled_median_ <- function(model, y, track, a, b, memo = NULL) {
  w <- remember_(memo, "window", window_values_(model, y, track, a, b))
  group_quantile_(w$v, w$k, w$m, 0.5)
}

group_quantile_ <- function(v, k, m, q) {
  o <- order(k, v, method = "radix")
  v <- v[o]
  k <- k[o]
  n <- tabulate(k, m)
  first <- cumsum(c(0L, n))[seq_len(m)]
  place <- q * n + 0.5
  left <- pmin(pmax(floor(place), 1), n - 1)
  out <- rep(NA_real_, m)
  some <- which(n > 0L)
  left <- ifelse(n[some] == 1L, 1, left[some])
  l <- v[first[some] + left]
  r <- v[first[some] + pmin(left + 1, n[some])]
  out[some] <- ifelse(r == l, l, l + (place[some] - left) * (r - l))
  out
}

# --- Harmonicity: the frames that are not silent ----------------------------------

# Praat's Get mean and Get standard deviation of a Harmonicity: over the
# frames inside the interval that are not silent (NA in the table).
sounding_mean_ <- function(model, y, track, a, b, memo = NULL) {
  w <- remember_(memo, "sounding", window_values_(model, y, track, a, b, domain = FALSE))
  n <- tabulate(w$k, w$m)
  ifelse(n > 0, sum_by_(w$v, w$k, w$m) / n, NA_real_)
}

sounding_sd_ <- function(model, y, track, a, b, memo = NULL) {
  w <- remember_(memo, "sounding", window_values_(model, y, track, a, b, domain = FALSE))
  n <- tabulate(w$k, w$m)
  mean <- sum_by_(w$v, w$k, w$m) / n
  ss <- sum_by_((w$v - mean[w$k])^2, w$k, w$m)
  ifelse(n > 1, sqrt(ss / (n - 1)), NA_real_)
}

sounding_median_ <- function(model, y, track, a, b, memo = NULL) {
  w <- remember_(memo, "sounding", window_values_(model, y, track, a, b, domain = FALSE))
  group_quantile_(w$v, w$k, w$m, 0.5)
}

# --- Tiers of points ----------------------------------------------------------------

# For each time `t` of a file `track`, the number of the file's points at or
# before it (`before = FALSE`), or strictly before it (`before = TRUE`).
# Times of all files are searched at once: each time and each point is
# replaced by its rank among the distinct point times, lifted by its file,
# which keeps every comparison exact.
points_up_to_ <- function(model, track, t, before = FALSE) {
  values <- sort(unique(model$time))
  lift <- length(values) + 1
  g <- rep.int(seq_along(model$files), model$n)
  key_points <- g * lift + match(model$time, values)
  key_t <- track * lift + findInterval(t, values, left.open = before)
  out <- findInterval(key_t, key_points) - model$start[track]
  out[is.na(t) | is.na(track)] <- NA
  out
}

# Praat's RealTier_getValueAtTime (PitchTier, IntensityTier, ...): the line
# between the points on either side, and the first or last point's value
# before the first or after the last point.
tier_at_ <- function(model, y, track, t) {
  n <- model$n[track]
  start <- model$start[track]
  low <- points_up_to_(model, track, t)
  left <- pmin(pmax(low, 1), n)
  right <- pmin(left + 1, n)
  tl <- model$time[start + left]
  tr <- model$time[start + right]
  fl <- y[start + left]
  fr <- y[start + right]
  out <- ifelse(t <= model$time[start + 1L], y[start + 1L],
         ifelse(t >= model$time[start + n], y[start + n],
         ifelse(t == tr, fr, ifelse(tl == tr, 0.5 * (fl + fr), fl + (t - tl) * (fr - fl) / (tr - tl)))))
  out[is.na(track) | is.na(t)] <- NA_real_
  out
}

# The curve of a tier over each [a, b] as straight pieces: list(k, len, from,
# to), the length and the values at both ends of each piece, from a through
# the points strictly inside to b.
tier_pieces_ <- function(model, y, track, a, b) {
  first <- points_up_to_(model, track, a) + 1
  last <- points_up_to_(model, track, b, before = TRUE)
  first[is.na(first)] <- 1
  last[is.na(last)] <- 0
  inner <- pmax(0, last - first + 1)
  nodes <- inner + 2
  nodes[is.na(track) | is.na(a) | is.na(b)] <- 0
  k <- rep.int(seq_along(a), nodes)
  j <- sequence(nodes) # 1 is a, nodes is b, the others are points
  at_a <- j == 1L
  at_b <- j == nodes[k]
  point <- model$start[track[k]] + first[k] + j - 2
  point[at_a | at_b] <- 1 # stand-ins, not used
  time <- ifelse(at_a, a[k], ifelse(at_b, b[k], model$time[point]))
  value <- ifelse(at_a, tier_at_(model, y, track[k], a[k]),
                  ifelse(at_b, tier_at_(model, y, track[k], b[k]), y[point]))
  s <- which(!at_b)
  list(k = k[s], len = time[s + 1L] - time[s], from = value[s], to = value[s + 1L], m = length(a))
}

# Praat's Get mean (curve): the area under the curve over [a, b], divided by
# the interval's duration.
tier_mean_ <- function(model, y, track, a, b, memo = NULL) {
  remember_(memo, "tier_mean", {
    p <- tier_pieces_(model, y, track, a, b)
    area <- sum_by_(0.5 * (p$from + p$to) * p$len, p$k, p$m)
    out <- area / (b - a)
    out[is.na(track)] <- NA_real_
    out
  })
}

# The standard deviation of the curve over [a, b]: the root of the mean
# over [a, b] of the square of its difference from its mean (tier_mean_()),
# each piece of the curve a straight line. Praat 6.3's "Get standard
# deviation (curve)" takes the curve's own values, not their differences
# from the mean, at the two ends of the interval, so that its answer grows
# with the values there (52 Hz for a stretch between 90 and 120 Hz); this is
# the plain definition. 0 where the curve is flat over the interval.
tier_sd_ <- function(model, y, track, a, b, memo = NULL) {
  mean <- tier_mean_(model, y, track, a, b, memo)
  p <- tier_pieces_(model, y, track, a, b)
  u <- p$from - mean[p$k]
  v <- p$to - mean[p$k]
  integral <- sum_by_(p$len * (0.25 * (u + v)^2 + (u - v)^2 / 12), p$k, p$m)
  out <- sqrt(integral / (b - a))
  n <- model$n[track]
  start <- model$start[track]
  flat <- n == 1L | a >= model$time[start + n] | b <= model$time[start + 1L]
  out[flat %in% TRUE] <- 0
  out[is.na(track)] <- NA_real_
  out
}

# The number of points of a PointProcess in [a, b], both ends included.
points_count_ <- function(model, y, track, a, b, memo = NULL) {
  as.double(points_up_to_(model, track, b) - points_up_to_(model, track, a, before = TRUE))
}
