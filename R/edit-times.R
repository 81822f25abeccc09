# Verbs on the times of whole grids: a part cut out, times shifted, times
# scaled to new bounds; as Praat's "Extract part", "Shift times by" and
# "Scale times to" do them, for every grid at once.

#' Cut out, shift and scale the times of grids
#'
#' `tg_crop()` keeps the part of each grid from `from` to `to`, as Praat's
#' "Extract part": intervals that reach into the part are kept and cut at
#' its edges, points within it (its edges included) are kept, and the grid
#' and every tier span the part. With `preserve_times = FALSE` the part's
#' times start at 0. `tg_shift()` adds `by` to every time, as "Shift times
#' by"; `tg_scale()` maps each grid's bounds onto `xmin` and `xmax` and
#' every time in proportion, as "Scale times to". The results, written with
#' [tg_write()], are the bytes Praat saves after the same command.
#'
#' Each number is one for all grids or one per grid of `x` (in order of
#' first appearance of `x$file`); `file` restricts the verb to some grids,
#' the others stay as they are (a vector per grid then still counts all
#' grids of `x`).
#'
#' Where Praat refuses, these refuse, with an error of class
#' `pelmora_error_argument` that names the grid, and `x` is not changed:
#' a part that does not overlap the grid, or new bounds that are not in
#' order. Unlike Praat, which then gives the whole grid, a part of length
#' zero (`from == to`) is refused as well.
#'
#' @param x An item table from [tg_read()] (or [tg_grid()]), with its tier
#'   table attached; without it, the grids' bounds come from their items (see
#'   [pelmora-package]).
#' @param from,to The part to keep, in seconds.
#' @param preserve_times `TRUE` to keep the times as they are, `FALSE` to
#'   have the part start at 0.
#' @param file `NULL` for every grid of `x`, or the grids (values of
#'   `x$file`) to change.
#' @return A table like `x` (its class and columns, items in file, tier and
#'   time order, `index` renumbered), with its tier table attached and
#'   current.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' part <- tg_crop(grid, 0.5, 1.5, preserve_times = FALSE)
#' part[c("tier_name", "xmin", "xmax", "label")]
#' attr(part, "tiers")[c("tier_name", "xmin", "xmax", "size")]
#' tg_shift(grid, 10)$xmin[1:3]
#' tg_scale(grid, 0, 1)$xmax[1:3]
tg_crop <- function(x, from, to, preserve_times = TRUE, file = NULL) {
  m <- edit_model_(x)
  sel <- edit_grids_(m, file)
  from <- edit_per_grid_(m, from, "from")
  to <- edit_per_grid_(m, to, "to")
  if (!is.logical(preserve_times) || length(preserve_times) != 1L || is.na(preserve_times)) {
    pelmora_abort_("`preserve_times` must be TRUE or FALSE.", class = "pelmora_error_argument")
  }
  grids <- m$grids
  bad <- which(sel & !(from < to))
  if (length(bad)) {
    g <- bad[[1L]]
    abort_place_(grids$file[[g]], sprintf("the part from %s to %s s is empty; `from` must be less than `to`",
                                         number_text_(from[[g]]), number_text_(to[[g]])))
  }
  bad <- which(sel & !(from < grids$xmax & to > grids$xmin))
  if (length(bad)) {
    g <- bad[[1L]]
    abort_place_(grids$file[[g]], sprintf("the part from %s to %s s does not overlap the grid (%s to %s s)",
                                         number_text_(from[[g]]), number_text_(to[[g]]),
                                         number_text_(grids$xmin[[g]]), number_text_(grids$xmax[[g]])))
  }
  items <- m$items
  g <- items$grid
  on <- sel[g]
  point <- is_point_tier_(m$tiers$tier_class)[items$tier]
  a <- items$xmin
  b <- items$xmax
  keep <- !on | ifelse(point, a >= from[g] & a <= to[g], a < to[g] & b > from[g])
  cut <- on & !point
  a[cut] <- pmax(a[cut], from[g][cut])
  b[cut] <- pmin(b[cut], to[g][cut])
  items$xmin <- a
  items$xmax <- b
  m$items <- lapply(items, `[`, keep)
  tier_on <- sel[m$tiers$grid]
  m$tiers$xmin[tier_on] <- from[m$tiers$grid][tier_on]
  m$tiers$xmax[tier_on] <- to[m$tiers$grid][tier_on]
  m$grids$xmin[sel] <- from[sel]
  m$grids$xmax[sel] <- to[sel]
  if (!preserve_times) m <- shift_model_(m, ifelse(sel, -from, 0), sel)
  edit_table_(m, x)
}

#' @rdname tg_crop
#' @param by The time to add, in seconds.
#' @export
tg_shift <- function(x, by, file = NULL) {
  m <- edit_model_(x)
  sel <- edit_grids_(m, file)
  by <- edit_per_grid_(m, by, "by")
  edit_table_(shift_model_(m, by, sel), x)
}

#' @rdname tg_crop
#' @param xmin,xmax The new bounds of each grid, in seconds.
#' @export
tg_scale <- function(x, xmin, xmax, file = NULL) {
  m <- edit_model_(x)
  sel <- edit_grids_(m, file)
  to_min <- edit_per_grid_(m, xmin, "xmin")
  to_max <- edit_per_grid_(m, xmax, "xmax")
  bad <- which(sel & !(to_min < to_max))
  if (length(bad)) {
    g <- bad[[1L]]
    abort_place_(m$grids$file[[g]],
                 sprintf("the new bounds %s and %s s are not in order; `xmin` must be less than `xmax`",
                         number_text_(to_min[[g]]), number_text_(to_max[[g]])))
  }
  from_min <- m$grids$xmin
  from_max <- m$grids$xmax
  scale <- function(v, g) {
    on <- sel[g]
    v[on] <- scale_times_(v[on], from_min[g][on], from_max[g][on], to_min[g][on], to_max[g][on])
    v
  }
  g <- m$items$grid
  m$items$xmin <- scale(m$items$xmin, g)
  m$items$xmax <- scale(m$items$xmax, g)
  g <- m$tiers$grid
  m$tiers$xmin <- scale(m$tiers$xmin, g)
  m$tiers$xmax <- scale(m$tiers$xmax, g)
  g <- seq_along(m$grids$file)
  m$grids$xmin <- scale(m$grids$xmin, g)
  m$grids$xmax <- scale(m$grids$xmax, g)
  edit_table_(m, x)
}

# Times `v` mapped from a..b onto c..d as Praat maps them: an end goes onto
# the end, any other time in proportion.
scale_times_ <- function(v, a, b, c, d) {
  out <- c + (d - c) * ((v - a) / (b - a))
  out[v == a] <- c[v == a]
  out[v == b] <- d[v == b]
  out
}

# The model with `by` (one per grid) added to every time of the grids
# `sel`: items, tiers and grid bounds.
shift_model_ <- function(m, by, sel) {
  add <- function(v, g) {
    on <- sel[g]
    v[on] <- v[on] + by[g][on]
    v
  }
  m$items$xmin <- add(m$items$xmin, m$items$grid)
  m$items$xmax <- add(m$items$xmax, m$items$grid)
  m$tiers$xmin <- add(m$tiers$xmin, m$tiers$grid)
  m$tiers$xmax <- add(m$tiers$xmax, m$tiers$grid)
  g <- seq_along(m$grids$file)
  m$grids$xmin <- add(m$grids$xmin, g)
  m$grids$xmax <- add(m$grids$xmax, g)
  m
}
