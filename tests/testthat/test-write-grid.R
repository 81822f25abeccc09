# tg_write()'s model of the grids: tiers, classes and bounds from the items
# or from the tier table (`tiers`, or the attribute "tiers" of `x`, under
# the rule for tables that base R has cut or joined), the format and
# encoding each grid was read in, item order and gap filling.

file_raw <- function(path) readBin(path, "raw", file.size(path))

# tg_write() with its pelmora warnings muffled.
write_quietly <- function(...) {
  withCallingHandlers(tg_write(...), pelmora_warning = function(w) invokeRestart("muffleWarning"))
}

# --- Grids made by hand -------------------------------------------------------------

test_that("without `tiers`, tiers come in order of first appearance, classes from the times, bounds from the items", {
  x <- data.frame(
    tier_name = c("tones", "words", "words", "tones", "marks"),
    xmin = c(1.5, 0.5, 0.2, 0.75, -1), xmax = c(1.5, 0.9, 0.5, 0.75, -1),
    label = c("L", "b", "a", "H", "m"),
    note = "ignored", stringsAsFactors = TRUE
  )
  out <- withr::local_tempfile(fileext = ".TextGrid")
  expect_identical(withVisible(tg_write(x, out)), list(value = x, visible = FALSE))
  back <- tg_read(out)
  expect_identical(back$tier_name, c("tones", "tones", "words", "words", "marks"))
  expect_identical(back$tier_class, c("TextTier", "TextTier", "IntervalTier", "IntervalTier", "TextTier"))
  expect_identical(back$label, c("H", "L", "a", "b", "m"))
  t <- tg_tiers(out)
  expect_identical(c(t$grid_xmin[1], t$grid_xmax[1]), c(-1, 1.5))
  expect_identical(t$xmin, rep(-1, 3))
  expect_identical(t$xmax, rep(1.5, 3))
  # a grid that starts after 0 still spans from 0, as Praat's grids do
  tg_write(data.frame(tier_name = "w", xmin = 2, xmax = 3, label = "x"), out)
  expect_identical(unlist(tg_tiers(out)[c("xmin", "xmax", "grid_xmin", "grid_xmax")], use.names = FALSE), c(0, 3, 0, 3))
})

test_that("items are written in tier and time order, ties by xmax and then by row, whatever the order of the rows", {
  # grid g1: an interval tier with two intervals from 0, a point tier with
  # two points at 0.5; grid g2: two intervals
  x <- data.frame(file = rep(c("g1", "g2"), c(6L, 2L)), tier = c(1L, 1L, 1L, 2L, 2L, 2L, 1L, 1L),
                  tier_name = c("a", "a", "a", "b", "b", "b", "a", "a"),
                  tier_class = rep(c("IntervalTier", "TextTier", "IntervalTier"), c(3L, 3L, 2L)),
                  xmin = c(0, 0, 1, 0, 0.5, 0.5, 0, 2), xmax = c(1, 0.5, 2, 0, 0.5, 0.5, 2, 3),
                  label = c("p", "q", "r", "s", "t1", "t2", "u", "v"), stringsAsFactors = FALSE)
  dir <- withr::local_tempdir()
  labels_written <- function(rows) {
    out <- file.path(dir, c("g1.TextGrid", "g2.TextGrid"))
    suppressWarnings(tg_write(x[rows, ], out))
    tg_read(out)$label
  }
  expect_identical(labels_written(seq_len(nrow(x))), c("q", "p", "r", "s", "t1", "t2", "u", "v"))
  withr::local_seed(4)
  for (k in 1:5) {
    rows <- sample(nrow(x))
    rows <- c(rows[x$file[rows] == "g1"], rows[x$file[rows] == "g2"])
    # the two points alike in time keep the order of their rows
    ties <- c("t1", "t2")[order(match(5:6, rows))]
    expect_identical(labels_written(rows), c("q", "p", "r", "s", ties, "u", "v"), label = paste(rows, collapse = " "))
  }
})

