# A picture of one grid as Praat's TextGrid window shows it, drawn with the
# grid package: one band per tier, boundaries, labels, points, a time axis.

#' Draw a TextGrid
#'
#' Draws one grid of an item table the way Praat's TextGrid window shows it:
#' a band for each tier with the tier's name at its left, the boundaries of
#' an interval tier as vertical lines with each label centred in its
#' interval, the points of a point tier as ticks at the band's edges with
#' their marks between them, and a time axis below. `from` and `to` show a
#' stretch of the grid; an interval cut by the window has its label centred
#' in the part that shows. A point tier without points has no rows in the
#' item table, and so no band.
#'
#' The picture is made with the grid package; it is drawn on the current
#' device (a new page) and returned, so it can be drawn again, placed in a
#' layout or examined: it is a [grid::gTree()] whose children `tier-1`,
#' `tier-2`, ... (the bands from the top) each hold the grobs `band`, `name`
#' and, inside the clipped `content`, `boundaries` or `points`, and `labels`,
#' their x positions in seconds (native units).
#'
#' @param x An item table from [tg_read()].
#' @param file The grid to draw: a value of `x$file`. It may be left out
#'   when `x` holds one grid.
#' @param tiers The tiers to draw, from the top: names or numbers (a name
#'   that two tiers share is an error; give numbers). All tiers of the grid
#'   by default, in their order.
#' @param from,to The stretch of time to show, in seconds; by default from
#'   the start of the grid's first item to the end of its last.
#' @return The [grid::gTree()] drawn, invisibly.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' tg_plot(grid)
#'
#' # the words and tones of the first second
#' tg_plot(grid, tiers = c("words", "tones"), from = 0, to = 1)
tg_plot <- function(x, file = NULL, tiers = NULL, from = NULL, to = NULL) {
  check_items_(x)
  file <- plot_file_(x, file)
  x <- x[x$file == file, , drop = FALSE]
  numbers <- plot_tiers_(x, tiers)
  window <- plot_window_(x, from, to)
  tree <- grid_picture_(x, numbers, window, basename(file))
  grid::grid.newpage()
  grid::grid.draw(tree)
  invisible(tree)
}

# The one grid to draw, checked.
plot_file_ <- function(x, file) {
  files <- unique(x$file)
  if (is.null(file)) {
    if (length(files) != 1L) {
      pelmora_abort(sprintf("`x` holds %d grids; give `file` to say which one to draw.", length(files)),
                    class = "pelmora_error_argument")
    }
    return(files)
  }
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    pelmora_abort("`file` must be one file name, a value of `x$file`.", class = "pelmora_error_argument")
  }
  if (!file %in% files) {
    pelmora_abort(sprintf("`x` holds no grid %s.", encodeString(file, quote = "\"")),
                  class = "pelmora_error_argument", file = file)
  }
  file
}

# The numbers of the tiers to draw, from the top: `tiers` (names or numbers)
# picked one by one from the grid `x`; all of its tiers when NULL.
plot_tiers_ <- function(x, tiers) {
  all <- unique(x$tier)
  if (is.null(tiers)) return(sort(all))
  if (!(is.character(tiers) || is.numeric(tiers)) || length(tiers) == 0L) {
    pelmora_abort("`tiers` must be tier names or tier numbers.", class = "pelmora_error_argument")
  }
  picked <- vapply(seq_along(tiers), function(k) {
    p <- pick_tier_(x, tiers[[k]], "tiers")
    require_tier_(p, tiers[[k]], "tiers", interval = FALSE)
    p$tier
  }, 1L)
  picked
}

# The stretch of time to show: c(from, to), checked, the grid's extent where
# left out.
plot_window_ <- function(x, from, to) {
  check <- function(v, arg) {
    if (!is.null(v) && !(is.numeric(v) && length(v) == 1L && is.finite(v))) {
      pelmora_abort(sprintf("`%s` must be one finite time in seconds.", arg), class = "pelmora_error_argument")
    }
  }
  check(from, "from")
  check(to, "to")
  if (is.null(from)) from <- min(x$xmin)
  if (is.null(to)) to <- max(x$xmax)
  if (!(from < to)) {
    pelmora_abort(sprintf("`from` (%s) must be before `to` (%s).", format(from), format(to)),
                  class = "pelmora_error_argument")
  }
  c(as.double(from), as.double(to))
}

# The colours of Praat's TextGrid window: black text, blue boundaries and
# points, a pale band for point tiers.
plot_colours_ <- list(boundary = "#1f3fbf", point = "#1f3fbf", band = "white", point_band = "#f3f3f8",
                      text = "black")

