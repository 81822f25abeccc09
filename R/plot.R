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
#' A label is drawn only as far as its room allows, so that labels never run
#' into each other: the room of an interval's label is the width of the
#' interval on the device, that of a point's mark the distance to the nearer
#' of its neighbouring points (half the window for a point alone). A label
#' wider than its room is cut to its longest beginning that fits followed by
#' an ellipsis ("…"; "..." on the `pdf()` and `postscript()` devices, whose
#' fonts lack it), and left out where not even one character and the
#' ellipsis fit. Widths are measured in the device's font at `text_size`,
#' each time the picture is drawn: a picture drawn again on a larger device
#' shows more of its labels. On a whole long recording most labels are left
#' out; `from` and `to` show a stretch wide enough to read them.
#'
#' The picture is made with the grid package; it is drawn on the current
#' device (a new page) and returned, so it can be drawn again, placed in a
#' layout or examined: it is a [grid::gTree()] whose children are `title`,
#' `tier-1`, `tier-2`, ... (the bands from the top) and `axis`. Each band
#' holds the grobs `band`, `frame`, `name` and, inside the clipped
#' `content`, `boundaries` or `points`, and `labels`. `labels` holds every
#' label of the items in the window (`label`), its x position (`x`) and its
#' room (`room`), both in seconds (native units); what is drawn of them, cut
#' to fit, is its child `text` once the picture is drawn (see
#' [grid::grid.force()]). The viewport of each band has the band's name
#' (`tier-1`, ...) and the window's times as its x scale: more can be drawn
#' on a band after [grid::downViewport()] to it.
#'
#' @param x An item table from [tg_read()].
#' @param file The grid to draw: a value of `x$file`. It may be left out
#'   when `x` holds one grid.
#' @param tiers The tiers to draw, from the top: names or numbers (a name
#'   that two tiers share is an error; give numbers). All tiers of the grid
#'   by default, in their order.
#' @param from,to The stretch of time to show, in seconds; by default from
#'   the start of the grid's first item to the end of its last.
#' @param text_size The size of the picture's text (labels, tier names,
#'   axis) in points.
#' @return The [grid::gTree()] drawn, invisibly.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' tg_plot(grid)
#'
#' # the words and tones of the first second, in larger type
#' tg_plot(grid, tiers = c("words", "tones"), from = 0, to = 1, text_size = 14)
#'
#' # labels wider than their intervals are cut or left out
#' tg_plot(grid, tiers = "phones", text_size = 20)
tg_plot <- function(x, file = NULL, tiers = NULL, from = NULL, to = NULL, text_size = 10) {
  check_items_(x)
  file <- plot_file_(x, file)
  x <- x[x$file == file, , drop = FALSE]
  numbers <- plot_tiers_(x, tiers)
  window <- plot_window_(x, from, to)
  if (!(is.numeric(text_size) && length(text_size) == 1L && is.finite(text_size) && text_size > 0)) {
    pelmora_abort_("`text_size` must be one positive number of points.", class = "pelmora_error_argument")
  }
  tree <- grid_picture_(x, numbers, window, basename(file), text_size)
  grid::grid.newpage()
  grid::grid.draw(tree)
  invisible(tree)
}

