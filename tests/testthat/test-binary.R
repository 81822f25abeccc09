# The binary TextGrid reader, checked against Praat's own reading of
# Praat-written files and of byte-edited ones.

bin_path <- function(...) test_path("fixtures", "binary", ...)

# The grid of a binary file as list(xmin, xmax, tiers, items) with data
# frames of tiers and items, or its format error.
parse_bytes <- function(bytes, name = "edited.TextGrid") {
  grid <- tryCatch(binary_grid_(bytes), pelmora_binary_fault = function(f) {
    stop(fault_conditions_(do.call(new_faults_, c(list(file = 1L), f$record)), name)[[1L]])
  })
  grid$tiers <- as.data.frame(grid$tiers[c("tier_class", "tier_name", "xmin", "xmax", "size")],
                              stringsAsFactors = FALSE)
  grid$items <- as.data.frame(grid$items, stringsAsFactors = FALSE)
  grid
}

read_binary <- function(path) parse_bytes(readBin(path, "raw", file.size(path)), basename(path))

corpus_dir <- function() {
  dir <- normalizePath(file.path(testthat::test_path(), "..", "..", "..", "shared", "corpus"),
                       mustWork = FALSE)
  if (!dir.exists(dir)) skip("the shared corpus is not here")
  dir
}

# Praat's listing of a file (written by tools/binary-fixtures.praat) as the
# grid list that parse_bytes() returns.
praat_listing <- function(name) {
  lines <- strsplit(readLines(bin_path("listings", paste0(name, ".tsv"))), "\t")
  field <- function(rows, i) vapply(rows, function(r) if (length(r) >= i) r[i] else "", "")
  text <- function(codes) {
    vapply(strsplit(codes, " "), function(cp) enc2utf8(intToUtf8(as.integer(cp))), "")
  }
  kind <- vapply(lines, `[`, "", 1)
  grid <- lines[[1]]
  tiers <- lines[kind == "tier"]
  items <- lines[kind == "item"]
  list(
    xmin = as.numeric(grid[2]), xmax = as.numeric(grid[3]),
    tiers = data.frame(
      tier_class = field(tiers, 3), tier_name = text(field(tiers, 5)),
      xmin = rep(NA_real_, length(tiers)), xmax = rep(NA_real_, length(tiers)),
      size = as.integer(field(tiers, 4)), stringsAsFactors = FALSE
    ),
    items = data.frame(
      tier = as.integer(field(items, 2)), index = as.integer(field(items, 3)),
      xmin = as.numeric(field(items, 4)), xmax = as.numeric(field(items, 5)),
      label = text(field(items, 6)), stringsAsFactors = FALSE
    )
  )
}

# Compares a result with Praat's listing; the listing has no tier bounds.
expect_praat_reading <- function(res, name) {
  want <- praat_listing(name)
  expect_identical(res$xmin, want$xmin)
  expect_identical(res$xmax, want$xmax)
  got_tiers <- res$tiers
  got_tiers$xmin <- NA_real_
  got_tiers$xmax <- NA_real_
  expect_identical(got_tiers, want$tiers)
  expect_identical(res$items, want$items)
}