test_that("`tier`, `tier_class` and `file` are taken from `x` when it has them", {
  x <- data.frame(
    file = c("b", "a", "b", "a"), tier = c(2L, 1L, 1L, 3L), tier_name = c("two", "one", "one", "three"),
    tier_class = c("TextTier", "IntervalTier", "IntervalTier", "IntervalTier"),
    xmin = c(0.5, 0, 0, 0.2), xmax = c(0.5, 1, 1, 0.2), label = c("p", "a1", "b1", "zero"),
    stringsAsFactors = FALSE
  )
  dir <- withr::local_tempdir()
  out <- file.path(dir, c("b.TextGrid", "a.TextGrid"))
  tg_write(x, out)
  b <- tg_tiers(out[1])
  a <- tg_tiers(out[2])
  expect_identical(b$tier_name, c("one", "two"))
  expect_identical(b$tier_class, c("IntervalTier", "TextTier"))
  # tier 3 of `a` is an interval tier though its one interval has no length
  expect_identical(a$tier_name, c("one", "three"))
  expect_identical(a$tier_class, c("IntervalTier", "IntervalTier"))
  expect_identical(a$tier, 1:2)
})

test_that("`tiers` gives order, names, classes, bounds and the empty tiers", {
  src <- test_path("fixtures", "rich-long-utf8.TextGrid")
  x <- tg_read(src)
  tiers <- tg_tiers(src)
  out <- withr::local_tempfile(fileext = ".TextGrid")
  # only the rows of tier 4 and without tier numbers: matched by name
  tg_write(x[x$tier == 4L, c("tier_name", "xmin", "xmax", "label")], out, tiers = tiers)
  got <- tg_tiers(out)
  # an interval tier without items is written with no intervals, and reads
  # (as in Praat) as one empty interval
  expect_identical(got[-1], transform(tiers, size = c(1L, 0L, 0L, 2L, 1L))[-1])
  expect_identical(tg_read(out)$label, c("", "a b", "", ""))
  # a grid that has tiers but no items comes after the grids of `x`
  dir <- withr::local_tempdir()
  two <- file.path(dir, c("b.TextGrid", "a.TextGrid"))
  t2 <- rbind(transform(tiers[3, ], file = "a"), transform(tiers[1, ], file = "b"))
  tg_write(transform(x[x$tier == 1L, ], file = "b", tier = 1L), two, tiers = t2)
  expect_identical(tg_tiers(two)$size, c(7L, 0L))
  expect_identical(tg_tiers(two)$tier_class, c("IntervalTier", "TextTier"))
})

test_that("fill_gaps fills the gaps of interval tiers up to their bounds", {
  x <- data.frame(
    tier_name = c("w", "w", "w", "p", "o", "o"),
    tier_class = c("IntervalTier", "IntervalTier", "IntervalTier", "TextTier", "IntervalTier", "IntervalTier"),
    xmin = c(0.5, 1, 2, 0.3, 0, 0.5), xmax = c(1, 1.5, 2.5, 0.3, 2, 1), label = c("a", "b", "c", "p", "big", "in"),
    stringsAsFactors = FALSE
  )
  tiers <- data.frame(tier_name = c("w", "p", "o", "e"), tier_class = c("IntervalTier", "TextTier", "IntervalTier", "IntervalTier"),
                      xmin = 0, xmax = 3, stringsAsFactors = FALSE)
  out <- withr::local_tempfile(fileext = ".TextGrid")
  suppressWarnings(tg_write(x, out, tiers = tiers, fill_gaps = TRUE))
  got <- tg_read(out)
  w <- got[got$tier_name == "w", ]
  expect_identical(w$xmin, c(0, 0.5, 1, 1.5, 2, 2.5))
  expect_identical(w$xmax, c(0.5, 1, 1.5, 2, 2.5, 3))
  expect_identical(w$label, c("", "a", "b", "", "c", ""))
  expect_identical(got$label[got$tier_name == "p"], "p")
  # a gap is measured from the furthest end so far, not the interval before
  o <- got[got$tier_name == "o", ]
  expect_identical(o$xmin, c(0, 0.5, 2))
  expect_identical(o$xmax, c(2, 1, 3))
  e <- got[got$tier_name == "e", ]
  expect_identical(c(e$xmin, e$xmax, e$label), c("0", "3", ""))
  # without fill_gaps the items are written as given
  tg_write(x[1:3, ], out)
  expect_identical(tg_read(out)$xmin, c(0.5, 1, 2))
})

