# The faults of grids' timing and tiers, found for every grid of a table at
# once (tg_check()); the boundary times of tiers, which tg_snap() moves.

#' Find the timing faults of grids
#'
#' Lists every fault of timing and of tiers that the grids of `x` hold, all
#' grids at once: intervals that overlap or leave gaps, items that end before
#' they start, tiers that run past their grid, and, with `tolerance`,
#' boundaries of two tiers that nearly but not quite coincide. A grid that
#' Praat made from scratch and saved has none of these faults (its tiers may
#' share a name, which Praat allows but which makes "the tier named ..."
#' ambiguous).
#'
#' A table from [tg_read()] carries its tier table (the attribute `"tiers"`),
#' which gives each grid's and each tier's bounds and its tiers without
#' items. A table made by hand, or one that lost the attribute (base `[` and
#' `rbind()` drop it), is checked alike, with the bounds [tg_write()] would
#' give it: the tiers of its rows, each spanning its grid from the smaller of
#' 0 and its first time to its last. A grid that the tier table describes
#' but that has no rows in `x` is not one of its grids, as for [tg_write()].
#' dplyr's verbs keep the attribute: after `filter()` has dropped every row
#' of some tiers, those are interval tiers without intervals (a `"gap"` each),
#' as [tg_write()] would write them; drop the attribute
#' (`attr(x, "tiers") <- NULL`) to check the rows alone.
#'
#' The faults, in the column `problem`:
#' * `"overlap"`: an interval starts before an earlier interval of its tier
#'   ends. `time` is its start.
#' * `"gap"`: no interval of an interval tier covers a stretch of it; between
#'   two intervals, before the first, after the last, or a whole tier without
#'   intervals. `time` is where the gap starts. [tg_write()]'s `fill_gaps`
#'   fills them with empty intervals.
#' * `"reversed"`: an item with `xmin > xmax`.
#' * `"zero_length"`: an interval with `xmin == xmax`.
#' * `"point_duration"`: a point (of a point tier) whose `xmin` and `xmax`
#'   differ.
#' * `"outside_tier"`: an item that starts before its tier or ends after it.
#' * `"tier_outside_grid"`: a tier that starts before its grid or ends after
#'   it.
#' * `"same_time_points"`: two points of a tier at the same time (Praat keeps
#'   one of them when it reads the file).
#' * `"duplicate_tier_name"`: a tier with the name of an earlier tier of its
#'   grid.
#' * `"not_finite"`: an item whose `xmin` or `xmax` is `NA`, `NaN` or
#'   infinite; it has no place in its tier and is left out of the other
#'   checks.
#' * `"near_boundary"`, when `tolerance > 0`: a boundary (the start or end of
#'   an interval) or point of one tier closer than `tolerance` to one of
#'   another tier of the grid, but not at the same time, where neither of
#'   the two times is also a time of the other tier (a boundary that already
#'   has its match in the other tier is not a near miss). One row per pair,
#'   on the tier with the higher number.
#'
#' Items are numbered (`index`) in their tier's time order, as [tg_read()]
#' numbers them. All grids are checked at once, without a loop over grids,
#' tiers or items.
#'
#' @param x An item table: from [tg_read()], or made by hand with at least
#'   the columns `tier_name`, `xmin`, `xmax` and `label` (and `file` for more
#'   than one grid; `tier` and `tier_class` where known).
#' @param tolerance Boundaries of two tiers closer than this many seconds but
#'   not equal are reported as `"near_boundary"`; 0 (the default) looks for
#'   none.
#' @return A data frame with one row per fault, ordered by grid, tier and
#'   item: `file` (`NA` for a table without a `file` column), `tier` (its
#'   number in the grid), `tier_name`, `index` (the item, `NA` for a fault of
#'   the whole tier), `time` (where the fault is, in seconds), `problem` (the
#'   kind, above) and `detail` (what was found, in words). A clean corpus
#'   gives no rows.
#' @seealso [tg_snap()] to move boundaries onto those of another tier, or to
#'   close small gaps and overlaps; [tg_write()]'s `fill_gaps`.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' tg_check(grid)
#' # boundaries of two tiers less than 10 ms apart
#' tg_check(grid, tolerance = 0.01)
#'
#' # a detector's output, made by hand: a gap and an overlap
#' found <- data.frame(tier_name = "events", xmin = c(0, 1.2, 1.9), xmax = c(1, 2, 3),
#'                     label = c("a", "b", "c"))
#' tg_check(found)
tg_check <- function(x, tolerance = 0) {
  tolerance <- check_tolerance_(tolerance, "tolerance", zero = TRUE)
  grid <- grid_model_(x, NULL)
  faults_frame_(grid, grid_faults_(grid, tolerance))
}