# Builders of binary TextGrids, for the files Praat does not write.
be_dbl <- function(x) writeBin(as.double(x), raw(), size = 8, endian = "big")
be_int <- function(x) writeBin(as.integer(x), raw(), size = 4, endian = "big")
be_u16 <- function(x) as.raw(c(x %/% 256, x %% 256))
class_name <- function(x) c(as.raw(nchar(x, "bytes")), charToRaw(x))
# an 8-bit string from ASCII text or raw bytes
str8 <- function(x) {
  if (is.character(x)) x <- charToRaw(x)
  c(be_u16(length(x)), x)
}
# a UTF-16 string: the count of characters, then the code units as given
str16 <- function(chars, units) {
  c(as.raw(c(0xFF, 0xFF)), be_u16(chars), as.raw(rbind(units %/% 256, units %% 256)))
}
grid_bin <- function(..., xmin = 0, xmax = 1, flag = 1, count = NULL, class = "TextGrid") {
  tiers <- list(...)
  c(charToRaw("ooBinaryFile"), class_name(class), be_dbl(xmin), be_dbl(xmax),
    as.raw(flag), be_int(if (is.null(count)) length(tiers) else count),
    unlist(tiers))
}
# intervals as list(xmin, xmax, text), text as ASCII or a built string
interval_tier <- function(intervals, name = "w", xmin = 0, xmax = 1, count = NULL,
                          class = "IntervalTier") {
  text <- function(x) if (is.raw(x)) x else str8(x)
  c(class_name(class), text(name), be_dbl(xmin), be_dbl(xmax),
    be_int(if (is.null(count)) length(intervals) else count),
    unlist(lapply(intervals, function(iv) c(be_dbl(iv[[1]]), be_dbl(iv[[2]]), text(iv[[3]])))))
}
point_tier <- function(points, name = "p", xmin = 0, xmax = 1, count = NULL) {
  c(class_name("TextTier"), str8(name), be_dbl(xmin), be_dbl(xmax),
    be_int(if (is.null(count)) length(points) else count),
    unlist(lapply(points, function(pt) {
      c(be_dbl(pt[[1]]), if (is.raw(pt[[2]])) pt[[2]] else str8(pt[[2]]))
    })))
}
two <- list(list(0, 0.5, "a"), list(0.5, 1, "b"))


items_of <- function(tier, index, xmin, xmax, label) {
  data.frame(tier = as.integer(tier), index = as.integer(index), xmin = as.double(xmin),
             xmax = as.double(xmax), label = as.character(label), stringsAsFactors = FALSE)
}

test_that("a Praat-written file with every kind of content reads as Praat lists it", {
  res <- read_binary(bin_path("mixed.TextGrid"))
  expect_praat_reading(res, "mixed")
  # the same values spelled out, as Praat 6.3 reports them
  expect_identical(res$xmin, 0.5)
  expect_identical(res$xmax, 2.25)
  expect_identical(res$tiers, data.frame(
    tier_class = c("IntervalTier", "TextTier", "IntervalTier", "TextTier", "IntervalTier"),
    tier_name = c("words", "tones", "na\u00efve\u00b7\U0001F600", "marks", "blank"),
    xmin = rep(0.5, 5), xmax = rep(2.25, 5), size = c(3L, 3L, 4L, 0L, 1L),
    stringsAsFactors = FALSE
  ))
  expect_identical(res$items, items_of(
    tier = c(1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5),
    index = c(1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 1),
    xmin = c(0.5, 1, 1.5, 0.75, 1.2, 2, 0.5, 0.8, 1.25, 2, 0.5),
    xmax = c(1, 1.5, 2.25, 0.75, 1.2, 2, 0.8, 1.25, 2, 2.25, 2.25),
    label = c("hello", "", "w\u00f6rld", "H*", "L-L%", "", "a\nb", "\U0001F600x",
              "\u4e2d\u6587", "caf\u00e9 \u0142", "")
  ))
  non_ascii <- c(res$tiers$tier_name[3], res$items$label[c(3, 8, 9, 10)])
  expect_true(all(Encoding(non_ascii) == "UTF-8"))
})

test_that("Praat-written files read as Praat lists them", {
  expect_praat_reading(read_binary(bin_path("many-tiers.TextGrid")), "many-tiers")
  corpus <- corpus_dir()
  for (name in c("praat_binary_timit_4tiers", "mytextgrid_binary_nonascii_labels",
                 "labelutils_binary_3tiers_utf16strings")) {
    res <- read_binary(file.path(corpus, paste0(name, ".TextGrid")))
    expect_praat_reading(res, name)
  }
})

