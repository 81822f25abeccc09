# tg_write()'s input: the columns of `x`, the tier table (`tiers` or the
# attribute "tiers" of `x`) and the arguments, and how their errors name
# the grid, the tier and the row.

# A grid of two tiers, as a table made by hand.
good_items <- function() {
  data.frame(file = "g.TextGrid", tier_name = c("w", "w", "p"), xmin = c(0, 1, 0.5), xmax = c(1, 2, 0.5),
             label = c("a", "b", "c"), stringsAsFactors = FALSE)
}

test_that("bad columns of `x` and bad arguments are errors that name the argument, the grid, the tier and the row", {
  withr::local_dir(withr::local_tempdir())
  good <- good_items()
  with_col <- function(col, value, rows = 2L) {
    x <- good
    x[[col]][rows] <- value
    x
  }
  bad_utf8 <- good
  bad_utf8$label[2] <- "caf\xe9"
  Encoding(bad_utf8$label) <- "UTF-8"
  expect_snapshot(error = TRUE, {
    tg_write(as.list(good), "out.TextGrid")
    tg_write(good[-4], "out.TextGrid")
    tg_write(good[c("xmin", "xmax")], "out.TextGrid")
    tg_write(transform(good, xmin = as.character(xmin)), "out.TextGrid")
    tg_write(transform(good, tier = c(1.5, 1, 2)), "out.TextGrid")
    tg_write(with_col("file", NA), "out.TextGrid")
    tg_write(with_col("tier_name", NA), "out.TextGrid")
    tg_write(with_col("label", NA), "out.TextGrid")
    tg_write(bad_utf8, "out.TextGrid")
    tg_write(transform(good, tier_class = "Tier"), "out.TextGrid")
    tg_write(transform(good, tier = c(1L, NA, 2L)), "out.TextGrid")
    tg_write(good, "out.TextGrid", format = "text")
    tg_write(good, "out.TextGrid", encoding = "latin1")
    tg_write(good, "out.TextGrid", fill_gaps = NA)
    tg_write(good, c("a.TextGrid", "b.TextGrid"))
    tg_write(good, NA_character_)
  })
  # every error is of the argument kind
  expect_error(tg_write(with_col("label", NA), "out.TextGrid"), class = "pelmora_error_argument")
  expect_error(tg_write(good, "out.TextGrid", format = "bin"), class = "pelmora_error_argument")
})

test_that("a bad `tiers` table, or one that does not describe `x`, is an error that names its row", {
  withr::local_dir(withr::local_tempdir())
  good <- good_items()
  tiers <- data.frame(file = "g.TextGrid", tier_name = c("w", "p"), tier_class = c("IntervalTier", "TextTier"),
                      xmin = 0, xmax = 2, stringsAsFactors = FALSE)
  expect_snapshot(error = TRUE, {
    tg_write(good, "out.TextGrid", tiers = tiers[1, ])
    tg_write(good, "out.TextGrid", tiers = transform(tiers, xmin = c(0, 3)))
    tg_write(good, "out.TextGrid", tiers = transform(tiers, xmax = c(2, NA)))
    tg_write(good, "out.TextGrid", tiers = transform(tiers, tier_class = "Interval"))
    tg_write(good, "out.TextGrid", tiers = transform(tiers, format = c("long", "text")))
    tg_write(transform(good, tier_class = "IntervalTier"), "out.TextGrid", tiers = tiers)
    tg_write(transform(good, tier = c(1L, 1L, 2L)), "out.TextGrid", tiers = transform(tiers, tier = 1L))
    tg_write(transform(good, tier = c(1L, 1L, 2L), tier_name = "w"), "out.TextGrid", tiers = transform(tiers, tier = 1:2))
    tg_write(rbind(good, transform(good, file = "h.TextGrid")), c("a.TextGrid", "b.TextGrid"),
             tiers = tiers[c("tier_name", "tier_class", "xmin", "xmax")])
  })
})

test_that("the count of grids in a message is the count of grids `x` and `tiers` hold", {
  withr::local_dir(withr::local_tempdir())
  good <- good_items()
  # a tier table of 36 grids, only one of which has rows in `x`
  tiers <- data.frame(file = sprintf("g%02d.TextGrid", 1:36), tier_name = "w", tier_class = "IntervalTier",
                      xmin = 0, xmax = 2, stringsAsFactors = FALSE)
  tiers$file[1] <- "g.TextGrid"
  x <- good[good$tier_name == "w", ]
  expect_snapshot(error = TRUE, {
    tg_write(x, "out.TextGrid", tiers = tiers)
    tg_write(rbind(x, transform(x, file = "h.TextGrid")), "out.TextGrid")
  })
  # the same tier table attached to `x` describes only the grid `x` holds
  attr(x, "tiers") <- tiers
  expect_silent(tg_write(x, "out.TextGrid"))
  expect_identical(nrow(tg_tiers("out.TextGrid")), 1L)
})

test_that("where `x` and the tier table attached to it disagree, the error says how to drop the table", {
  src <- normalizePath(test_path("fixtures", "rich-long-utf8.TextGrid"))
  withr::local_dir(withr::local_tempdir())
  file.copy(src, "rich.TextGrid")
  x <- tg_read("rich.TextGrid")
  renamed <- x
  renamed$tier_name[renamed$tier == 1L] <- "new name"
  reclassed <- x[x$tier == 1L, ]
  reclassed$tier_class <- "TextTier"
  reclassed$xmax <- reclassed$xmin
  added <- rbind(x, transform(x[1, ], tier = 9L, tier_name = "ninth"))
  broken <- x
  attr(broken, "tiers")$xmax[2] <- NA
  expect_snapshot(error = TRUE, {
    tg_write(renamed, "out.TextGrid")
    tg_write(reclassed, "out.TextGrid")
    tg_write(added, "out.TextGrid")
    tg_write(broken, "out.TextGrid")
  })
  # dropping it writes the grid from `x` alone
  attr(renamed, "tiers") <- NULL
  tg_write(renamed, "out.TextGrid")
  expect_identical(tg_read("out.TextGrid")$tier_name, renamed$tier_name)
})