# `value` checked to be one finite number of seconds, above 0 (or also 0
# when `zero`).
check_tolerance_ <- function(value, arg, zero = FALSE) {
  ok <- is.numeric(value) && length(value) == 1L && is.finite(value) && (value > 0 || (zero && value == 0))
  if (!ok) {
    pelmora_abort_(sprintf("`%s` must be one %s number of seconds.", arg, if (zero) "non-negative" else "positive"),
                  class = "pelmora_error_argument")
  }
  as.double(value)
}

# The items of a grid model (grid_model_()) with finite times, of the
# tiers `keep` (logical, one per row of grid$tiers; NULL for all), in tier
# and time order (rows of `x` breaking ties, as tg_read() orders them):
# list(tier, xmin, xmax, row, index, first), `index` their number within
# their tier, `first` TRUE for each tier's first. Rows in order already
# are not copied.
timed_items_ <- function(grid, keep = NULL) {
  items <- grid$items[c("tier", "xmin", "xmax", "row")]
  take <- is.finite(items$xmin) & is.finite(items$xmax)
  if (!is.null(keep)) take <- take & keep[items$tier]
  if (!all(take)) items <- lapply(items, `[`, take)
  t <- items$tier
  a <- items$xmin
  n <- length(t)
  if (n > 1L && (is.unsorted(t) || any(t[-1L] == t[-n] & a[-1L] < a[-n]))) {
    items <- lapply(items, `[`, order(t, a, items$row, method = "radix"))
    t <- items$tier
  }
  items$index <- sequence(tabulate(t, length(grid$tiers$grid)))
  items$first <- if (n) c(TRUE, t[-1L] != t[-n]) else logical()
  items
}