test_that("the corpus binary files have the tiers and counts their manifest gives", {
  corpus <- corpus_dir()
  timit <- read_binary(file.path(corpus, "praat_binary_timit_4tiers.TextGrid"))
  expect_identical(timit$tiers$tier_name, c("phn", "ipa", "wrd", "syntax"))
  expect_identical(timit$tiers$size, c(37L, 37L, 13L, 12L))
  # Praat's backslash trigraphs are text like any other
  expect_identical(timit$items$label[timit$items$tier == 2][2:3], c("\\sh", "\\i-"))
  my <- read_binary(file.path(corpus, "mytextgrid_binary_nonascii_labels.TextGrid"))
  expect_identical(my$tiers$tier_class, c("IntervalTier", "IntervalTier", "TextTier"))
  expect_identical(my$tiers$size, c(10L, 10L, 9L))
  expect_true(all(c("\u00f1oz", "r\u00fa", "\u00f1") %in% my$items$label))
  lu <- read_binary(file.path(corpus, "labelutils_binary_3tiers_utf16strings.TextGrid"))
  expect_identical(lu$tiers$tier_class, c("IntervalTier", "TextTier", "IntervalTier"))
  expect_identical(lu$tiers$size, c(20L, 1L, 2L))
  expect_identical(lu$items$label[c(2, 4, 5, 6, 10, 13)],
                   c("\u00e5", "\u00e7", "\u00f0", "\u00e9", "\u00ef", "\u0141"))
})

test_that("the result has the documented columns and types, also when empty", {
  res <- read_binary(bin_path("mixed.TextGrid"))
  expect_identical(vapply(res$tiers, typeof, ""), c(
    tier_class = "character", tier_name = "character", xmin = "double",
    xmax = "double", size = "integer"))
  expect_identical(vapply(res$items, typeof, ""), c(
    tier = "integer", index = "integer", xmin = "double", xmax = "double",
    label = "character"))
  # Praat reads a tier count of 0 (or below) as a grid without tiers
  for (count in c(0L, -1L)) {
    empty <- parse_bytes(grid_bin(count = count))
    expect_identical(empty$tiers, res$tiers[0, ])
    expect_identical(empty$items, res$items[0, ])
  }
  points_only <- parse_bytes(grid_bin(point_tier(list())))
  expect_identical(points_only$tiers$size, 0L)
  expect_identical(points_only$items, res$items[0, ])
})

test_that("8-bit text is Latin-1 and UTF-16 text is kept as Praat reads it", {
  # each case: the string as stored, the code points Praat reads from it
  cases <- list(
    list(str8(as.raw(c(0x80, 0x93, 0x9F))), c(0x80, 0x93, 0x9F)),  # not Windows-1252
    list(str8(as.raw(c(0xE9, 0xFF, 0xA0))), c(0xE9, 0xFF, 0xA0)),
    list(str8(as.raw(c(0xC3, 0xA9))), c(0xC3, 0xA9)),  # UTF-8 bytes are not decoded
    list(str8("a\nb\r\nc\rd"), utf8ToInt("a\nb\r\nc\rd")),
    list(str8(as.raw(c(0x61, 0x00, 0x62))), 0x61),  # a NUL ends the text
    list(str16(3, c(0x61, 0x0000, 0x62)), 0x61),
    list(str16(0, integer()), integer()),
    list(str16(2, c(0xFEFF, 0x61)), c(0xFEFF, 0x61)),  # no byte order mark is dropped
    list(str16(1, 0xFFFE), 0xFFFE),
    list(str16(3, c(0x61, 0x2028, 0x0A)), c(0x61, 0x2028, 0x0A)),
    # the count is of characters: a surrogate pair is one
    list(str16(1, c(0xD800, 0xDC00)), 0x10000),
    list(str16(2, c(0xDBFF, 0xDFFF, 0x41)), c(0x10FFFF, 0x41)),
    list(str16(3, c(0xD83D, 0xDE00, 0x0, 0xD83D, 0xDE00)), 0x1F600)
  )
  labels <- lapply(cases, `[[`, 1)
  grid <- grid_bin(
    interval_tier(Map(function(k, text) list(k - 1, k, text), seq_along(labels), labels),
                  xmax = length(labels)),
    point_tier(Map(function(k, text) list(k - 0.5, text), seq_along(labels), labels),
               xmax = length(labels))
  )
  res <- parse_bytes(grid)
  want <- vapply(cases, function(case) intToUtf8(case[[2]]), "")
  expect_identical(res$items$label, c(want, want))
  expect_identical(lapply(res$items$label, utf8ToInt), rep(lapply(cases, function(x) as.integer(x[[2]])), 2))
  non_ascii <- !grepl("^[\\x01-\\x7f]*$", want, perl = TRUE)
  expect_true(all(Encoding(res$items$label[non_ascii]) == "UTF-8"))
  # tier names are strings of the same two forms
  named <- parse_bytes(grid_bin(interval_tier(two, name = str16(2, c(0x3B1, 0xD834, 0xDD1E))),
                                interval_tier(two, name = str8(as.raw(0xE9)))))
  expect_identical(named$tiers$tier_name, c("\u03b1\U0001D11E", "\u00e9"))
})

