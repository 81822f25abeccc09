# Files left out with on_error = "warn": tg_problems() names each with the
# place of its fault, what was expected and found, and the message.

test_that("tg_problems() gives the file, the place, what was expected and found, and the message of every file left out", {
  dir <- withr::local_tempdir()
  bad_text <- file.path(dir, "b.TextGrid")
  writeBin(charToRaw(short_textgrid('1 "TextTier" "p" 0 1 1\n0.5 "x"b')), bad_text)
  missing <- file.path(dir, "c.TextGrid")
  files <- c(fixture("small-long.TextGrid"), bad_text, missing, fixture("malformed-binary-truncated.TextGrid"))
  w <- expect_warning(x <- tg_read(files, on_error = "warn"), "3 files could not be read", class = "pelmora_warning")
  p <- tg_problems(x)
  expect_identical(names(p), c("file", "line", "tier", "item", "expected", "found", "message"))
  expect_identical(p$file, files[2:4])
  expect_identical(p$line, c(5L, NA, NA))
  expect_identical(p$tier, c(1L, NA, 1L))
  expect_identical(p$item, c(1L, NA, 2L))
  expect_identical(p$expected, c("a string (the point's mark)", NA, "a string (the interval's text)"))
  expect_identical(p$found[1:2], c("\"x\"b (a string with more characters after its closing quote)", NA))
  expect_match(p$message[1], "^.*b.TextGrid: line 5: tier 1 \"p\": point 1: expected a string")
  expect_match(p$message[2], "does not exist")
  expect_identical(unique(x$file), files[1])
  expect_identical(tg_problems(suppressWarnings(tg_tiers(files, on_error = "warn"))), p)
  # Nothing left out: an empty table of the same columns.
  none <- tg_problems(tg_read(files[1], on_error = "warn"))
  expect_identical(nrow(none), 0L)
  expect_identical(names(none), names(p))
  expect_identical(tg_problems(tg_read(files[1])), none)
})

test_that("the first file that cannot be read, in order, stops the reading", {
  files <- fixture(c("small-long.TextGrid", "malformed-tier-class.TextGrid", "malformed-binary-truncated.TextGrid"))
  expect_error(tg_read(files), "malformed-tier-class", class = "pelmora_error_format")
  expect_error(tg_read(rev(files)), "malformed-binary-truncated", class = "pelmora_error_format")
})
