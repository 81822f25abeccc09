# What tg_write() refuses and what it warns about: items that cannot be
# written, what a format cannot hold, and what will read back otherwise
# than written; each message names the grid, the tier and the item.

# The messages of the warnings `code` gives, muffled; and its error, if any.
conditions_of <- function(code) {
  w <- character()
  e <- tryCatch(withCallingHandlers(code, pelmora_warning = function(cnd) {
    w <<- c(w, conditionMessage(cnd))
    invokeRestart("muffleWarning")
  }), error = conditionMessage)
  c(w, if (is.character(e)) e)
}

test_that("items that cannot be written are errors naming the grid, the tier, the item and the row of `x`", {
  withr::local_dir(withr::local_tempdir())
  # rows out of time order: the error names the row that the user gave,
  # and the item's number in its tier once it has one
  x <- data.frame(file = "g.TextGrid", tier_name = c("w", "w", "w", "p"), xmin = c(2, 1, 0, 0.5),
                  xmax = c(3, 2, 1, 0.5), label = c("c", "b", "a", "p"), stringsAsFactors = FALSE)
  with_col <- function(col, value, rows = 3L) {
    y <- x
    y[[col]][rows] <- value
    y
  }
  expect_snapshot(error = TRUE, {
    tg_write(with_col("xmin", NA), "out.TextGrid")
    tg_write(with_col("xmax", Inf), "out.TextGrid")
    tg_write(with_col("xmin", 1.5), "out.TextGrid")
    tg_write(transform(x, tier_class = rep(c("IntervalTier", "TextTier"), c(3, 1)), xmax = c(3, 2, 1, 0.7)),
             "out.TextGrid")
    tg_write(with_col("label", strrep("a", 65535)), "out.TextGrid", format = "binary")
    tg_write(transform(x, tier_name = c("w", "w", "w", strrep("n", 65535))), "out.TextGrid", format = "binary")
    tg_write(transform(x, xmin = c(2, 1, 0, 1.5e308), xmax = c(3, 2, 1, 1.5e308)), "out.TextGrid",
             format = "chronological")
    # no `file` column: the grid has no name
    tg_write(with_col("xmin", NA)[-1], "out.TextGrid")
  })
  expect_error(tg_write(with_col("xmin", NA), "out.TextGrid"), class = "pelmora_error_argument")
  expect_false(file.exists("out.TextGrid"))
})

test_that("what will read back otherwise is written as given, with a warning", {
  withr::local_dir(withr::local_tempdir())
  x <- data.frame(tier_name = "w", xmin = c(0, 0.5), xmax = c(1, 2), label = c("a", "b"))
  p <- data.frame(tier_name = "p", xmin = c(1, 1, 2, 2), xmax = c(1, 1, 2, 2), label = c("a", "b", "c", "d"))
  tiers <- data.frame(tier_name = "w", tier_class = "IntervalTier", xmin = 0.2, xmax = 1.5, grid_xmin = 0, grid_xmax = 1)
  two_lines <- data.frame(tier_name = "a\nb", xmin = 0, xmax = 1, label = "x")
  expect_snapshot({
    tg_write(x, "out.TextGrid")
    tg_write(p, "out.TextGrid")
    tg_write(x[1, ], "out.TextGrid", tiers = tiers)
    tg_write(two_lines, "out.TextGrid", format = "chronological")
  })
  expect_warning(expect_warning(tg_write(x[1, ], "out.TextGrid", tiers = tiers), class = "pelmora_warning"),
                 class = "pelmora_warning")
  expect_identical(tg_tiers("out.TextGrid")$xmax, 1.5)
  expect_warning(tg_write(p, "out.TextGrid"), class = "pelmora_warning")
  expect_identical(tg_read("out.TextGrid")$label, c("a", "b", "c", "d"))
  expect_no_warning(tg_write(two_lines, "out.TextGrid", format = "long"))
})

