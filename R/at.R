# The interval of a tier at given times, by Praat's rule for "Get interval at
# time", for many times in many grids at once.

#' The interval at each of many times
#'
#' For every time, the interval of an interval tier that holds it, as Praat's
#' "Get interval at time" finds it: an interval holds its start but not its
#' end (a time on a boundary belongs to the interval that begins there),
#' except the last interval of the tier, which holds its end too. Times
#' before the first interval or after the last belong to none.
#'
#' Files written by other programs can have gaps between intervals, or
#' intervals that overlap. A time in a gap belongs to no interval (Praat
#' answers with the interval after the gap); a time in an overlap belongs to
#' the earlier interval, as in Praat. The end of an interval that a gap
#' follows belongs to no interval either, unless it is the tier's last.
#'
#' All times of all grids are looked up at once, without a loop over times
#' or files: a million times take a fraction of a second.
#'
#' @param x An item table from [tg_read()], of one grid or many.
#' @param time A numeric vector of times, in seconds.
#' @param tier The interval tier to look in: its name, or its number. A name
#'   must be the name of one tier in each grid (when two tiers of a grid share
#'   it, give the number of the one you mean).
#' @param file Which grid each time belongs to: values of `x$file`, one for
#'   all times or one per time. It may be left out when `x` holds one grid.
#' @return A data frame of the class of `x` (a tibble stays a tibble) with
#'   one row per time, in the order of `time`:
#'   `file`, `time`, and the `index`, `xmin`, `xmax` and `label` of the
#'   interval that holds the time (`NA` where none does, and for a time that
#'   is `NA`).
#' @seealso [tg_nest()] for the interval around each item of another tier.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' # the phone at each of a few measurement times (0.41 is a boundary: the
#' # phone that starts there)
#' tg_at(grid, c(0.2, 0.41, 0.6, 1.62, 2), "phones")
#'
#' # many grids: say which grid each time belongs to
#' corpus <- tg_read(system.file("extdata", package = "pelmora"), on_error = "warn")
#' tg_at(corpus, c(0.3, 0.3), tier = 1, file = unique(corpus$file)[1:2])
tg_at <- function(x, time, tier, file = NULL) {
  check_items_(x)
  if (!is.numeric(time)) {
    pelmora_abort_("`time` must be a numeric vector of times in seconds.", class = "pelmora_error_argument")
  }
  time <- as.double(time)
  picked <- pick_tier_(x, tier)
  of <- grid_of_times_(picked$file, file, length(time))
  used <- tabulate(of$grid, nrow(picked)) > 0L
  require_tier_(picked[used, , drop = FALSE], tier, "tier", interval = TRUE)
  # Only the grids that times belong to are searched.
  picked$tier[!used] <- NA_integer_
  sel <- picked_rows_(x, picked)
  hit <- sel$rows[interval_at_(sel$grid, x$xmin[sel$rows], x$xmax[sel$rows], sel$id[of$grid], time)]
  out <- c(list(file = of$file, time = time), lapply(x[c("index", "xmin", "xmax", "label")], `[`, hit))
  like_input_(schema_frame_(out, at_columns_()), x)
}

# The columns of tg_at(): the time, and the interval's columns of the item
# table. (A function, so that item_columns is there when it is called
# whatever the order the package's files are loaded in.)
at_columns_ <- function() {
  c(list(file = character(), time = double()), item_columns[c("index", "xmin", "xmax", "label")])
}

# `file` checked and recycled to one grid per time (left out, the one grid
# of `x`): list(file, grid), `grid` the position of each time's file in
# `files`, the grids of `x`.
grid_of_times_ <- function(files, file, n) {
  if (is.null(file)) {
    if (length(files) != 1L) {
      pelmora_abort_(
        sprintf("`x` holds %d grids; give `file` to say which grid each time belongs to.", length(files)),
        class = "pelmora_error_argument"
      )
    }
    file <- files
  }
  if (!is.character(file) || anyNA(file) || !(length(file) == 1L || length(file) == n)) {
    pelmora_abort_(sprintf("`file` must be a character vector of length 1 or %d (one per time), without NA.", n),
                  class = "pelmora_error_argument")
  }
  grid <- match(file, files)
  if (anyNA(grid)) {
    unknown <- unique(file[is.na(grid)])
    example <- encodeString(unknown[[1L]], quote = "\"")
    message <- if (length(unknown) == 1L) {
      sprintf("`file` names a grid that `x` does not hold: %s.", example)
    } else {
      sprintf("`file` names %d grids that `x` does not hold, such as %s.", length(unknown), example)
    }
    pelmora_abort_(message,
                  class = "pelmora_error_argument", file = unknown[[1L]])
  }
  list(file = rep_len(file, n), grid = rep_len(grid, n))
}

# The core of tg_at() and tg_nest(). Intervals: grid ids `g` (1, 2, ...,
# every id present, nondecreasing) with `xmin` nondecreasing within a grid,
# and their `xmax`. Times `t` with the grid `tg` they belong to. Returns, for
# each time, the position of the interval that holds it, or NA.
#
# The interval that holds t is the first one with xmin <= t < xmax, or the
# grid's last interval when t is its xmax. With starts in order, that is the
# first interval whose xmax is greater than t, if that one starts at or
# before t. For intervals that meet end to start, this is Praat's answer.
#
# The times are sorted by grid and time and merged with the intervals'
# running maximum of xmax (a sorted key even where intervals overlap) by
# findInterval(). Over many grids, every value is first replaced by its rank
# among the distinct running maxima, which keeps each comparison exact, and
# the grid id lifts the ranks so that each grid has its own stretch of one
# sorted vector.
interval_at_ <- function(g, xmin, xmax, tg, t) {
  n <- length(g)
  m <- length(t)
  if (n == 0L || m == 0L) return(rep(NA_integer_, m))
  reach <- running_max_by_(g, xmax)
  o <- order(tg, t, method = "radix")
  tg <- tg[o]
  t <- t[o]
  # The first interval of the time's grid that reaches past it (n + 1, a
  # stand-in of no grid, past the last one).
  if (g[[1L]] == g[[n]]) {
    first <- findInterval(t, reach) + 1L
  } else {
    values <- sort(unique(reach))
    lift <- length(values) + 1
    first <- findInterval(tg * lift + findInterval(t, values), g * lift + match(reach, values)) + 1L
  }
  last_of_grid <- c(which(g[-1L] != g[-n]), n)
  holds <- c(g, NA_integer_)[first] == tg & xmin[first] <= t
  holds <- !is.na(holds) & holds
  out <- rep(NA_integer_, m)
  out[o[holds]] <- first[holds]
  # The tier's last interval holds its end.
  rest <- which(!holds & !is.na(t))
  last <- last_of_grid[tg[rest]]
  at_end <- xmax[last] == t[rest] & xmin[last] <= t[rest]
  out[o[rest[at_end]]] <- last[at_end]
  out
}
