# A table made by hand (a detector's start, end and label) as grids: the
# item table of tg_read(), with its tier table attached.

#' Make grids of a table made by hand
#'
#' Turns a data frame of intervals and points (such as a detector's start,
#' end and label) into grids: the table that [tg_read()] would give for them,
#' with the missing columns filled in and the tier table attached (see
#' [pelmora-package]), so that every verb and [tg_write()] take it as they
#' take a grid read from a file. The grid's bounds are given (such as the
#' duration of the sound), and every tier spans them.
#'
#' @param x A data frame with the columns `xmin`, `xmax` and `label`; and
#'   optionally `file` (the grid each row belongs to; without it, all rows
#'   are one grid, named `""`), `tier_name` (without it, one tier named
#'   `"tier"`), `tier` (numbers; without them, tiers are numbered in order of
#'   first appearance of their names) and `tier_class` (without it, a tier
#'   whose items all have `xmin == xmax` is a point tier). Other columns are
#'   kept.
#' @param xmin,xmax The bounds of each grid: one for all grids, or one per
#'   grid (in order of first appearance of `x$file`). `xmax = NULL` ends each
#'   grid at its last time.
#' @return The item table of the grids, with the columns of [tg_read()]
#'   first (rows in file, tier and time order) and the other columns of `x`
#'   after them, and the tier table as the attribute `"tiers"`.
#' @export
#' @examples
#' detected <- data.frame(xmin = c(0.12, 0.80), xmax = c(0.55, 1.31), label = c("speech", "speech"))
#' grid <- tg_grid(detected, xmax = 2)
#' grid
#' attr(grid, "tiers")
#' out <- tempfile(fileext = ".TextGrid")
#' tg_write(tg_fill_gaps(grid), out)
tg_grid <- function(x, xmin = 0, xmax = NULL) {
  check_frame_(x, "x", c("xmin", "xmax", "label"), "items")
  n <- nrow(x)
  cols <- list(
    file = if (is.null(x[["file"]])) rep("", n) else text_column_(x[["file"]], "x", "file"),
    tier = if (is.null(x[["tier"]])) NULL else x[["tier"]],
    tier_name = if (is.null(x[["tier_name"]])) rep("tier", n) else x[["tier_name"]],
    tier_class = if (is.null(x[["tier_class"]])) NULL else x[["tier_class"]],
    xmin = x[["xmin"]], xmax = x[["xmax"]], label = x[["label"]]
  )
  cols <- cols[!vapply(cols, is.null, TRUE)]
  m <- checked_grid_model_(new_data_frame_(cols, n), NULL)
  grids <- m$grids
  g_n <- length(grids$file)
  lo <- edit_per_grid_(m, xmin, "xmin")
  items <- m$items
  last <- group_max_(items$xmax, items$grid, g_n)
  hi <- if (is.null(xmax)) pmax(last, lo) else edit_per_grid_(m, xmax, "xmax")
  bad <- which(!(lo <= hi))
  if (length(bad)) {
    k <- bad[[1L]]
    abort_place_(grids$file[[k]], sprintf("the grid's xmin %s is greater than its xmax %s", number_text_(lo[[k]]),
                                         number_text_(hi[[k]])))
  }
  out <- which(items$xmin < lo[items$grid] | items$xmax > hi[items$grid])
  if (length(out)) {
    i <- out[[1L]]
    k <- items$grid[[i]]
    abort_place_(item_place_(m, i), sprintf("the item (%s to %s s) lies outside the grid's bounds (%s to %s s)%s",
                                            number_text_(items$xmin[[i]]), number_text_(items$xmax[[i]]),
                                            number_text_(lo[[k]]), number_text_(hi[[k]]),
                                            more_(length(out), "items outside in all")))
  }
  m$grids$xmin <- lo
  m$grids$xmax <- hi
  m$tiers$xmin <- lo[m$tiers$grid]
  m$tiers$xmax <- hi[m$tiers$grid]
  # the item columns, then the others of `x`
  extra <- setdiff(names(x), names(item_columns))
  proto <- c(lapply(item_columns, function(v) rep(v, length.out = n)), as.list(x)[extra])
  class(proto) <- "data.frame"
  attr(proto, "row.names") <- .set_row_names(n)
  like_input_(edit_table_(m, proto), x)
}
