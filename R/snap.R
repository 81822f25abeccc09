# Repairing near misses, for every grid of a table at once: boundaries moved
# onto those of another tier, or small gaps and overlaps closed (tg_snap()).

#' Snap boundaries onto another tier's, or close small gaps and overlaps
#'
#' With `to`, each boundary (the start or end of an interval) or point of
#' tier `tier` that lies within `tolerance` of a boundary or point of tier
#' `to` of the same grid, but not on it, moves onto the nearest one: word and
#' phone tiers made to agree, as a forced aligner's output often needs. With
#' `to = NULL`, each gap or overlap between two intervals of the interval
#' tier `tier` shorter than `tolerance` closes at its midpoint: the interval
#' before it and the one after it then meet there. Every grid of `x` is
#' repaired at once, without a loop over grids or items.
#'
#' A boundary moves with everything on it: every interval of `tier` that
#' starts or ends at that time. No move reorders items, makes an interval of
#' some length shorter than that (down to zero or below), puts two points at
#' the same time, or takes an item outside its tier; a boundary on the
#' tier's own start or end (its edge in the grid) stays where it is. Where
#' moves clash (two boundaries that would both move onto one time, with an
#' interval between them), the shorter move is made and the other is not.
#' Every move that is not made is left out, and one warning of class
#' `pelmora_warning` counts them and names the first: its field `unmoved`
#' holds them all, as a data frame (`file`, `tier`, `tier_name`, `index`,
#' `time`, `target` and `reason`: `"edge"`, `"outside_tier"`, `"order"` or
#' `"conflict"`, the last for a time that is part of two gaps or overlaps).
#'
#' After it, [tg_check()] with the same `tolerance` finds no
#' `"near_boundary"` between the two tiers (or no `"gap"` or `"overlap"`
#' shorter than `tolerance` within `tier`, with `to = NULL`) but those that
#' the warning names. No item moves by `tolerance` or more.
#'
#' `x` keeps its class, its columns, its rows and their order, and its
#' attribute `"tiers"` (no tier's or grid's bounds change). A table made by
#' hand, without that attribute, has the bounds [tg_write()] would give it.
#'
#' @param x An item table: from [tg_read()], or made by hand (see
#'   [tg_check()]).
#' @param tier The tier whose boundaries or points move: its name, or its
#'   number, in every grid of `x`. With `to = NULL` it must be an interval
#'   tier.
#' @param to The tier whose boundaries or points stay and are moved onto: a
#'   name or a number; or `NULL` to close the gaps and overlaps within
#'   `tier`.
#' @param tolerance The largest distance (in seconds, not included) a
#'   boundary moves; with `to = NULL`, the gaps and overlaps shorter than
#'   this close.
#' @return `x`, with the times of `tier` moved.
#' @seealso [tg_check()] to find near boundaries, gaps and overlaps.
#' @export
#' @examples
#' # a forced aligner's words and phones, whose boundaries nearly agree
#' x <- data.frame(
#'   tier_name = rep(c("words", "phones"), c(2, 4)),
#'   xmin = c(0, 0.5, 0, 0.2, 0.5013, 0.7),
#'   xmax = c(0.5, 1, 0.2, 0.5013, 0.7, 1),
#'   label = c("hi", "there", "h", "ai", "D", "E@")
#' )
#' tg_check(x, tolerance = 0.005)
#' snapped <- tg_snap(x, "phones", to = "words", tolerance = 0.005)
#' snapped
#' tg_check(snapped, tolerance = 0.005)
#'
#' # close a gap of 2 ms at its midpoint
#' y <- data.frame(tier_name = "words", xmin = c(0, 0.502), xmax = c(0.5, 1), label = c("hi", "there"))
#' tg_snap(y, "words", tolerance = 0.005)
tg_snap <- function(x, tier, to = NULL, tolerance) {
  if (missing(tolerance)) {
    pelmora_abort_("`tolerance` is needed: the largest distance, in seconds, a boundary may move.",
                  class = "pelmora_error_argument")
  }
  tolerance <- check_tolerance_(tolerance, "tolerance")
  grid <- grid_model_(x, NULL)
  check_times_(grid)
  moving <- model_tier_(grid, tier, "tier", interval = is.null(to))
  if (!is.null(to)) {
    still <- model_tier_(grid, to, "to", interval = FALSE)
    same <- which(moving == still)
    if (length(same)) {
      t <- moving[same[1L]]
      abort_place_(grid$grids$file[same[1L]],
                   sprintf("`tier` and `to` are the same tier (%s)", tier_text_(grid$tiers$tier[t], grid$tiers$tier_name[t])))
    }
  }
  keep <- logical(length(grid$tiers$grid))
  keep[moving] <- TRUE
  items <- timed_items_(grid, keep)
  times <- item_times_(grid$tiers, items)
  moves <- if (is.null(to)) closing_moves_(grid$tiers, items, times, tolerance)
           else nearest_moves_(grid, times, still, tolerance)
  moves <- settle_moves_(grid$tiers, items, times, moves)
  unmoved <- which(!is.na(moves$target) & !moves$made)
  if (length(unmoved)) warn_unmoved_(grid, times, moves, unmoved)
  snapped_table_(x, items, times, moves)
}