test_that("odd values that Praat accepts are read as they are", {
  # each case: the file, then the items Praat lists for it (times, labels)
  cases <- list(
    flag_not_one = list(grid_bin(interval_tier(two), flag = 2), c(0, 0.5, 0.5, 1)),
    grid_point = list(grid_bin(interval_tier(two), xmin = 1, xmax = 1), c(0, 0.5, 0.5, 1)),
    gap = list(grid_bin(interval_tier(list(list(0, 0.3, "a"), list(0.5, 1, "b")))),
               c(0, 0.3, 0.5, 1)),
    overlap = list(grid_bin(interval_tier(list(list(0, 0.7, "a"), list(0.5, 1, "b")))),
                   c(0, 0.7, 0.5, 1)),
    outside_tier = list(grid_bin(interval_tier(list(list(-1, 0.5, "a"), list(0.5, 2, "b")))),
                        c(-1, 0.5, 0.5, 2)),
    tier_outside_grid = list(grid_bin(interval_tier(list(list(-1, 0.5, "a"), list(0.5, 2, "b")),
                                                    xmin = -1, xmax = 2)),
                             c(-1, 0.5, 0.5, 2)),
    class_version_0 = list(grid_bin(interval_tier(two, class = "IntervalTier 0"),
                                    class = "TextGrid 0"), c(0, 0.5, 0.5, 1)),
    class_version_below_0 = list(grid_bin(interval_tier(two), class = "TextGrid -1"),
                                 c(0, 0.5, 0.5, 1)),
    trailing_bytes = list(c(grid_bin(interval_tier(two)), charToRaw("garbage")),
                          c(0, 0.5, 0.5, 1))
  )
  for (name in names(cases)) {
    res <- parse_bytes(cases[[name]][[1]])
    times <- cases[[name]][[2]]
    expect_identical(as.vector(rbind(res$items$xmin, res$items$xmax)), times, label = name)
    expect_identical(res$items$label, c("a", "b"), label = name)
  }
  expect_identical(parse_bytes(cases$class_version_0[[1]])$tiers$tier_class, "IntervalTier")
  # points may lie outside their tier, which may be a single time
  pts <- parse_bytes(grid_bin(point_tier(list(list(-3, "b"), list(5, "a")), xmin = 1, xmax = 1),
                              point_tier(list(list(0.5, "c")))))
  expect_identical(pts$items, items_of(c(1, 1, 2), c(1, 2, 1), c(-3, 5, 0.5), c(-3, 5, 0.5),
                                       c("b", "a", "c")))
})