# The faults of all grids of `grid` (a grid model), as a list of parts,
# each list(tier (a row of grid$tiers), index, time, problem, detail).
grid_faults_ <- function(grid, tolerance) {
  tiers <- grid$tiers
  parts <- list()
  add <- function(t, index, time, problem, detail) {
    n <- length(t)
    if (n) {
      parts[[length(parts) + 1L]] <<- list(tier = t, index = rep_len(as.integer(index), n),
                                           time = rep_len(as.double(time), n), problem = rep(problem, n),
                                           detail = detail)
    }
  }
  num <- number_text_

  # Times that are NA or infinite: named by their row, as they have no place
  # in their tier's order.
  all <- grid$items
  bad <- which(!(is.finite(all$xmin) & is.finite(all$xmax)))
  add(all$tier[bad], NA, NA, "not_finite",
      sprintf("%s: xmin is %s, xmax is %s", row_text_(all$row[bad]), all$xmin[bad], all$xmax[bad]))
  rm(all)

  items <- timed_items_(grid)
  t <- items$tier
  a <- items$xmin
  b <- items$xmax
  index <- items$index
  first <- items$first
  n <- length(t)
  point <- is_point_tier_(tiers$tier_class)
  pt <- point[t]
  kind <- function(i) ifelse(pt[i], "point", "interval")

  # Each item on its own.
  i <- which(a > b)
  add(t[i], index[i], a[i], "reversed", sprintf("xmin %s is greater than xmax %s", num(a[i]), num(b[i])))
  i <- which(!pt & a == b)
  add(t[i], index[i], a[i], "zero_length", sprintf("the interval starts and ends at %s", num(a[i])))
  i <- which(pt & a < b)
  add(t[i], index[i], a[i], "point_duration", sprintf("the point's xmin %s and xmax %s differ", num(a[i]), num(b[i])))
  lo <- tiers$xmin
  hi <- tiers$xmax
  i <- which_in_pieces_(1L, n, function(p, q) a[p:q] < lo[t[p:q]] | b[p:q] > hi[t[p:q]])
  add(t[i], index[i], ifelse(a[i] < lo[t[i]], a[i], b[i]), "outside_tier",
      sprintf("the %s (%s to %s) lies outside its tier (%s to %s)", kind(i), num(a[i]), num(b[i]),
              num(lo[t[i]]), num(hi[t[i]])))

  # Intervals against those before them in their tier: against the furthest
  # end so far (an interval inside a longer one overlaps it, and so may the
  # ones after it), and the tier's bounds.
  iv <- which(!pt)
  if (length(iv)) {
    ti <- t[iv]
    ai <- a[iv]
    bi <- b[iv]
    xi <- index[iv]
    fi <- first[iv]
    m <- length(iv)
    r <- reach_before_(ti, bi)
    reach <- r$reach
    before <- r$before
    before_item <- xi[r$by]
    i <- which(!fi & ai < before)
    add(ti[i], xi[i], ai[i], "overlap",
        sprintf("starts at %s, before interval %d ends (%s)", num(ai[i]), before_item[i], num(before[i])))
    i <- which(!fi & ai > before)
    add(ti[i], xi[i], before[i], "gap",
        sprintf("no interval from %s to %s (%s s), between intervals %d and %d", num(before[i]), num(ai[i]),
                span_text_(ai[i] - before[i]), before_item[i], xi[i]))
    i <- which(fi & ai > lo[ti])
    add(ti[i], xi[i], lo[ti[i]], "gap",
        sprintf("no interval from the tier's start %s to %s, before interval 1", num(lo[ti[i]]), num(ai[i])))
    i <- which(c(ti[-1L] != ti[-m], TRUE) & reach < hi[ti])
    add(ti[i], xi[i], reach[i], "gap",
        sprintf("no interval from %s to the tier's end %s, after interval %d", num(reach[i]), num(hi[ti[i]]), xi[i]))
  }
  empty <- which(!point & tabulate(t, length(point)) == 0L)
  add(empty, NA, lo[empty], "gap",
      sprintf("the interval tier has no intervals from its start %s to its end %s", num(lo[empty]), num(hi[empty])))

  # Points against the point before them.
  i <- which(pt & !first & a == c(NA_real_, a[-n]))
  add(t[i], index[i], a[i], "same_time_points", sprintf("at the same time (%s) as point %d", num(a[i]), index[i] - 1L))

  # Tiers against their grid, and against the tiers before them.
  g <- tiers$grid
  glo <- grid$grids$xmin[g]
  ghi <- grid$grids$xmax[g]
  i <- which(lo < glo | hi > ghi)
  add(i, NA, ifelse(lo[i] < glo[i], lo[i], hi[i]), "tier_outside_grid",
      sprintf("the tier (%s to %s) lies outside its grid (%s to %s)", num(lo[i]), num(hi[i]), num(glo[i]), num(ghi[i])))
  key <- grid_tier_key_(g, tiers$tier_name)
  i <- which(duplicated(key))
  add(i, NA, NA, "duplicate_tier_name", sprintf("tier %d has the same name", tiers$tier[match(key[i], key)]))

  if (tolerance > 0) parts <- c(parts, near_boundaries_(tiers, items, pt, tolerance))
  parts
}

# For intervals in tier and time order (tier ids `t`, ends `b`): the
# furthest end so far in their tier (`reach`), the furthest end of the
# intervals before each (`before`, NA for a tier's first) and the position
# of the interval that ends there (`by`).
reach_before_ <- function(t, b) {
  m <- length(t)
  if (m == 0L) return(list(reach = double(), before = double(), by = integer()))
  reach <- running_max_by_(t, b)
  # the interval that reaches furthest so far (each tier's first does)
  setter <- cummax(ifelse(b == reach, seq_len(m), 0L))
  first <- c(TRUE, t[-1L] != t[-m])
  before <- c(NA_real_, reach[-m])
  by <- c(NA_integer_, setter[-m])
  before[first] <- NA_real_
  by[first] <- NA_integer_
  list(reach = reach, before = before, by = by)
}

