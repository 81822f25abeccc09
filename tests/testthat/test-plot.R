# tg_plot(): what it draws where (the grobs of a small grid, whole and in a
# window), labels cut to their room, the choice of tiers, the errors, and
# every file of the shared corpus drawn to a PNG file without labels running
# into each other.

# A grid of 0 to 3: tier 1 "t" with intervals 0-1 "a", 1-2 "b", 2-3 "c";
# tier 2 "p" with points 0.5 "x" and 2.5 "y"; tier 3 "e", one empty interval.
small <- function() {
  tg_parse('File type = "ooTextFile"
    "TextGrid" 0 3 <exists> 3
    "IntervalTier" "t" 0 3 3  0 1 "a"  1 2 "b"  2 3 "c"
    "TextTier" "p" 0 3 2  0.5 "x"  2.5 "y"
    "IntervalTier" "e" 0 3 1  0 3 ""')
}

# Draws on a device that makes no file.
plot_quietly <- function(...) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  tg_plot(...)
}

native <- function(u) as.numeric(u)
band <- function(tree, k) tree$children[[sprintf("tier-%d", k)]]
content <- function(tree, k, what) band(tree, k)$children$content$children[[what]]

test_that("labels are centred in their intervals, boundaries and points are where they belong", {
  tree <- plot_quietly(small())
  expect_s3_class(tree, "gTree")
  expect_identical(names(tree$children), c("title", "tier-1", "tier-2", "tier-3", "axis"))
  expect_identical(vapply(1:3, function(k) band(tree, k)$children$name$label, ""), c("t", "p", "e"))
  # the x scale of every band is the grid's time
  expect_identical(band(tree, 1)$vp$xscale, c(0, 3))
  labels <- content(tree, 1, "labels")
  expect_identical(labels$label, c("a", "b", "c"))
  expect_identical(native(labels$x), c(0.5, 1.5, 2.5))
  expect_identical(unique(grid::unitType(labels$x)), "native")
  # the grid's ends are the band's edges, not boundaries
  expect_identical(native(content(tree, 1, "boundaries")$x0), c(1, 2))
  marks <- content(tree, 2, "labels")
  expect_identical(marks$label, c("x", "y"))
  expect_identical(native(marks$x), c(0.5, 2.5))
  # a tick at the top and one at the bottom of each point
  expect_identical(native(content(tree, 2, "points")$x0), c(0.5, 2.5, 0.5, 2.5))
  expect_null(content(tree, 2, "boundaries"))
  # an empty interval has no label and no boundary inside
  expect_s3_class(content(tree, 3, "labels"), "null")
  expect_s3_class(content(tree, 3, "boundaries"), "null")
  expect_identical(native(tree$children$axis$children$ticks$at), c(0, 0.5, 1, 1.5, 2, 2.5, 3))
})

test_that("a window shows its stretch: labels centred in what shows, items outside left out", {
  tree <- plot_quietly(small(), tiers = c("p", "t"), from = 0.6, to = 2)
  expect_identical(band(tree, 1)$children$name$label, "p")
  expect_identical(band(tree, 2)$children$name$label, "t")
  expect_identical(band(tree, 2)$vp$xscale, c(0.6, 2))
  labels <- content(tree, 2, "labels")
  # "c" starts at the window's end; "a" shows from 0.6 to 1
  expect_identical(labels$label, c("a", "b", "c"))
  expect_equal(native(labels$x), c(0.8, 1.5, 2))
  expect_identical(native(content(tree, 2, "boundaries")$x0), 1)
  expect_length(content(tree, 1, "labels")$label, 0L)
  expect_named(tree$children, c("title", "tier-1", "tier-2", "axis"))
})

test_that("a grid among many is picked by file; bad arguments are errors", {
  two <- rbind(small(), transform(small(), file = "other"))
  tree <- plot_quietly(two, file = "other", tiers = 2)
  expect_identical(tree$children$title$label, "other")
  expect_identical(content(tree, 1, "labels")$label, c("x", "y"))
  shared <- rbind(small(), transform(small()[small()$tier == 1, ], tier = 4L))
  cases <- list(
    list(two),
    list(two, file = "none"),
    list(two, file = c("<text>", "other")),
    list(small(), tiers = "words"),
    list(small(), tiers = 9),
    list(small(), tiers = list("t")),
    list(shared, tiers = "t"),
    list(small(), from = 2, to = 1),
    list(small(), from = "0"),
    list(small(), to = NA_real_),
    list(small()[0, ])
  )
  for (case in cases) {
    expect_error(do.call(plot_quietly, case), class = "pelmora_error_argument")
  }
  expect_snapshot(error = TRUE, {
    tg_plot(two)
    tg_plot(shared, tiers = "t")
    tg_plot(small(), from = 2, to = 1)
  })
})

# One unit of width per character: fit_labels_() against a brute force.
by_chars <- function(s) nchar(s, type = "chars")