# The tier `tier` (a name or a number; the argument `arg`) of each grid of
# the grid model `grid`: a row of grid$tiers per grid. Stops where a grid
# has no such tier, or two tiers of that name, or (with `interval`) where it
# is a point tier.
model_tier_ <- function(grid, tier, arg, interval) {
  check_tier_(tier, arg)
  tiers <- grid$tiers
  files <- grid$grids$file
  hit <- if (is.character(tier)) which(tiers$tier_name == enc2utf8(tier)) else which(tiers$tier == tier)
  g <- tiers$grid[hit]
  twice <- which(duplicated(g))
  if (length(twice)) {
    k <- g[twice[1L]]
    numbers <- tiers$tier[hit][g == k]
    abort_place_(files[k], sprintf("%d tiers are named %s (tiers %s); give `%s` as a number to pick one",
                                   length(numbers), quote_shown_(tier), and_list_(numbers), arg))
  }
  rows <- hit[match(seq_along(files), g)]
  none <- which(is.na(rows))
  if (length(none)) {
    abort_place_(files[none[1L]], sprintf("the grid has no tier %s, asked for by `%s`%s", tier_asked_(tier), arg,
                                          more_(length(none), "grids without it")))
  }
  points <- which(is_point_tier_(tiers$tier_class[rows]))
  if (interval && length(points)) {
    t <- rows[points[1L]]
    abort_place_(files[points[1L]], sprintf("%s is a point tier (%s); `%s` must name an interval tier",
                                            tier_text_(tiers$tier[t], tiers$tier_name[t]), tiers$tier_class[t], arg))
  }
  rows
}

# The distinct times of the tiers of `items` (timed_items_()), in tier and
# time order: list(tier, time, index, end, start_of, end_of), `index` and
# `end` naming each time as boundary_text_() does; `start_of` and `end_of`
# give, for each item, the time it starts and ends at (positions in the
# list's columns).
item_times_ <- function(tiers, items) {
  t <- items$tier
  n <- length(t)
  point <- is_point_tier_(tiers$tier_class)[t]
  ends <- which(!point)
  et <- c(t, t[ends])
  ev <- c(items$xmin, items$xmax[ends])
  o <- order(et, ev, rep(c(FALSE, TRUE), c(n, length(ends))), method = "radix")
  et <- et[o]
  ev <- ev[o]
  m <- length(o)
  new <- if (m) c(TRUE, et[-1L] != et[-m] | ev[-1L] != ev[-m]) else logical()
  id <- cumsum(new)
  at <- integer(m)
  at[o] <- id
  start_of <- at[seq_len(n)]
  end_of <- start_of
  end_of[ends] <- at[n + seq_along(ends)]
  first <- o[new]
  list(tier = et[new], time = ev[new], index = c(items$index, items$index[ends])[first], end = first > n,
       start_of = start_of, end_of = end_of)
}