# The times of each tier where an item starts or ends, one entry per tier
# and time, sorted by grid, time and tier: list(tier, time, index, end),
# where `index` is the item that starts there (else the one that ends
# there) and `end` says it ends there. `items` as timed_items_() gives
# them, `pt` TRUE for the points among them.
boundary_times_ <- function(tiers, items, pt) {
  t <- items$tier
  a <- items$xmin
  b <- items$xmax
  n <- length(t)
  # an interval's end is a time of its own only where the next interval of
  # the tier does not start there (the last, and those before gaps)
  joined <- c(t[-1L] == t[-n] & a[-1L] == b[-n], FALSE)
  ends <- which(!pt & !joined[seq_len(n)])
  bt <- c(t, t[ends])
  o <- order(tiers$grid[bt], c(a, b[ends]), bt, rep(c(FALSE, TRUE), c(n, length(ends))), method = "radix")
  out <- list(tier = bt[o], time = c(a, b[ends])[o], index = c(items$index, items$index[ends])[o],
              end = (o > n))
  m <- length(o)
  if (m > 1L) {
    again <- c(FALSE, out$tier[-1L] == out$tier[-m] & out$time[-1L] == out$time[-m])
    if (any(again)) out <- lapply(out, `[`, !again)
  }
  out
}

# How a boundary time is named: "start of interval 3", "end of interval 3"
# or "point 3".
boundary_text_ <- function(point, end, index) {
  paste0(c("start of interval ", "end of interval ", "point ")[1L + end + 2L * point], index)
}

# Pairs of times of two tiers of a grid closer than `tolerance` but not
# equal, where neither time is also a time of the other tier: a list of
# one fault part (near_boundary), each pair on the tier of the two that
# comes later in its grid.
near_boundaries_ <- function(tiers, items, pt, tolerance) {
  bt <- boundary_times_(tiers, items, pt)
  m <- length(bt$tier)
  if (m < 2L) return(list())
  g <- tiers$grid[bt$tier]
  v <- bt$time
  s <- bt$tier
  # each (grid, time) numbered; a tier holds a time where its pair is here
  run <- cumsum(c(TRUE, g[-1L] != g[-m] | v[-1L] != v[-m]))
  lift <- length(tiers$grid) + 1
  held <- run * lift + s
  # the pairs within `tolerance`, found by lag: times k places apart, for
  # k = 1, 2, ... while any are within it
  from <- list()
  to <- list()
  i <- seq_len(m - 1L)
  k <- 1L
  while (length(i)) {
    j <- i + k
    near <- j <= m
    i <- i[near]
    j <- j[near]
    near <- g[j] == g[i] & v[j] - v[i] < tolerance
    i <- i[near]
    j <- j[near]
    pair <- s[j] != s[i] & v[j] != v[i]
    if (any(pair)) {
      from[[length(from) + 1L]] <- i[pair]
      to[[length(to) + 1L]] <- j[pair]
    }
    k <- k + 1L
  }
  i <- unlist(from)
  j <- unlist(to)
  if (!length(i)) return(list())
  matched <- (run[i] * lift + s[j]) %in% held | (run[j] * lift + s[i]) %in% held
  i <- i[!matched]
  j <- j[!matched]
  if (!length(i)) return(list())
  later <- s[j] > s[i]
  p <- ifelse(later, j, i)
  q <- ifelse(later, i, j)
  point <- is_point_tier_(tiers$tier_class)
  what <- function(i) boundary_text_(point[s[i]], bt$end[i], bt$index[i])
  detail <- sprintf("%s: %s s from %s on %s (%s)", what(p), span_text_(abs(v[p] - v[q])), number_text_(v[q]),
                    tier_text_(tiers$tier[s[q]], tiers$tier_name[s[q]]), what(q))
  list(list(tier = s[p], index = bt$index[p], time = v[p], problem = rep("near_boundary", length(p)), detail = detail))
}

# A length of time worked out from two times, for messages: to 6 digits, as
# the rounding of the subtraction is noise.
span_text_ <- function(d) number_text_(signif(d, 6L))

# The faults table of tg_check(), its rows ordered by grid, tier (faults of
# the whole tier first), item and kind of fault.
faults_frame_ <- function(grid, parts) {
  if (!length(parts)) return(schema_frame_(lapply(check_columns, function(col) NULL), check_columns))
  cols <- bind_parts_(parts, c("tier", "index", "time", "problem", "detail"))
  t <- as.integer(cols$tier)
  o <- order(t, !is.na(cols$index), cols$index, match(cols$problem, check_problems), cols$time, method = "radix")
  t <- t[o]
  tiers <- grid$tiers
  file <- grid$grids$file[tiers$grid[t]]
  file[!nzchar(file)] <- NA_character_
  schema_frame_(list(file = file, tier = tiers$tier[t], tier_name = tiers$tier_name[t], index = cols$index[o],
                     time = cols$time[o], problem = cols$problem[o], detail = cols$detail[o]), check_columns)
}
