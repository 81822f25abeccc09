# tg_nest(): phones in words and points in words on the example grid, many
# grids against a lookup of one item at a time, the errors, and Praat's "Get
# interval at time" at the midpoints on grids Praat writes and on the shared
# corpus (helper-at.R; skipped without Praat).

example_grid <- function() tg_read(system.file("extdata", "example.TextGrid", package = "pelmora"))

test_that("each phone gets the word that holds its midpoint, each tone the word at its time", {
  grid <- example_grid()
  phones <- tg_nest(grid, "phones", "words")
  expect_identical(names(phones), c(names(grid), "outer_index", "outer_xmin", "outer_xmax", "outer_label"))
  expect_identical(attr(phones, "tiers"), attr(grid, "tiers"))
  expect_identical(phones[names(grid)], `rownames<-`(grid[grid$tier_name == "phones", names(grid)], NULL))
  expect_identical(phones$outer_index, c(1L, 2L, 2L, 3L, 3L, 3L, 3L, 4L, 4L, 5L, 5L, 5L, 5L, 6L))
  words <- grid[grid$tier_name == "words", ]
  expect_identical(phones$outer_label, words$label[phones$outer_index])
  expect_identical(phones$outer_xmin, words$xmin[phones$outer_index])
  expect_identical(phones$outer_xmax, words$xmax[phones$outer_index])
  # a point: its time (1.00 lies in "sea", 0.83 to 1.12); by tier numbers
  tones <- tg_nest(grid, 3, 1)
  expect_identical(tones$label, c("H*", "!H*", "L-L%"))
  expect_identical(tones$outer_label, c("sells", "sea", "shells"))
  # a tier in itself
  expect_identical(tg_nest(grid, "words", "words")$outer_index, 1:6)
})

# The interval of tier 1 that holds each item's midpoint, one item at a
# time: the first with xmin <= t < xmax, or the last when t is its end.
nest_one_by_one <- function(items, inner_rows) {
  vapply(inner_rows, function(r) {
    outer <- items[items$file == items$file[r] & items$tier == 1L, ]
    t <- (items$xmin[r] + items$xmax[r]) / 2
    hit <- which(outer$xmin <= t & t < outer$xmax)
    if (length(hit)) return(outer$index[hit[1]])
    n <- nrow(outer)
    if (outer$xmax[n] == t) outer$index[n] else NA_integer_
  }, 1L)
}

# Grids with an outer tier 1 "o" (intervals on quarter seconds, with gaps
# and overlaps) and an inner tier 2 "i" of intervals or points; every third
# grid has no inner tier.
random_nest_items <- function(grids) {
  one <- function(g) {
    tier <- function(number, name, class, n) {
      xmin <- sort(sample(0:20, n, replace = TRUE)) / 4
      xmax <- if (class == "TextTier") xmin else xmin + sample(c(0.25, 0.5, 1), n, replace = TRUE)
      data.frame(file = sprintf("g%02d", g), tier = number, tier_name = name, tier_class = class,
                 index = seq_len(n), xmin = xmin, xmax = xmax, label = sprintf("%s%d", name, seq_len(n)),
                 stringsAsFactors = FALSE)
    }
    outer <- tier(1L, "o", "IntervalTier", sample(1:6, 1))
    if (g %% 3 == 0) return(outer)
    rbind(outer, tier(2L, "i", sample(c("IntervalTier", "TextTier"), 1), sample(1:10, 1)))
  }
  do.call(rbind, lapply(seq_len(grids), one))
}

test_that("all grids at once give what a lookup of one item at a time gives", {
  withr::local_seed(7)
  for (round in 1:5) {
    items <- random_nest_items(20)
    items$extra <- seq_len(nrow(items))
    got <- tg_nest(items, "i", "o")
    inner <- which(items$tier == 2L)
    expect_identical(got$extra, inner)
    expect_identical(got$outer_index, nest_one_by_one(items, inner))
    hit <- match(paste(got$file, got$outer_index), paste(items$file[items$tier == 1L], items$index[items$tier == 1L]))
    expect_identical(got$outer_label, items$label[items$tier == 1L][hit])
  }
  expect_gt(sum(is.na(got$outer_index)), 0)
})