# Moves onto tier `still` (a row of grid$tiers per grid): for each time of
# `times`, the nearest time of that grid's `still` tier (the earlier of two
# as near) where it lies within `tolerance` and is not the same. Returns
# list(target, distance, group), NA where there is no move; `group` numbers
# moves that are made together or not at all (here each on its own).
nearest_moves_ <- function(grid, times, still, tolerance) {
  keep <- logical(length(grid$tiers$grid))
  keep[still] <- TRUE
  other <- timed_items_(grid, keep)
  g_other <- grid$tiers$grid[other$tier]
  w <- c(other$xmin, other$xmax)
  gw <- c(g_other, g_other)
  o <- order(gw, w, method = "radix")
  w <- w[o]
  gw <- gw[o]
  gv <- grid$tiers$grid[times$tier]
  v <- times$time
  n <- length(v)
  target <- rep(NA_real_, n)
  distance <- rep(NA_real_, n)
  if (n && length(w)) {
    # each time's place among the other tier's times of its grid: all
    # values ranked, the ranks lifted by grid, so that one findInterval()
    # serves every grid and every comparison is exact
    values <- sort(unique(c(v, w)))
    lift <- length(values) + 1
    key_w <- gw * lift + match(w, values)
    below <- findInterval(gv * lift + match(v, values), key_w)
    above <- below + 1L
    below[below == 0L] <- NA_integer_
    above[above > length(w)] <- NA_integer_
    d_below <- ifelse(gw[below] == gv, v - w[below], Inf)
    d_above <- ifelse(gw[above] == gv, w[above] - v, Inf)
    d_below[is.na(d_below)] <- Inf
    d_above[is.na(d_above)] <- Inf
    up <- d_above < d_below
    d <- ifelse(up, d_above, d_below)
    move <- d > 0 & d < tolerance
    target[move] <- ifelse(up, w[above], w[below])[move]
    distance[move] <- d[move]
  }
  list(target = target, distance = distance, group = seq_len(n), conflict = logical(n))
}

# Moves that close each gap or overlap shorter than `tolerance` between an
# interval and the intervals before it in its tier (their furthest end):
# both its sides move to its midpoint, together. A time that is a side of
# two such gaps or overlaps moves in neither (`conflict`). As
# nearest_moves_().
closing_moves_ <- function(tiers, items, times, tolerance) {
  n <- length(times$time)
  target <- rep(NA_real_, n)
  distance <- rep(NA_real_, n)
  group <- seq_len(n)
  conflict <- logical(n)
  r <- reach_before_(items$tier, items$xmax)
  d <- items$xmin - r$before
  close <- which(d != 0 & abs(d) < tolerance)
  if (length(close)) {
    left <- times$end_of[r$by[close]]
    right <- times$start_of[close]
    mid <- (r$before[close] + items$xmin[close]) / 2
    sides <- c(left, right)
    twice <- sides[duplicated(sides)]
    clash <- left %in% twice | right %in% twice
    target[sides] <- c(mid, mid)
    distance[sides] <- abs(c(d[close], d[close])) / 2
    group[right] <- left
    conflict[c(left[clash], right[clash])] <- TRUE
  }
  list(target = target, distance = distance, group = group, conflict = conflict)
}

