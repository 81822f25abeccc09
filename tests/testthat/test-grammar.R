# The grammar of the long and short formats: the chain of tiers, the fields
# of every tier and item, the first fault of each file in reading order.

# A short-format grid of tiers given as strings of their values.
tiers_text <- function(tiers) short_textgrid(paste(length(tiers), paste(tiers, collapse = "\n")))

test_that("a grid of many tiers reads whole, tier after tier", {
  n <- 3000L
  tiers <- ifelse(seq_len(n) %% 3L == 0L, sprintf('"TextTier" "p%d" 0 1 1 0.5 "x%d"', seq_len(n), seq_len(n)),
                  sprintf('"IntervalTier" "t%d" 0 1 %d', seq_len(n), seq_len(n) %% 3L))
  tiers <- ifelse(seq_len(n) %% 3L == 1L, paste(tiers, '0 1 "a"'), tiers)
  tiers <- ifelse(seq_len(n) %% 3L == 2L, paste(tiers, '0 0.5 "b" 0.5 1 "c"'), tiers)
  grid <- tg_parse(tiers_text(tiers))
  t <- attr(grid, "tiers")
  expect_identical(nrow(t), n)
  expect_identical(t$size, rep(c(1L, 2L, 1L), n / 3L))
  expect_identical(t$tier_name[c(1, 2, 3, n)], c("t1", "t2", "p3", "p3000"))
  expect_identical(nrow(grid), 4000L)
  expect_identical(grid$label[grid$tier == n], "x3000")
  # a fault in a tier far down the chain is found there
  tiers[2500] <- '"IntervalTier" "t2500" 0 1 2 0 0.5 "b" 0.5 0.2 "c"'
  expect_error(tg_parse(tiers_text(tiers)), 'tier 2500 "t2500": interval 2: expected an xmax not less than the xmin 0.5',
               class = "pelmora_error_format")
})

test_that("of several faults, the one first in reading order is reported", {
  cases <- list(
    # a bad item before a bad tier class
    list(c('"IntervalTier" "a" 0 1 1 0 1 5', '"Foo" "b" 0 1 0'), 'tier 1 "a": interval 1: expected a string'),
    # a count too large: its items run into the next tier, and the file ends
    list(c('"IntervalTier" "a" 0 1 3 0 1 "x"', '"TextTier" "b" 0 1 0'), 'tier 1 "a": interval 2: expected a number'),
    # a bad tier name before a bad count
    list(c('"TextTier" 5 0 1 -1.5'), "tier 1: expected a string \\(the tier's name\\)")
  )
  for (case in cases) {
    expect_error(tg_parse(tiers_text(case[[1L]])), case[[2L]], class = "pelmora_error_format")
  }
})

test_that("the long and the short format are told apart", {
  long <- fixture("rich-long-utf8.TextGrid")
  short <- fixture("rich-short-utf8.TextGrid")
  expect_identical(unique(tg_tiers(c(long, short))$format), c("long", "short"))
  expect_identical(unique(tg_tiers(fixture("small-long.TextGrid"))$format), "long")
})