# The picture of tiers `numbers` of the grid `x` over `window`, as a gTree:
# a layout of a title row, one row per tier and an axis row; the names in
# the left column.
grid_picture_ <- function(x, numbers, window, title) {
  names <- x$tier_name[match(numbers, x$tier)]
  name_width <- max(grid::unit(1, "strwidth", "Time (s)"),
                    grid::unit(rep(1, length(names)), "strwidth", as.list(names)))
  layout <- grid::grid.layout(
    nrow = length(numbers) + 2L, ncol = 3L,
    widths = grid::unit.c(name_width + grid::unit(1.5, "lines"), grid::unit(1, "null"), grid::unit(1, "lines")),
    heights = grid::unit.c(grid::unit(2, "lines"), grid::unit(rep(1, length(numbers)), "null"),
                           grid::unit(3.5, "lines"))
  )
  bands <- lapply(seq_along(numbers), function(k) {
    tier_picture_(x[x$tier == numbers[[k]], , drop = FALSE], names[[k]], window,
                  grid::viewport(layout.pos.row = k + 1L, layout.pos.col = 2L, xscale = window),
                  sprintf("tier-%d", k))
  })
  axis_vp <- grid::viewport(layout.pos.row = length(numbers) + 2L, layout.pos.col = 2L, xscale = window)
  axis <- grid::gTree(
    name = "axis", vp = axis_vp,
    children = grid::gList(
      grid::xaxisGrob(at = time_ticks_(window), name = "ticks", main = TRUE,
                      vp = grid::viewport(y = 1, height = 0, xscale = window, just = "bottom")),
      grid::textGrob("Time (s)", y = grid::unit(1, "lines"), name = "title")
    )
  )
  title <- grid::textGrob(title, x = 0, y = 0.5, just = "left", name = "title",
                          gp = grid::gpar(fontface = "bold"),
                          vp = grid::viewport(layout.pos.row = 1L, layout.pos.col = 2L))
  grid::gTree(name = "tg_plot", vp = grid::viewport(layout = layout, name = "tg_plot"),
              children = do.call(grid::gList, c(list(title), bands, list(axis))))
}

# Ticks for the time axis: pretty() times inside the window, which xaxisGrob
# marks with its own labels (in seconds).
time_ticks_ <- function(window) {
  at <- pretty(window, n = 8L)
  at[at >= window[[1L]] & at <= window[[2L]]]
}

# One tier's band: its items `items` (one tier of one grid), in the viewport
# `vp` whose x scale is the window.
tier_picture_ <- function(items, name, window, vp, grob_name) {
  points <- items$tier_class[[1L]] != "IntervalTier"
  from <- window[[1L]]
  to <- window[[2L]]
  seen <- items$xmax >= from & items$xmin <= to
  items <- items[seen, , drop = FALSE]
  native <- function(v) grid::unit(v, "native")
  # grid has no empty units: a tier with nothing to show in the window gets
  # an empty grob of the same name.
  or_empty <- function(n, name, make) if (n > 0L) make() else grid::nullGrob(name = name)
  if (points) {
    t <- items$xmin
    # ticks at the band's top and bottom, the mark between them
    marks <- or_empty(length(t), "points", function() grid::segmentsGrob(
      x0 = native(rep(t, 2L)), x1 = native(rep(t, 2L)),
      y0 = grid::unit(rep(c(0, 0.8), each = length(t)), "npc"),
      y1 = grid::unit(rep(c(0.2, 1), each = length(t)), "npc"),
      name = "points", gp = grid::gpar(col = plot_colours_$point, lwd = 1.5)
    ))
    keep <- nzchar(items$label)
    labels <- or_empty(sum(keep), "labels", function() {
      grid::textGrob(items$label[keep], x = native(t[keep]), y = 0.5, name = "labels",
                     gp = grid::gpar(col = plot_colours_$text))
    })
  } else {
    b <- unique(c(items$xmin, items$xmax))
    b <- sort(b[b > from & b < to])
    marks <- or_empty(length(b), "boundaries", function() {
      grid::segmentsGrob(x0 = native(b), x1 = native(b), y0 = 0, y1 = 1, name = "boundaries",
                         gp = grid::gpar(col = plot_colours_$boundary, lwd = 1.5))
    })
    keep <- nzchar(items$label)
    middle <- (pmax(items$xmin, from) + pmin(items$xmax, to)) / 2
    labels <- or_empty(sum(keep), "labels", function() {
      grid::textGrob(items$label[keep], x = native(middle[keep]), y = 0.5, name = "labels",
                     gp = grid::gpar(col = plot_colours_$text))
    })
  }
  fill <- if (points) plot_colours_$point_band else plot_colours_$band
  grid::gTree(
    name = grob_name, vp = vp,
    children = grid::gList(
      grid::rectGrob(name = "band", gp = grid::gpar(fill = fill, col = NA)),
      grid::gTree(name = "content", vp = grid::viewport(xscale = window, clip = "on"),
                  children = grid::gList(marks, labels)),
      grid::rectGrob(name = "frame", gp = grid::gpar(fill = NA, col = "black")),
      grid::textGrob(name, x = grid::unit(-0.75, "lines"), y = 0.5, just = "right", name = "name",
                     gp = grid::gpar(col = plot_colours_$text))
    )
  )
}