# Which of the proposed `moves` are made (`made`, and `reason` for those
# that are not): none at a tier's edge, none outside the tier, none in
# conflict; then, until none is left, of each pair of times that would
# cross, each interval of some length that would be no longer than zero,
# and each two items starting at different times that would start at the
# same, the longer move (both, if as long) is not made, nor are those of
# its group.
settle_moves_ <- function(tiers, items, times, moves) {
  t <- times$tier
  v <- times$time
  target <- moves$target
  proposed <- !is.na(target)
  reason <- rep(NA_character_, length(v))
  reason[proposed & (v == tiers$xmin[t] | v == tiers$xmax[t])] <- "edge"
  reason[proposed & is.na(reason) & (target < tiers$xmin[t] | target > tiers$xmax[t])] <- "outside_tier"
  reason[proposed & is.na(reason) & moves$conflict] <- "conflict"
  made <- proposed & is.na(reason)
  group <- moves$group
  # a group is made whole or not at all: the moves of a group that one of
  # its moves is not made in are not made, for the same reason
  drop_groups <- function(made, reason) {
    failed <- which(proposed & !made)
    at <- match(group, group[failed])
    lost <- made & !is.na(at)
    reason[lost] <- reason[failed][at[lost]]
    list(made = made & !lost, reason = reason)
  }
  r <- drop_groups(made, reason)
  made <- r$made
  reason <- r$reason

  n <- length(v)
  a_at <- times$start_of
  b_at <- times$end_of
  a <- items$xmin
  b <- items$xmax
  it <- items$tier
  k <- length(a)
  same_tier <- if (n > 1L) t[-1L] == t[-n] else logical()
  next_item <- if (k > 1L) which(it[-1L] == it[-k] & a[-1L] > a[-k]) else integer()
  long <- which(b > a)
  repeat {
    now <- ifelse(made, target, v)
    cross <- which(same_tier & now[-n] > now[-1L])
    shut <- long[now[b_at[long]] <= now[a_at[long]]]
    met <- next_item[now[a_at[next_item]] >= now[a_at[next_item + 1L]]]
    p <- c(cross, a_at[shut], a_at[met])
    q <- c(cross + 1L, b_at[shut], a_at[met + 1L])
    if (!length(p)) break
    dp <- ifelse(made[p], moves$distance[p], -Inf)
    dq <- ifelse(made[q], moves$distance[q], -Inf)
    undo <- unique(c(p[made[p] & dp >= dq], q[made[q] & dq >= dp]))
    made[undo] <- FALSE
    reason[undo] <- "order"
    r <- drop_groups(made, reason)
    made <- r$made
    reason <- r$reason
  }
  list(target = target, distance = moves$distance, made = made, reason = reason)
}

# `x` with the items of `items` at their times after the moves made.
snapped_table_ <- function(x, items, times, moves) {
  now <- ifelse(moves$made, moves$target, times$time)
  a <- now[times$start_of]
  b <- now[times$end_of]
  row <- items$row
  changed <- which(a != items$xmin)
  if (length(changed)) {
    col <- as.double(x[["xmin"]])
    col[row[changed]] <- a[changed]
    x[["xmin"]] <- col
  }
  changed <- which(b != items$xmax)
  if (length(changed)) {
    col <- as.double(x[["xmax"]])
    col[row[changed]] <- b[changed]
    x[["xmax"]] <- col
  }
  x
}

# The warning for moves not made (`unmoved`, positions in `times`): how
# many, the first few by place, and all of them in the field `unmoved`.
warn_unmoved_ <- function(grid, times, moves, unmoved) {
  tiers <- grid$tiers
  t <- times$tier[unmoved]
  file <- grid$grids$file[tiers$grid[t]]
  point <- is_point_tier_(tiers$tier_class[t])
  what <- boundary_text_(point, times$end[unmoved], times$index[unmoved])
  why <- c(edge = "it is on the tier's edge", outside_tier = "the target lies outside the tier",
           order = "the move would reorder or collapse items", conflict = "it is a side of two gaps or overlaps")
  shown <- utils::head(seq_along(unmoved), 3L)
  places <- sprintf("%s (%s, not moved to %s: %s)",
                    vapply(shown, function(i) join_place_(file[i], tier_text_(tiers$tier[t[i]], tiers$tier_name[t[i]]), what[i]), ""),
                    number_text_(times$time[unmoved[shown]]), number_text_(moves$target[unmoved[shown]]),
                    why[moves$reason[unmoved[shown]]])
  count <- length(unmoved)
  message <- sprintf("%s %s not moved: %s%s.", format_count_(count),
                     if (count == 1L) "boundary or point was" else "boundaries or points were",
                     paste(places, collapse = "; "),
                     if (count > length(shown)) sprintf("; and %s more (see the warning's field `unmoved`)",
                                                        format_count_(count - length(shown))) else "")
  named <- file
  named[!nzchar(named)] <- NA_character_
  frame <- schema_frame_(list(file = named, tier = tiers$tier[t], tier_name = tiers$tier_name[t],
                              index = times$index[unmoved], time = times$time[unmoved],
                              target = moves$target[unmoved], reason = moves$reason[unmoved]), unmoved_columns)
  pelmora_warn_(message, unmoved = frame)
}