# --- The tier table attached to `x` -------------------------------------------------

# Praat-saved fixtures, with the format and text encoding each was read in
# as the tier table records them.
praat_saved <- data.frame(
  file = c("rich-long-utf8", "rich-short-utf8", "rich-chrono-utf8", "rich-binary", "rich-long-utf16be",
           "rich-short-utf16be", "rich-chrono-utf16be", "latin1-long", "latin1-short", "latin1-chrono",
           "latin1-binary", "write/numbers-long-utf8", "write/numbers-short-utf16", "write/numbers-chrono-utf8",
           "write/numbers-binary", "write/numbers-long-ascii", "write/numbers-chrono-latin1",
           "write/numbers-short-latin1"),
  format = c("long", "short", "chronological", "binary", "long", "short", "chronological", "long", "short",
             "chronological", "binary", "long", "short", "chronological", "binary", "long", "chronological", "short"),
  encoding = c("UTF-8", "UTF-8", "UTF-8", NA, "UTF-16BE", "UTF-16BE", "UTF-16BE", "windows-1252", "windows-1252",
               "windows-1252", NA, "UTF-8", "UTF-16BE", "UTF-8", NA, "UTF-16BE", "UTF-16BE", "UTF-16BE"),
  stringsAsFactors = FALSE
)

# tg_read() of `files` (named `names` in `praat_saved`), whose tier table
# records the format and encoding of `praat_saved`.
read_as_saved <- function(files, names) {
  x <- tg_read(files)
  tiers <- attr(x, "tiers")
  known <- praat_saved[match(names[match(tiers$file, files)], praat_saved$file), ]
  testthat::expect_identical(tiers$format, known$format)
  testthat::expect_identical(tiers$encoding, known$encoding)
  x
}

test_that("tg_write(tg_read(f), f) gives back the bytes of files Praat saved, in every format and encoding", {
  dir <- withr::local_tempdir()
  src <- test_path("fixtures", paste0(praat_saved$file, ".TextGrid"))
  copies <- file.path(dir, sprintf("%02d.TextGrid", seq_along(src)))
  file.copy(src, copies)
  x <- read_as_saved(copies, praat_saved$file)
  # all at once, each grid in its own format and encoding, in place
  write_quietly(x, copies)
  for (k in seq_along(src)) expect_identical(file_raw(copies[k]), file_raw(src[k]), label = praat_saved$file[k])
  # and a file at a time
  for (k in seq_along(src)) {
    one <- read_as_saved(copies[k], praat_saved$file[k])
    write_quietly(one, copies[k])
    expect_identical(file_raw(copies[k]), file_raw(src[k]), label = praat_saved$file[k])
  }
})