test_that("a label is kept, cut to its longest beginning with an ellipsis, or left out", {
  cases <- list(
    # label, room, shown
    list("abc", 3, "abc"),
    list("abc", 9, "abc"),
    list("abcdef", 4, "abc~"),
    list("abcdef", 2, "a~"),
    list("abcdef", 1.9, NA),
    list("ab", 1, NA),
    list("x", 0, NA),
    list("x", -1, NA),
    list("~", 1, "~"),
    # a letter and its combining accent are one character: never split
    list("e\u0301tude", 3, "e\u0301~"),
    list("e\u0301tude", 2, NA),
    # white space before the ellipsis is dropped; a beginning of nothing
    # but white space shows nothing
    list("in a word", 4, "in~"),
    list("  ab", 2, NA),
    list("\u8a9e\u8a9e\u8a9e", 2, "\u8a9e~")
  )
  label <- vapply(cases, `[[`, "", 1L)
  room <- vapply(cases, `[[`, 1, 2L)
  want <- vapply(cases, function(k) as.character(k[[3L]]), "")
  expect_identical(pelmora:::fit_labels_(label, room, "~", by_chars), want)
  expect_identical(pelmora:::fit_labels_(character(), double(), "~", by_chars), character())
})

test_that("fit_labels_() finds the longest beginning that fits, with a few measures for all labels", {
  set.seed(7)
  n <- 2000L
  len <- sample(1:60, n, replace = TRUE)
  label <- vapply(len, function(l) paste(sample(c(letters, " ", "\u00e9"), l, replace = TRUE), collapse = ""), "")
  room <- runif(n, 0, 70)
  calls <- 0L
  measure <- function(s) {
    calls <<- calls + 1L
    by_chars(s)
  }
  got <- pelmora:::fit_labels_(label, room, "~", measure)
  # the brute force: every beginning of every label
  want <- vapply(seq_len(n), function(i) {
    if (nchar(label[[i]]) <= room[[i]]) return(label[[i]])
    shown <- NA_character_
    for (k in seq_len(nchar(label[[i]]) - 1L)) {
      s <- paste0(sub("\\s+$", "", substr(label[[i]], 1L, k)), "~")
      if (s != "~" && nchar(s) <= room[[i]]) shown <- s
    }
    shown
  }, "")
  expect_identical(got, want)
  # one measure of the whole labels, then a bisection over lengths up to 60
  expect_lte(calls, 1L + 1L + ceiling(log2(60)))
})