test_that("undefined and infinite times are format errors naming the place, as in the text formats", {
  # Praat reads them (as undefined), but no table or file can hold them.
  cases <- list(
    list(grid_bin(interval_tier(two), xmin = NaN), 21, NA, "the grid's xmin"),
    list(grid_bin(interval_tier(two), xmax = Inf), 29, NA, "the grid's xmax"),
    list(grid_bin(interval_tier(two, xmax = NaN)), 66, NA, "the tier's xmax"),
    list(grid_bin(interval_tier(list(list(0, NaN, "a"), list(0.5, 1, "b")))), 86, 1, "the interval's xmax"),
    list(grid_bin(interval_tier(list(list(0, 0.5, "a"), list(-Inf, 1, "b")))), 97, 2, "the interval's xmin"),
    list(grid_bin(interval_tier(two), point_tier(list(list(0.1, "x"), list(NaN, "c")))), 159, 2, "the point's time")
  )
  for (case in cases) {
    err <- tryCatch(parse_bytes(case[[1]]), pelmora_error_format = identity)
    expect_s3_class(err, "pelmora_error_format")
    expect_match(conditionMessage(err), sprintf("byte %d: .*expected a number \\(%s\\), found -?(NaN|Inf)", case[[2]],
                                                gsub("'", ".", case[[4]])))
    expect_identical(err$item, as.integer(case[[3]]))
  }
})

test_that("an interval tier without intervals reads as Praat shows it: one empty interval", {
  for (count in c(0L, -5L)) {
    res <- parse_bytes(grid_bin(interval_tier(list(), xmin = 0.2, xmax = 0.8, count = count),
                                point_tier(list(list(0.4, "x")))))
    expect_identical(res$tiers$size, c(1L, 1L))
    expect_identical(res$items, items_of(1:2, c(1, 1), c(0.2, 0.4), c(0.8, 0.4), c("", "x")))
  }
  # a point tier without points stays empty, also with a negative count
  expect_identical(parse_bytes(grid_bin(point_tier(list(), count = -3)))$tiers$size, 0L)
})

test_that("items come out in time order, as from the text formats, all of them kept", {
  # Praat keeps a tier sorted as it reads it: it would list these by time and
  # drop each item whose start equals an earlier one's, leaving "a b" and
  # "y x". Only files not written by Praat hold such tiers; the rows keep
  # every item, sorted by time (ties in the file's order), as tg_read() gives
  # the same grid in any format.
  bytes <- grid_bin(
    interval_tier(list(list(0.5, 1, "b"), list(0, 0.5, "a"), list(0, 0, "c"))),
    point_tier(list(list(0.7, "x"), list(0.2, "y"), list(0.2, "z")))
  )
  res <- parse_bytes(bytes)
  expect_identical(res$items$label, c("b", "a", "c", "x", "y", "z"))
  expect_identical(res$tiers$size, c(3L, 3L))
  grid <- tg_parse(bytes)
  expect_identical(grid$label, c("a", "c", "b", "y", "z", "x"))
  expect_identical(grid$index, c(1L, 2L, 3L, 1L, 2L, 3L))
})

test_that("every cut of a small file is either the whole file or a format error", {
  for (fixture in c("mixed.TextGrid", "many-tiers.TextGrid")) {
    bytes <- readBin(bin_path(fixture), "raw", file.size(bin_path(fixture)))
    whole <- parse_bytes(bytes)
    outcome <- vapply(seq_along(bytes) - 1L, function(len) {
      res <- tryCatch(parse_bytes(bytes[seq_len(len)]),
                      pelmora_error_format = function(e) "format error",
                      error = function(e) paste("other error:", conditionMessage(e)))
      if (is.character(res)) res else if (identical(res, whole)) "whole" else "partial"
    }, "")
    expect_identical(unique(outcome), "format error", label = fixture)
  }
})

