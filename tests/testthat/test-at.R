# tg_at(): Praat's boundary rule on small grids, gaps and overlaps, many
# grids at once against a plain one-time-at-a-time lookup, the errors, and
# Praat's own "Get interval at time" on grids Praat writes and on the shared
# corpus (helper-at.R; skipped without Praat).

# Three intervals 0-1-2-3 ("a", "b", "c") in a tier "t" of 0 to 3, and a
# point tier "p".
abc <- function(name = "<text>") {
  text <- 'File type = "ooTextFile"
    "TextGrid" 0 3 <exists> 2
    "IntervalTier" "t" 0 3 3  0 1 "a"  1 2 "b"  2 3 "c"
    "TextTier" "p" 0 3 1  1.5 "x"'
  tg_parse(stats::setNames(text, name))
}

# Intervals with gaps and an overlap, as some programs write them: a tier of
# 0 to 5 with 0.5-1 "a", 1.2-2 "b", 1.9-3 "c", 3-4 "d".
gappy <- function() {
  tg_parse('File type = "ooTextFile"
    "TextGrid" 0 5 <exists> 1
    "IntervalTier" "g" 0 5 4  0.5 1 "a"  1.2 2 "b"  1.9 3 "c"  3 4 "d"')
}

test_that("a time on a boundary belongs to the interval that starts there, the tier's end to the last one", {
  cases <- data.frame(
    time =  c(-0.5, 0, 0.5, 1, 1 - 2^-53, 1 + 2^-52, 2, 2.999, 3, 3 + 4 * 2^-52, NA),
    index = c(NA,   1, 1,   2, 1,         2,         3, 3,     3, NA,            NA)
  )
  got <- tg_at(abc(), cases$time, "t")
  expect_identical(names(got), c("file", "time", "index", "xmin", "xmax", "label"))
  expect_identical(got$time, cases$time)
  expect_identical(got$index, as.integer(cases$index))
  expect_identical(got$label, c("a", "b", "c")[cases$index])
  expect_identical(got$xmin, c(0, 1, 2)[cases$index])
  expect_identical(got$xmax, c(1, 2, 3)[cases$index])
  expect_identical(got$file, rep("<text>", nrow(cases)))
  # by number, with integer times, and no times at all
  expect_identical(tg_at(abc(), 0:3, 1)$index, c(1L, 2L, 3L, 3L))
  expect_identical(nrow(tg_at(abc(), numeric(), "t")), 0L)
})

test_that("a time in a gap belongs to no interval, a time in an overlap to the earlier one", {
  cases <- data.frame(
    time =  c(0, 0.25, 0.5, 0.75, 1,  1.1, 1.2, 1.9, 1.95, 2, 2.5, 3, 3.5, 4, 4.5, 5),
    # Praat answers 2 at 1 and 1.1 (the interval after the gap), 0 at 0.25
    # and from 4.5 on: it looks at the intervals, not at the tier's ends.
    index = c(NA, NA,   1,   1,    NA, NA,  2,   2,   2,    3, 3,   4, 4,   4, NA,  NA)
  )
  expect_identical(tg_at(gappy(), cases$time, "g")$index, as.integer(cases$index))
})

# The interval that holds t, one time at a time: the first with
# xmin <= t < xmax, or the last when t is its end.
at_one_by_one <- function(items, file, time) {
  vapply(seq_along(time), function(i) {
    it <- items[items$file == file[i], ]
    it <- it[order(it$xmin), ]
    t <- time[i]
    if (is.na(t)) return(NA_integer_)
    hit <- which(it$xmin <= t & t < it$xmax)
    if (length(hit)) return(it$index[hit[1]])
    n <- nrow(it)
    if (it$xmax[n] == t && it$xmin[n] <= t) it$index[n] else NA_integer_
  }, 1L)
}

# Random item tables of one interval tier per grid: boundaries on a coarse
# grid of times (so that times and ends coincide often), with gaps, overlaps
# and intervals inside others.
random_items <- function(grids) {
  one <- function(g) {
    n <- sample(1:12, 1)
    xmin <- sort(sample(0:20, n, replace = TRUE)) / 4
    xmax <- xmin + sample(c(0.25, 0.5, 1, 2), n, replace = TRUE) * sample(c(1, 1, 1, 0.5), n, replace = TRUE)
    data.frame(file = sprintf("g%02d", g), tier = 2L, tier_name = "t", tier_class = "IntervalTier",
               index = seq_len(n), xmin = xmin, xmax = xmax, label = sprintf("%d-%d", g, seq_len(n)),
               stringsAsFactors = FALSE)
  }
  do.call(rbind, lapply(seq_len(grids), one))
}

test_that("many grids at once give what a lookup of one time at a time gives", {
  withr::local_seed(11)
  for (round in 1:5) {
    items <- random_items(30)
    files <- sample(unique(items$file), 400, replace = TRUE)
    time <- c(sample(0:30, 300, replace = TRUE) / 4, stats::runif(99, -1, 8), NA)
    want <- at_one_by_one(items, files, time)
    got <- tg_at(items, time, "t", file = files)
    expect_identical(got$index, want)
    expect_identical(got$file, files)
    hit <- match(paste(files, want), paste(items$file, items$index))
    expect_identical(got$label, items$label[hit])
    expect_identical(got$xmax, items$xmax[hit])
    # rows in any order, and other tiers beside, change nothing
    other <- transform(items, tier = 1L, tier_name = "o", xmin = xmin + 0.125)
    mixed <- rbind(items, other)[sample(2 * nrow(items)), ]
    expect_identical(tg_at(mixed, time, 2, file = files), got)
  }
  # one file for all times
  one <- tg_at(items, time, "t", file = "g03")
  expect_identical(one$index, at_one_by_one(items, rep("g03", length(time)), time))
})

test_that("a name of two tiers, a point tier, a missing tier or grid is an error that says so", {
  two <- tg_parse('File type = "ooTextFile"
    "TextGrid" 0 3 <exists> 3
    "IntervalTier" "w" 0 3 1  0 3 "a"
    "IntervalTier" "x" 0 3 1  0 3 "b"
    "IntervalTier" "w" 0 3 2  0 1 "c" 1 3 "d"')
  cases <- list(
    list(two, 1, "w", NULL),
    list(abc(), 1, "p", NULL),
    list(abc(), 1, "words", NULL),
    list(abc(), 1, 3, NULL),
    list(rbind(abc("a"), abc("b")), 1, "t", NULL),
    list(rbind(abc("a"), abc("b")), 1, "t", "c"),
    list(abc(), 1, "t", c("<text>", "<text>")),
    list(abc(), "1", "t", NULL),
    list(abc(), 1, c("t", "p"), NULL),
    list(abc(), 1, 0, NULL),
    list(abc(), 1, 1.5, NULL),
    list(abc()[-8], 1, "t", NULL),
    list("grid.TextGrid", 1, "t", NULL)
  )
  for (case in cases) {
    expect_error(do.call(tg_at, case), class = "pelmora_error_argument")
  }
  expect_snapshot(error = TRUE, {
    tg_at(two, 1, "w")
    tg_at(abc(), 1, "p")
    tg_at(abc(), 1, "words")
    tg_at(rbind(abc("a"), abc("b")), 1, "t")
    tg_at(rbind(abc("a"), abc("b")), 1, "t", "c")
  })
  # the number picks one of the two
  expect_identical(tg_at(two, c(0.5, 2), 3)$label, c("c", "d"))
})

# tg_at()'s index for the (path, tier, time) of `queries`: one call per tier
# number, since tg_at() takes one tier.
tg_at_tiers <- function(items, queries) {
  index <- rep(NA_integer_, nrow(queries))
  for (tier in unique(queries$tier)) {
    q <- queries$tier == tier
    index[q] <- tg_at(items, queries$time[q], tier, file = queries$path[q])$index
  }
  index
}

test_that("tg_at() answers as Praat's Get interval at time on grids Praat writes", {
  praat_bin()
  paths <- praat_random_files(20240612, "at", "long")
  items <- tg_read(paths)
  queries <- boundary_queries(items, tg_tiers(paths))
  praat <- praat_interval_at(queries)
  got <- tg_at_tiers(items, queries)
  expect_gt(nrow(queries), 1000)
  expect_gt(sum(is.na(praat)), 10)
  expect_identical(got, praat)
})

test_that("tg_at() answers as Praat does on the shared corpus, with NA where Praat's interval is after a gap", {
  praat_bin()
  corpus <- praat_corpus_tables()
  withr::local_seed(5)
  items <- corpus$items
  queries <- boundary_queries(items, corpus$tiers, per_tier = 60L)
  praat <- praat_interval_at(queries)
  got <- tg_at_tiers(items, queries)
  want <- praat_held(items, queries, praat)
  expect_identical(got, want)
  # the corpus has gaps, and Praat answers there
  expect_gt(sum(!is.na(praat) & is.na(want)), 0)
})

test_that("tg_at() and tg_nest() return the class of the table they were given", {
  x <- abc()
  for (cls in list(c("tbl_df", "tbl", "data.frame"), c("my_grid", "data.frame"))) {
    y <- x
    class(y) <- cls
    expect_identical(class(tg_at(y, 0.5, "t")), cls)
    nested <- tg_nest(y, "p", "t")
    expect_identical(class(nested), cls)
    expect_identical(nested$outer_label, "b")
  }
  expect_identical(class(tg_at(x, 0.5, "t")), "data.frame")
})
