# tg_grid(): a table made by hand as grids.

test_that("a detector's table becomes the grid Praat makes of it", {
  praat_bin()
  dir <- withr::local_tempdir()
  detected <- data.frame(xmin = c(0.12, 0.8, 1.31), xmax = c(0.55, 1.31, 1.7), label = c("speech", "laugh", "speech"),
                         score = c(0.9, 0.4, 0.7))
  got <- tg_grid(detected, xmax = 2)
  expect_identical(names(got), c("file", "tier", "tier_name", "tier_class", "index", "xmin", "xmax", "label", "score"))
  expect_identical(got$score, detected$score)
  expect_identical(attr(got, "tiers")[c("tier_name", "tier_class", "xmin", "xmax", "size", "grid_xmin", "grid_xmax")],
                   data.frame(tier_name = "tier", tier_class = "IntervalTier", xmin = 0, xmax = 2, size = 3L,
                              grid_xmin = 0, grid_xmax = 2))
  # Praat's grid has its gaps filled
  step <- c('Create TextGrid: 0, 2, "tier", ""', 'Insert boundary: 1, 0.12', 'Insert boundary: 1, 0.55',
            'Insert boundary: 1, 0.8', 'Insert boundary: 1, 1.31', 'Insert boundary: 1, 1.7',
            'Set interval text: 1, 2, "speech"', 'Set interval text: 1, 4, "laugh"', 'Set interval text: 1, 5, "speech"')
  expect_praat_bytes(tg_fill_gaps(got), praat_edit(list(step), dir), "a detector's grid")
})

test_that("tg_grid() takes several grids and tiers, points, and bounds per grid", {
  x <- data.frame(file = c("b", "b", "a", "a"), tier_name = c("words", "beats", "words", "words"),
                  xmin = c(0.5, 0.7, 0.1, 0.3), xmax = c(0.9, 0.7, 0.3, 0.4), label = c("w", "p", "u", "v"))
  got <- tg_grid(x, xmin = c(0, -1), xmax = c(1, 3))
  tiers <- attr(got, "tiers")
  expect_identical(tiers$file, c("b", "b", "a"))
  expect_identical(tiers$tier_class, c("IntervalTier", "TextTier", "IntervalTier"))
  expect_identical(tiers$grid_xmin, c(0, 0, -1))
  expect_identical(tiers$grid_xmax, c(1, 1, 3))
  expect_identical(got$label, c("w", "p", "u", "v"))
  expect_identical(got$index, c(1L, 1L, 1L, 2L))
  # xmax left out: each grid ends at its last time
  expect_identical(attr(tg_grid(x), "tiers")$grid_xmax, c(0.9, 0.9, 0.4))
  err <- expect_error(tg_grid(x, xmin = 0.2), class = "pelmora_error_argument")
  expect_match(conditionMessage(err), "a: tier 1 \"words\": interval 1 (row 3 of `x`): the item (0.1 to 0.3 s) lies outside",
               fixed = TRUE)
})

test_that("the verbs keep the class and the other columns of the table, and its tier table current", {
  path <- system.file("extdata", "example.TextGrid", package = "pelmora")
  x <- tg_read(path)
  x$speaker <- rep("A", nrow(x))
  got <- tg_insert_boundary(x, "words", 0.2)
  expect_identical(names(got), names(x))
  expect_identical(got$speaker, ifelse(got$tier == 1 & got$xmin == 0.2, NA, "A"))
  expect_identical(attr(got, "tiers")$size, attr(x, "tiers")$size + c(1L, 0L, 0L))
  expect_identical(attr(got, "tiers")$format, attr(x, "tiers")$format)
  # a table without its tier table: bounds from the items
  bare <- x
  attr(bare, "tiers") <- NULL
  expect_identical(attr(tg_shift(bare, 1), "tiers")$grid_xmax, rep(max(x$xmax) + 1, 3))
  # a tibble stays a tibble (its class, made by hand here)
  tbl <- x
  class(tbl) <- c("tbl_df", "tbl", "data.frame")
  got <- tg_remove_tier(tbl, "tones")
  expect_identical(class(got), class(tbl))
  expect_identical(nrow(got), sum(x$tier != 3))
})