test_that("any changed byte gives a well-formed result or a format error", {
  bytes <- readBin(bin_path("mixed.TextGrid"), "raw", file.size(bin_path("mixed.TextGrid")))
  bad <- character()
  for (i in seq_along(bytes)) {
    for (value in unique(c(0x00, 0xFF, 0x80, 0x7F, bitwXor(as.integer(bytes[i]), 1L)))) {
      edited <- bytes
      edited[i] <- as.raw(value)
      res <- tryCatch(parse_bytes(edited), pelmora_error_format = function(e) NULL,
                      error = function(e) e)
      ok <- is.null(res) || (
        is.list(res) && !inherits(res, "error") &&
          nrow(res$items) == sum(res$tiers$size) &&
          identical(names(res$items), c("tier", "index", "xmin", "xmax", "label")) &&
          !anyNA(res$items$label) && all(validUTF8(res$items$label))
      )
      if (!ok) bad <- c(bad, sprintf("byte %d set to %d", i - 1L, value))
    }
  }
  expect_identical(bad, character())
})

test_that("counts beyond what the file can hold end in a format error", {
  huge <- .Machine$integer.max
  cases <- list(
    grid_bin(interval_tier(two), count = huge),
    grid_bin(interval_tier(list(list(0, 1, "a")), count = huge)),
    grid_bin(point_tier(list(list(0, "a")), count = huge)),
    # 3 intervals promised, room for at most 2
    grid_bin(interval_tier(list(list(0, 0.5, ""), list(0.5, 1, "")), count = 3))
  )
  for (bytes in cases) {
    expect_error(parse_bytes(bytes), class = "pelmora_error_format")
  }
})

test_that("faults are reported with their place and byte offset", {
  mixed <- readBin(bin_path("mixed.TextGrid"), "raw", file.size(bin_path("mixed.TextGrid")))
  cut <- function(bytes, len) bytes[seq_len(len)]
  expect_snapshot(error = TRUE, parse_bytes(charToRaw("ooTextFile TextGrid")))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two), class = "Sound")))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two), class = "TextGrid 1")))
  expect_snapshot(error = TRUE, parse_bytes(cut(mixed, 30)))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two), xmin = 1, xmax = 0)))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two), flag = 0)))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two), count = 70000)))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two, class = "PointTier"))))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two, class = "TextTier 2"))))
  expect_snapshot(error = TRUE, parse_bytes(cut(mixed, 60)))  # inside the first tier name
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two, xmin = 1, xmax = 0))))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(two, count = 1e6))))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(point_tier(list(), count = 1e6))))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(
    list(list(0, 0.5, "a"), list(0.7, 0.6, "b"), list(0.6, 1, "c"))))))
  expect_snapshot(error = TRUE, parse_bytes(cut(mixed, 117)))  # inside xmax of "words" 2
  expect_snapshot(error = TRUE, parse_bytes(cut(mixed, 102)))  # inside "hello"
  expect_snapshot(error = TRUE, parse_bytes(cut(mixed, 149)))  # inside the UTF-16 text of interval 3
  expect_snapshot(error = TRUE, parse_bytes(cut(mixed, 203)))  # inside the time of "L-L%"
  # inside a surrogate pair (an ASCII tier name keeps the message the same in
  # every locale)
  expect_snapshot(error = TRUE, parse_bytes(cut(grid_bin(interval_tier(
    list(list(0, 1, str16(1, c(0xD83D, 0xDE00)))))), 101)))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(
    list(list(0, 0.5, str16(1, 0xDC00)), list(0.5, 1, "b"))))))
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(
    list(list(0, 0.5, "a"), list(0.5, 1, str16(2, c(0xD800, 0x41, 0x42))))))))
  # Praat checks an interval's times before it reads its text
  expect_snapshot(error = TRUE, parse_bytes(grid_bin(interval_tier(
    list(list(0, 0.5, "a"), list(0.5, 0.2, str16(1, 0xDC00)))))))
  expect_snapshot(error = TRUE, parse_bytes(cut(grid_bin(interval_tier(
    list(list(0.5, 0.2, "a"), list(0.5, 1, "bcd")))), 110)))
})