test_that("the room of a point's mark is the distance to its nearer neighbour", {
  expect_equal(pelmora:::point_room_(c(1, 1.5, 3), 4), c(0.5, 0.5, 1.5))
  # a point alone has half the window
  expect_equal(pelmora:::point_room_(2, 4), 2)
  # two marks at one time have no room
  expect_equal(pelmora:::point_room_(c(1, 1, 3), 4), c(0, 0, 2))
  # a table made by hand, out of time order, gets the same rooms
  points <- tg_parse('File type = "ooTextFile"
    "TextGrid" 0 3 <exists> 1 "TextTier" "p" 0 3 3  0.5 "x"  1 "y"  2.5 "z"')
  labels <- content(plot_quietly(points[3:1, ], from = 0, to = 3), 1, "labels")
  expect_identical(labels$label, c("z", "y", "x"))
  expect_equal(native(labels$room), c(1.5, 0.5, 0.5))
})

# What a labels grob draws in a viewport of `inches` for `seconds`, at 10
# points: the labels and their widths in inches.
drawn_in <- function(labels, inches = 2, seconds = 2) {
  grid::pushViewport(grid::viewport(width = grid::unit(inches, "inches"), xscale = c(0, seconds),
                                    gp = grid::gpar(fontsize = 10)))
  on.exit(grid::popViewport())
  text <- grid::makeContent(labels)$children$text
  if (is.null(text$label)) return(list(label = character()))
  list(label = text$label,
       width = grid::convertWidth(grid::stringWidth(text$label), "inches", valueOnly = TRUE))
}

test_that("labels are cut to the width of their intervals on the device", {
  # 1 second is 1 inch: "a" has an inch, the long label 0.6, "wide" 0.02
  long <- "unbelievably-long-label"
  labels <- pelmora:::labels_grob_(c("a", long, "wide"), c(0.5, 1.3, 1.61), c(1, 0.6, 0.02))
  grDevices::pdf(NULL, width = 4, height = 3)
  on.exit(grDevices::dev.off())
  expect_no_warning(shown <- drawn_in(labels))
  expect_length(shown$label, 2L)
  expect_identical(shown$label[[1L]], "a")
  # on the PDF device the ellipsis is three dots: its fonts have no "…"
  cut <- shown$label[[2L]]
  expect_match(cut, "^unbel.*\\.\\.\\.$")
  expect_true(startsWith(long, sub("...", "", cut, fixed = TRUE)))
  expect_lt(shown$width[[2L]], 0.6)
  # one character more would not fit, with the padding kept clear
  more <- substr(long, 1L, nchar(cut) - 2L)
  grid::pushViewport(grid::viewport(gp = grid::gpar(fontsize = 10)))
  expect_gt(grid::convertWidth(grid::stringWidth(paste0(more, "...")) + pelmora:::label_padding_, "inches",
                               valueOnly = TRUE), 0.6)
  grid::popViewport()
  # nothing fits in a narrow band
  expect_identical(drawn_in(labels, inches = 0.05)$label, character())
})

test_that("a device that has the ellipsis character gets it", {
  skip_if_not(capabilities("cairo"), "no cairo device")
  labels <- pelmora:::labels_grob_("unbelievably-long-label", 1, 0.6)
  grDevices::png(tempfile(fileext = ".png"), type = "cairo")
  on.exit(grDevices::dev.off())
  expect_match(drawn_in(labels)$label, "^unbel.*\u2026$")
})

# The labels grob of the band `band` ("tier-1", ...) of the picture last
# drawn by tg_plot(), as drawn: its child `text` holds what shows.
forced_labels <- function(band) {
  grid::grid.force(redraw = FALSE)
  grid::grid.get("tg_plot")$children[[band]]$children$content$children$labels
}

drawn_labels <- function(k) {
  text <- forced_labels(sprintf("tier-%d", k))$children$text
  if (is.null(text$label)) character() else text$label
}

test_that("text_size and the device's size decide how much of a label shows", {
  grid <- tg_parse('File type = "ooTextFile"
    "TextGrid" 0 3 <exists> 1
    "IntervalTier" "t" 0 3 3  0 1 "sea shells"  1 2 "on the sea shore"  2 3 "x"')
  grDevices::pdf(NULL, width = 6, height = 3)
  on.exit(grDevices::dev.off())
  tg_plot(grid, text_size = 8)
  expect_identical(drawn_labels(1), c("sea shells", "on the sea shore", "x"))
  tg_plot(grid, text_size = 30)
  small_device <- drawn_labels(1)
  expect_length(small_device, 3L)
  expect_identical(small_device[[3L]], "x")
  expect_true(all(endsWith(small_device[1:2], "...")))
  # the tree drawn again on a larger device fits its labels anew
  grDevices::pdf(NULL, width = 40, height = 3)
  grid::grid.draw(tg_plot(grid, text_size = 30))
  expect_identical(drawn_labels(1), c("sea shells", "on the sea shore", "x"))
  grDevices::dev.off()
  for (bad in list(0, -1, NA_real_, "10", c(8, 10))) {
    expect_error(plot_quietly(grid, text_size = bad), class = "pelmora_error_argument")
  }
})

test_that("every file of the shared corpus is drawn to a PNG file, its labels clear of each other", {
  dir <- praat_corpus_dir()
  skip_if_not(capabilities("png") || capabilities("cairo"), "no PNG device")
  items <- suppressWarnings(tg_read(dir, on_error = "warn"))
  out <- tempfile("plots")
  dir.create(out)
  on.exit(unlink(out, recursive = TRUE))
  files <- unique(items$file)
  for (f in files) {
    png_file <- file.path(out, paste0(basename(f), ".png"))
    grDevices::png(png_file, width = 1200, height = 800, type = if (capabilities("cairo")) "cairo" else "Xlib")
    drawn <- tryCatch(tg_plot(items, file = f), error = identity)
    expect_s3_class(drawn, "gTree")
    # In every band, each label drawn is its label or a beginning of it with
    # the ellipsis, and ends before the next one starts.
    for (band in grep("^tier-", names(drawn$children), value = TRUE)) {
      labels <- forced_labels(band)
      text <- labels$children$text
      if (is.null(text$label)) next
      whole <- labels$label[match(as.numeric(text$x), as.numeric(labels$x))]
      cut <- endsWith(text$label, "\u2026") & text$label != whole
      expect_identical(text$label[!cut], whole[!cut])
      expect_true(all(startsWith(whole[cut], sub("\u2026$", "", text$label[cut]))),
                  label = sprintf("%s: %s: labels drawn are their labels or their beginnings", basename(f), band))
      grid::downViewport(band)
      centre <- grid::convertX(text$x, "inches", valueOnly = TRUE)
      half <- grid::convertWidth(grid::stringWidth(text$label), "inches", valueOnly = TRUE) / 2
      grid::upViewport(0)
      o <- order(centre)
      gap <- (centre - half)[o][-1L] - (centre + half)[o][-length(o)]
      expect_true(all(gap >= 0), label = sprintf("%s: %s: no label runs into the next", basename(f), band))
    }
    grDevices::dev.off()
    expect_gt(file.size(png_file), 1000)
  }
  expect_gt(length(files), 30)
})