# The one grid to draw, checked.
plot_file_ <- function(x, file) {
  files <- unique(x$file)
  if (is.null(file)) {
    if (length(files) != 1L) {
      pelmora_abort_(sprintf("`x` holds %d grids; give `file` to say which one to draw.", length(files)),
                    class = "pelmora_error_argument")
    }
    return(files)
  }
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    pelmora_abort_("`file` must be one file name, a value of `x$file`.", class = "pelmora_error_argument")
  }
  if (!file %in% files) {
    pelmora_abort_(sprintf("`x` holds no grid %s.", quote_shown_(file)),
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
    pelmora_abort_("`tiers` must be tier names or tier numbers.", class = "pelmora_error_argument")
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
      pelmora_abort_(sprintf("`%s` must be one finite time in seconds.", arg), class = "pelmora_error_argument")
    }
  }
  check(from, "from")
  check(to, "to")
  if (is.null(from)) from <- min(x$xmin)
  if (is.null(to)) to <- max(x$xmax)
  if (!(from < to)) {
    pelmora_abort_(sprintf("`from` (%s) must be before `to` (%s).", format(from), format(to)),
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
# the left column. All text is `text_size` points: the layout's viewport
# carries the size, so that its string widths and line heights are measured
# at that size too.
grid_picture_ <- function(x, numbers, window, title, text_size) {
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
                  grid::viewport(layout.pos.row = k + 1L, layout.pos.col = 2L, xscale = window,
                                 name = sprintf("tier-%d", k)),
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
  grid::gTree(name = "tg_plot",
              vp = grid::viewport(layout = layout, name = "tg_plot", gp = grid::gpar(fontsize = text_size)),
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
  points <- items$tier_class[[1L]] != interval_tier
  from <- window[[1L]]
  to <- window[[2L]]
  seen <- items$xmax >= from & items$xmin <= to
  items <- items[seen, , drop = FALSE]
  keep <- !is.na(items$label) & nzchar(items$label)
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
    middle <- t
    room <- numeric(length(t))
    by_time <- order(t)
    room[by_time] <- point_room_(t[by_time], to - from)
  } else {
    b <- unique(c(items$xmin, items$xmax))
    b <- sort(b[b > from & b < to])
    marks <- or_empty(length(b), "boundaries", function() {
      grid::segmentsGrob(x0 = native(b), x1 = native(b), y0 = 0, y1 = 1, name = "boundaries",
                         gp = grid::gpar(col = plot_colours_$boundary, lwd = 1.5))
    })
    shown_from <- pmax(items$xmin, from)
    shown_to <- pmin(items$xmax, to)
    middle <- (shown_from + shown_to) / 2
    room <- shown_to - shown_from
  }
  labels <- or_empty(sum(keep), "labels", function() labels_grob_(items$label[keep], middle[keep], room[keep]))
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

# The room of the marks of points at times `t` (in time order), in seconds:
# a mark centred on its point may reach halfway to each neighbour, so its
# room is the distance to the nearer one; a point without a neighbour on a
# side counts half the window `span` there.
point_room_ <- function(t, span) {
  gap <- diff(t)
  pmin(c(span / 2, gap), c(gap, span / 2))
}

# The labels of one band: texts `label` centred at `x` with `room` around
# them (both in seconds, native units). They are cut to fit when drawn
# (makeContent() below), so that the fit follows the device drawn on.
labels_grob_ <- function(label, x, room) {
  grid::gTree(label = label, x = grid::unit(x, "native"), room = grid::unit(room, "native"),
              name = "labels", gp = grid::gpar(col = plot_colours_$text), cl = "pelmora_labels")
}

# The space kept clear between a label and the edges of its room.
label_padding_ <- grid::unit(0.3, "char")

# Draws the labels of a band cut to their room on the device being drawn
# on: grid calls this each time the picture is drawn, in the band's viewport.
#' @exportS3Method grid::makeContent
makeContent.pelmora_labels <- function(x) {
  room <- grid::convertWidth(x$room, "inches", valueOnly = TRUE) -
    grid::convertWidth(label_padding_, "inches", valueOnly = TRUE)
  # The PostScript and PDF devices write text in an 8-bit encoding without
  # "…"; they would warn and print three dots in its place anyway.
  single_byte <- names(grDevices::dev.cur()) %in% c("pdf", "postscript")
  ellipsis <- if (single_byte) "..." else "\u2026"
  shown <- fit_labels_(x$label, room, ellipsis, function(s) {
    # grid has no empty units
    if (length(s) == 0L) return(double())
    grid::convertWidth(grid::stringWidth(s), "inches", valueOnly = TRUE)
  })
  drawn <- !is.na(shown)
  text <- if (any(drawn)) {
    grid::textGrob(shown[drawn], x = x$x[drawn], y = 0.5, name = "text")
  } else {
    grid::nullGrob(name = "text")
  }
  grid::setChildren(x, grid::gList(text))
}

# What shows of each label in its room (`room`, in the unit that `measure`
# gives widths in): the label where it fits, else its longest beginning
# that fits with `ellipsis` after it, else NA. Labels are cut between
# grapheme clusters (a letter with its accents stays whole). All labels are
# measured in one call of `measure` (a function from a character vector to
# its widths), and the cut ones by a bisection over their lengths run for
# all of them at once: about log2(length of the longest label) calls more.
fit_labels_ <- function(label, room, ellipsis, measure) {
  out <- rep(NA_character_, length(label))
  some <- which(room > 0)
  whole <- measure(label[some]) <= room[some]
  out[some[whole]] <- label[some[whole]]
  cut <- some[!whole]
  if (length(cut) == 0L) return(out)
  text <- label[cut]
  room <- room[cut]
  # Where each grapheme cluster of each text ends (in characters, as
  # substr() counts them): one before the next one starts, the last at the
  # text's end. Clusters of text i sit at first[i] + 0:(n[i] - 1).
  starts <- gregexpr("\\X", text, perl = TRUE)
  n <- lengths(starts)
  first <- cumsum(n) - n + 1L
  ends <- c(unlist(starts, use.names = FALSE)[-1L] - 1L, NA_integer_)
  ends[cumsum(n)] <- nchar(text)
  # white space before the ellipsis is dropped: "in …" reads as "in…"
  with_ellipsis <- function(i, k) {
    paste0(sub("\\s+$", "", substr(text[i], 1L, ends[first[i] + k - 1L]), perl = TRUE), ellipsis)
  }
  # lo clusters are known to fit (0: none yet), hi are known not to (the
  # whole text was measured). The first round tries one cluster: a label
  # that cannot show even that leaves the search at once, as most labels of
  # a crowded band do.
  lo <- integer(length(text))
  hi <- n
  first_round <- TRUE
  repeat {
    open <- which(hi - lo > 1L)
    if (length(open) == 0L) break
    k <- if (first_round) rep(1L, length(open)) else (lo[open] + hi[open]) %/% 2L
    first_round <- FALSE
    fits <- measure(with_ellipsis(open, k)) <= room[open]
    lo[open[fits]] <- k[fits]
    hi[open[!fits]] <- k[!fits]
  }
  shown <- which(lo > 0L)
  cut_text <- with_ellipsis(shown, lo[shown])
  # a beginning of nothing but white space shows nothing
  out[cut[shown]] <- ifelse(cut_text == ellipsis, NA_character_, cut_text)
  out
}