test_that("tiers that are not there, a point tier outside and a shared name are errors", {
  grid <- example_grid()
  two <- rbind(grid, transform(grid[grid$tier == 1L, ], tier = 4L))
  cases <- list(
    list(grid, "phones", "tones"),
    list(grid, "syllables", "words"),
    list(grid, "phones", "syllables"),
    list(two, "phones", "words"),
    list(two, "words", "phones"),
    list(grid, c("phones", "words"), "words"),
    list(grid[-1], "phones", "words")
  )
  for (case in cases) {
    expect_error(do.call(tg_nest, case), class = "pelmora_error_argument")
  }
  # a grid without the inner tier is left out; one without the outer tier
  # but with the inner one is an error
  other <- transform(grid[grid$tier == 1L, ], file = "other")
  expect_identical(nrow(tg_nest(rbind(grid, other), "phones", "words")), 14L)
  expect_error(tg_nest(rbind(grid, other), "words", "phones"), class = "pelmora_error_argument")
  grid$file <- two$file <- "example.TextGrid"
  expect_snapshot(error = TRUE, {
    tg_nest(grid, "phones", "tones")
    tg_nest(grid, "syllables", "words")
    tg_nest(rbind(grid, transform(other, file = "other")), "words", "phones")
    tg_nest(two, "phones", "words")
  })
})

# tg_nest() of each interval tier in the next interval tier and the next in
# it, and of each point tier in the first interval tier, file by file,
# against Praat at the midpoints (at most `per_pair` items of a pair asked).
expect_nest_as_praat <- function(items, tiers, per_pair = 150L) {
  pairs <- list()
  for (f in unique(tiers$file)) {
    it <- tiers[tiers$file == f & tiers$tier_class == "IntervalTier" & tiers$size > 0L, ]
    pt <- tiers[tiers$file == f & tiers$tier_class == "TextTier" & tiers$size > 0L, ]
    for (k in seq_len(max(nrow(it) - 1L, 0L))) {
      pairs[[length(pairs) + 1L]] <- c(f, it$tier[k], it$tier[k + 1L])
      pairs[[length(pairs) + 1L]] <- c(f, it$tier[k + 1L], it$tier[k])
    }
    if (nrow(it) > 0L) {
      for (p in pt$tier) pairs[[length(pairs) + 1L]] <- c(f, p, it$tier[1L])
    }
  }
  results <- lapply(pairs, function(p) {
    x <- items[items$file == p[1], ]
    nested <- tg_nest(x, as.integer(p[2]), as.integer(p[3]))
    if (nrow(nested) > per_pair) nested <- nested[sort(sample(nrow(nested), per_pair)), ]
    list(nested = nested, outer = as.integer(p[3]))
  })
  nested <- do.call(rbind, lapply(results, `[[`, "nested"))
  outer <- rep(vapply(results, `[[`, 1L, "outer"), vapply(results, function(r) nrow(r$nested), 1L))
  queries <- data.frame(path = nested$file, tier = outer, time = (nested$xmin + nested$xmax) / 2,
                        stringsAsFactors = FALSE)
  praat <- praat_interval_at(queries)
  expect_identical(nested$outer_index, praat_held(items, queries, praat))
  c(items = nrow(queries), points = sum(nested$tier_class == "TextTier"))
}

test_that("tg_nest() finds the interval Praat finds at each item's midpoint, on grids Praat writes", {
  praat_bin()
  paths <- praat_random_files(20240613, "nest", "short")
  counts <- expect_nest_as_praat(tg_read(paths), tg_tiers(paths))
  expect_gt(counts[["items"]], 50)
  expect_gt(counts[["points"]], 5)
})

test_that("tg_nest() finds the interval Praat finds at each item's midpoint, on the shared corpus", {
  praat_bin()
  corpus <- praat_corpus_tables()
  withr::local_seed(3)
  counts <- expect_nest_as_praat(corpus$items, corpus$tiers)
  expect_gt(counts[["items"]], 1000)
  expect_gt(counts[["points"]], 100)
})
