# The chronological format: items of all tiers in time order, each naming
# its tier by number.

chronological_text <- function(items) {
  paste0('"Praat chronological TextGrid text file"\n0 2   ! Time domain.\n2   ! Number of tiers.\n',
         '"IntervalTier" "words" 0 2\n"TextTier" "tones" 0 2\n', items)
}

test_that("an item's tier number is read as Praat reads it, or refused", {
  cases <- list(
    list("1", 1L), list("1.0", 1L), list("+1", 1L), list("1e0", 1L), list("01", 1L),
    list("0x1", 1L), # Praat reads 0 here, and refuses the file: its value elsewhere
    list("1.9", NA), list("2/2", NA), list("100%", NA), list("3", NA), list("0", NA)
  )
  for (case in cases) {
    text <- chronological_text(sprintf('\n! words:\n%s 0 1\n"say"\n', case[[1L]]))
    if (is.na(case[[2L]])) {
      expect_error(tg_parse(text), 'line 8: item 1: expected a tier number from 1 to 2, found "',
                   class = "pelmora_error_format", label = case[[1L]])
    } else {
      expect_identical(tg_parse(text)$tier, case[[2L]], label = case[[1L]])
    }
  }
  # characters after the number are ignored, with a warning
  expect_warning(grid <- tg_parse(chronological_text('\n1abc 0 1\n"say"\n')), "ignoring \"abc\"",
                 class = "pelmora_warning")
  expect_identical(grid$label, "say")
})

test_that("items are read in the file's order into their tiers, then each tier in time order", {
  text <- chronological_text('1 1 2\n"b"\n2 0.5\n"H"\n1 0 1\n"a"\n2 0.2\n"L"\n')
  grid <- tg_parse(text)
  expect_identical(grid$label, c("a", "b", "L", "H"))
  expect_identical(grid$index, c(1L, 2L, 1L, 2L))
  tiers <- attr(grid, "tiers")
  expect_identical(tiers$size, c(2L, 2L))
  expect_identical(tiers$format, c("chronological", "chronological"))
})

test_that("a fault names the tier and the item as listed in the file", {
  cases <- c(
    '1 0 1\n"a"\n1 1\n"b"\n' = 'line 9: tier 1 "words": interval 2: expected a number (the interval\'s xmax), found the string "b"',
    '2 0.5\n"H"\n2 0.7 0.8\n"L"\n' = 'line 8: tier 2 "tones": point 2: expected a string (the point\'s mark), found "0.8"',
    '1 0 1\n"a"\n1 1.5 1.2\n"b"\n' = 'line 8: tier 1 "words": interval 2: expected an xmax not less than the xmin 1.5, found "1.2"',
    '1 0 1\n"a"\n1 1 2\n' = 'line 9: tier 1 "words": interval 2: expected a string (the interval\'s text), found the end of the file'
  )
  for (items in names(cases)) {
    expect_error(tg_parse(chronological_text(items)), cases[[items]], fixed = TRUE, class = "pelmora_error_format")
  }
})