test_that("`format` and `encoding` given win over the tier table; without a record a grid is long UTF-8", {
  dir <- withr::local_tempdir()
  src <- test_path("fixtures", c("rich-binary.TextGrid", "rich-long-utf16be.TextGrid"))
  x <- read_as_saved(src, c("rich-binary", "rich-long-utf16be"))
  out <- file.path(dir, c("a.TextGrid", "b.TextGrid"))
  tg_write(x, out, format = "short")
  expect_identical(file_raw(out[1]), file_raw(test_path("fixtures", "rich-short-utf8.TextGrid")))
  expect_identical(file_raw(out[2]), file_raw(test_path("fixtures", "rich-short-utf16be.TextGrid")))
  tg_write(x, out, encoding = "UTF-8")
  expect_identical(file_raw(out[1]), file_raw(test_path("fixtures", "rich-binary.TextGrid")))
  expect_identical(file_raw(out[2]), file_raw(test_path("fixtures", "rich-long-utf8.TextGrid")))
  # explicit `tiers` win over the attribute, and bring their own record
  tiers <- attr(x, "tiers")
  tiers$format <- "chronological"
  tg_write(x, out, tiers = tiers)
  expect_identical(file_raw(out[1]), file_raw(test_path("fixtures", "rich-chrono-utf8.TextGrid")))
  expect_identical(file_raw(out[2]), file_raw(test_path("fixtures", "rich-chrono-utf16be.TextGrid")))
  # no record: long UTF-8
  attr(x, "tiers") <- NULL
  tg_write(x[x$file == src[1], ], out[1])
  expect_identical(readLines(out[1], n = 2L), c("File type = \"ooTextFile\"", "Object class = \"TextGrid\""))
})

test_that("the encoding a file was read in maps to the text writing setting that writes it so", {
  read_as <- c("UTF-8", "utf-8", "ASCII", "US-ASCII", "UTF-16BE", "UTF-16LE", "UTF-16", "windows-1252", "latin1",
               "ISO-8859-15", "CP1252", NA)
  setting <- c(rep("UTF-8", 4), rep("UTF-16", 3), rep("try ISO Latin-1, then UTF-16", 4), "UTF-8")
  expect_identical(pelmora:::setting_as_read_(read_as), setting)
})

test_that("a table cut or joined by base R keeps what its tier table says of the grids it holds", {
  dir <- withr::local_tempdir()
  src <- test_path("fixtures", c("rich-long-utf8.TextGrid", "small-long.TextGrid"))
  x <- tg_read(src)
  tiers <- attr(x, "tiers")
  out <- file.path(dir, c("a.TextGrid", "b.TextGrid"))
  # x[rows, ] keeps the attribute: the rows of one file write one grid,
  # with the empty tiers and bounds of the original; tiers whose items
  # were all filtered out stay, as empty tiers (an interval tier without
  # intervals reads back, as in Praat, as one empty interval)
  one <- x[x$file == src[1] & x$tier != 1L, ]
  expect_false(is.null(attr(one, "tiers")))
  tg_write(one, out[1])
  got <- tg_tiers(out[1])
  want <- tiers[tiers$file == src[1], ]
  want$size[1] <- 1L
  cols <- c("tier", "tier_name", "tier_class", "xmin", "xmax", "size", "grid_xmin", "grid_xmax")
  expect_identical(got[cols], `rownames<-`(want[cols], NULL))
  # x[, cols] drops it: bounds come from the items
  cut <- x[x$file == src[2], c("file", "tier", "tier_name", "tier_class", "xmin", "xmax", "label")]
  expect_null(attr(cut, "tiers"))
  tg_write(cut, out[2])
  expect_identical(tg_tiers(out[2])$xmax, rep(max(cut$xmax), length(unique(cut$tier))))
  # rbind(x, y) keeps x's: y's grid takes its bounds from its items
  made <- data.frame(file = "made", tier = 1L, tier_name = "w", tier_class = "IntervalTier", index = 1L,
                     xmin = 0.5, xmax = 0.75, label = "m", stringsAsFactors = FALSE)
  joined <- rbind(x[x$file == src[1], ], made)
  tg_write(joined, out)
  expect_identical(tg_tiers(out[1])[cols], `rownames<-`(tiers[tiers$file == src[1], cols], NULL))
  expect_identical(unlist(tg_tiers(out[2])[c("xmin", "xmax", "grid_xmin", "grid_xmax")], use.names = FALSE),
                   c(0, 0.75, 0, 0.75))
  # a tier table that describes grids `x` does not hold is not written
  expect_error(tg_write(x[x$file == src[2], ], out), "`path` has 2 elements, but `x` holds 1 grid")
})