test_that("bounds from the tier table attached to `x` that its items leave say how to drop the table", {
  src <- normalizePath(test_path("fixtures", "small-long.TextGrid"))
  withr::local_dir(withr::local_tempdir())
  file.copy(src, "small.TextGrid")
  x <- tg_read("small.TextGrid")
  # times shifted with base R: the attached bounds are out of date
  x$xmin <- x$xmin + 10
  x$xmax <- x$xmax + 10
  expect_snapshot(tg_write(x, "out.TextGrid"))
  attr(x, "tiers") <- NULL
  expect_no_warning(tg_write(x, "out.TextGrid"))
})

test_that("texts whose line breaks or separators read back as a line feed are written, with one warning", {
  withr::local_dir(withr::local_tempdir())
  x <- data.frame(file = "g.TextGrid", tier_name = c("w", "w", "w", "n\u2028m"), xmin = c(0, 1, 2, 0.5),
                  xmax = c(1, 2, 3, 0.5), label = c("a\r\nb", "c\rd", "e\ff\u0085g", "p"))
  expect_snapshot({
    tg_write(x, "out.TextGrid", encoding = "UTF-8")
    tg_write(x, "out.TextGrid", encoding = "UTF-16")
    tg_write(x[3:4, ], "out.TextGrid", encoding = "UTF-16")
    tg_write(x[4, ], "out.TextGrid", encoding = "UTF-16")
  })
  # each as it reads back, in every text format; the binary format keeps all
  for (format in c("long", "short", "chronological")) {
    expect_warning(tg_write(x, "out.TextGrid", format = format, encoding = "UTF-16"), class = "pelmora_warning")
    expect_identical(tg_read("out.TextGrid")$label, c("a\nb", "c\nd", "e\nf\ng", "p"), label = format)
    expect_identical(tg_tiers("out.TextGrid")$tier_name, c("w", "n\nm"), label = format)
  }
  expect_no_warning(tg_write(x, "out.TextGrid", format = "binary"))
  expect_identical(tg_read("out.TextGrid")$label, x$label)
  # UTF-8 keeps the form feed and the separators
  expect_warning(tg_write(x[3:4, ], "out.TextGrid", encoding = "UTF-8"), NA)
  expect_identical(tg_read("out.TextGrid")$label, x$label[3:4])
})

test_that("warnings and errors name the first item of their kind and count them all, whatever the piece size", {
  # two tiers; overlaps, shared times and items outside the tier's bounds,
  # some at a tier's first item, some across the boundaries of small pieces
  x <- data.frame(tier_name = rep(c("a", "b"), c(7L, 5L)),
                  xmin = c(0, 1, 2, 2.5, 3, 3, 4.5, 0, 0, 1, 2, 2),
                  xmax = c(1, 2, 3, 3, 3.5, 4, 5, 1, 1, 2, 2, 2.5), label = c(rep("x", 11), "\r"))
  tiers <- data.frame(tier_name = c("a", "b"), tier_class = "IntervalTier", xmin = c(0, 0.5), xmax = c(4.8, 2.5))
  messages <- function(piece) {
    withr::local_options(pelmora.write_piece = piece)
    bad <- x
    bad$xmin[c(5L, 11L)] <- c(NA, Inf)
    out <- withr::local_tempfile(fileext = ".TextGrid")
    c(conditions_of(tg_write(x, out, tiers = tiers)), conditions_of(tg_write(bad, out)))
  }
  whole <- messages(1e6)
  expect_length(whole, 5L)
  expect_match(whole[1], "^tier 1 \"a\": interval 4 \\(row 4 of `x`\\): .* overlap \\(3 overlaps in all\\)")
  expect_match(whole[2], "^tier 1 \"a\": interval 6 \\(row 6 of `x`\\): .* same time \\(3\\) .*\\(3 such pairs in all\\)")
  expect_match(whole[3], "^tier 1 \"a\": interval 7 \\(row 7 of `x`\\): .* outside its tier's bounds .*\\(3 items outside in all\\)")
  expect_match(whole[4], "^tier 2 \"b\": interval 5 \\(row 12 of `x`\\): the label \"\\\\r\" will read back otherwise")
  expect_match(whole[5], "^tier 1 \"a\": row 5 of `x`: xmin is NA")
  for (piece in 1:4) expect_identical(messages(piece), whole, label = sprintf("pieces of %d", piece))
})
