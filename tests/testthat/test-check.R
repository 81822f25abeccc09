# tg_check(): each kind of fault on small grids made by hand, random grids
# against a slow reference, grids read from files and made by hand alike,
# and grids Praat saved.

# An item table of one grid made by hand: tiers given as
# name = list(xmin, xmax) (an interval tier) or name = points(...).
hand_grid <- function(..., file = "g") {
  tiers <- list(...)
  rows <- lapply(seq_along(tiers), function(k) {
    t <- tiers[[k]]
    n <- length(t[[1L]])
    data.frame(file = rep(file, n), tier = rep(k, n), tier_name = rep(names(tiers)[k], n),
               tier_class = rep(if (isTRUE(attr(t, "points"))) "TextTier" else "IntervalTier", n),
               xmin = t[[1L]], xmax = t[[2L]], label = rep("", n), stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}
points <- function(...) structure(list(c(...), c(...)), points = TRUE)
with_tiers <- function(x, ...) {
  attr(x, "tiers") <- data.frame(file = "g", tier_class = "IntervalTier", ..., stringsAsFactors = FALSE)
  x
}
found <- function(x, tolerance = 0) {
  out <- tg_check(x, tolerance)
  as.data.frame(out)[c("tier", "index", "time", "problem")]
}
faults <- function(tier = integer(), index = integer(), time = double(), problem = character()) {
  data.frame(tier = as.integer(tier), index = as.integer(index), time = as.double(time), problem = problem,
             stringsAsFactors = FALSE)
}

test_that("each kind of fault is found where it is, and clean grids give no rows", {
  cases <- list(
    clean = list(hand_grid(words = list(c(0, 1), c(1, 2)), phones = list(c(0, 0.4, 1), c(0.4, 1, 2))), 0.01,
                 faults()),
    clean_points = list(hand_grid(w = list(0, 2), p = points(0.5, 1, 1.5)), 0, faults()),
    overlap = list(hand_grid(w = list(c(0, 0.8), c(1, 2))), 0, faults(1, 2, 0.8, "overlap")),
    # an interval inside a longer one, and one after it still inside
    nested = list(hand_grid(w = list(c(0, 1, 2.5), c(3, 2, 4))), 0, faults(1, 2:3, c(1, 2.5), "overlap")),
    gap = list(hand_grid(w = list(c(0, 1.5), c(1, 2))), 0, faults(1, 2, 1, "gap")),
    leading_gap = list(hand_grid(w = list(0.5, 1)), 0, faults(1, 1, 0, "gap")),
    trailing_gap = list(hand_grid(w = list(0, 2), p = list(0, 1)), 0, faults(2, 1, 1, "gap")),
    empty_tier = list(with_tiers(hand_grid(w = list(0, 2)), tier = 1:2, tier_name = c("w", "v"), xmin = 0, xmax = 2,
                                 grid_xmin = 0, grid_xmax = 2), 0, faults(2, NA, 0, "gap")),
    reversed_point = list(hand_grid(w = list(0, 2), p = structure(list(1, 0.5), points = TRUE)), 0,
                          faults(2, 1, 1, "reversed")),
    reversed_interval = list(hand_grid(w = list(c(0, 1, 1.5), c(1, 0.5, 2))), 0,
                             faults(1, 2:3, c(1, 1), c("reversed", "gap"))),
    zero_length = list(hand_grid(w = list(c(0, 1, 1), c(1, 1, 2))), 0, faults(1, 2, 1, "zero_length")),
    point_duration = list(hand_grid(w = list(0, 2), p = structure(list(0.5, 0.6), points = TRUE)), 0,
                          faults(2, 1, 0.5, "point_duration")),
    outside_tier = list(with_tiers(hand_grid(w = list(c(0, 1), c(1, 1.2))), tier = 1L, tier_name = "w", xmin = 0,
                                   xmax = 1, grid_xmin = 0, grid_xmax = 2), 0,
                        faults(1, 2, 1.2, "outside_tier")),
    tier_outside_grid = list(with_tiers(hand_grid(w = list(0, 2)), tier = 1L, tier_name = "w", xmin = 0, xmax = 2,
                                        grid_xmin = 0, grid_xmax = 1.5), 0,
                             faults(1, NA, 2, "tier_outside_grid")),
    same_time_points = list(hand_grid(w = list(0, 2), p = points(0.5, 0.5, 1)), 0,
                            faults(2, 2, 0.5, "same_time_points")),
    duplicate_tier_name = list(hand_grid(w = list(0, 2), w = list(0, 2)), 0,
                               faults(2, NA, NA, "duplicate_tier_name")),
    not_finite = list(hand_grid(w = list(c(0, 1), c(1, NA))), 0,
                      faults(1, NA, NA, "not_finite")),
    near_boundary = list(hand_grid(w = list(c(0, 1), c(1, 2)), p = list(c(0, 0.998), c(0.998, 2))), 0.005,
                         faults(2, 2, 0.998, "near_boundary")),
    not_near_enough = list(hand_grid(w = list(c(0, 1), c(1, 2)), p = list(c(0, 0.998), c(0.998, 2))), 0.002,
                           faults()),
    # 1.002 is near 1, but 1 is a boundary of both tiers: a short phone,
    # not a near miss
    near_but_matched = list(hand_grid(w = list(c(0, 1), c(1, 2)), p = list(c(0, 1, 1.002), c(1, 1.002, 2))), 0.005,
                            faults()),
    near_point = list(hand_grid(p = points(1.003), w = list(c(0, 1), c(1, 2))), 0.005,
                      faults(2, 2, 1, "near_boundary")),
    # the end of an interval before a gap is a boundary too
    near_end = list(hand_grid(w = list(c(0, 1), c(1, 2)), p = list(c(0, 1.1), c(0.999, 2))), 0.005,
                    faults(2, c(1, 2), c(0.999, 0.999), c("near_boundary", "gap")))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_equal(found(case[[1]], case[[2]]), case[[3]], label = name)
  }
})

test_that("the faults table has its columns, types and words", {
  x <- hand_grid(w = list(c(0, 0.8), c(1, 2)), p = list(c(0, 0.998), c(0.998, 2)))
  out <- tg_check(x, 0.005)
  expect_s3_class(out, "data.frame")
  expect_identical(vapply(out, typeof, ""), c(file = "character", tier = "integer", tier_name = "character",
                                              index = "integer", time = "double", problem = "character",
                                              detail = "character"))
  expect_identical(out$file, c("g", "g"))
  expect_identical(out$tier_name, c("w", "p"))
  expect_snapshot(cat(out$detail, sep = "\n"))
  empty <- tg_check(hand_grid(w = list(0, 1)))
  expect_identical(lapply(empty, typeof), lapply(out, typeof))
  expect_identical(nrow(empty), 0L)
  # without a `file` column, the grid has no name
  expect_identical(tg_check(x[-1L])$file, NA_character_)
})

test_that("tolerance is checked", {
  x <- hand_grid(w = list(0, 1))
  for (bad in list(-1, NA_real_, Inf, c(0.1, 0.2), "0.1", NULL)) {
    expect_error(tg_check(x, bad), class = "pelmora_error_argument")
  }
  expect_snapshot(tg_check(x, -1), error = TRUE)
})

test_that("random grids give what a check one tier and one pair at a time gives", {
  set.seed(20261218)
  for (round in 1:6) {
    x <- check_random_corpus(8L, shuffle = round %% 2L == 0L)
    for (tolerance in c(0, 0.0025, 0.05)) {
      expect_equal(sort_faults(tg_check(x, tolerance)), reference_check(x, tolerance),
                   label = sprintf("round %d, tolerance %g", round, tolerance))
    }
  }
})

test_that("the order of rows and of grids does not change what is found", {
  set.seed(3)
  x <- check_random_corpus(5L)
  shuffled <- x[sample.int(nrow(x)), ]
  attr(shuffled, "tiers") <- attr(x, "tiers")
  expect_equal(sort_faults(tg_check(shuffled, 0.01)), sort_faults(tg_check(x, 0.01)))
  # each grid on its own finds what it finds among the others
  one <- x[x$file == "g03", ]
  attr(one, "tiers") <- attr(x, "tiers")
  expect_equal(sort_faults(tg_check(one, 0.01)), sort_faults(tg_check(x, 0.01))[sort_faults(tg_check(x, 0.01))$file == "g03", ],
               ignore_attr = TRUE)
})

test_that("a grid read from a file and the table it was written from are checked alike", {
  dir <- withr::local_tempdir()
  x <- hand_grid(words = list(c(0, 1, 1.5, 3), c(1, 1.4, 3.2, 4)),
                 phones = list(c(0, 0.3, 0.998, 2), c(0.3, 0.998, 2, 4.002)),
                 marks = points(0.5, 0.5, 3.001))
  x$tier_class <- NULL
  x$file <- file.path(dir, "made.TextGrid")
  suppressWarnings(tg_write(x, x$file[1]))
  read <- tg_read(x$file[1])
  expect_false(is.null(attr(read, "tiers")))
  made <- tg_check(x, 0.005)
  expect_gt(nrow(made), 4L)
  expect_equal(tg_check(read, 0.005), made)
  # a table that lost its tier table is checked with the bounds it implies
  expect_equal(tg_check(read[seq_len(nrow(read)), ], 0.005), made)
})

test_that("grids Praat saved have no faults but the names they share", {
  skip_on_cran()
  praat_bin()
  set.seed(11)
  dir <- withr::local_tempdir()
  grids <- lapply(1:6, function(i) praat_random_grid("full"))
  names(grids) <- sprintf("grid%d", seq_along(grids))
  files <- praat_write_grids(grids, dir)
  x <- tg_read(files$path)
  out <- tg_check(x)
  expect_true(all(out$problem == "duplicate_tier_name"))
  shared <- unlist(lapply(grids, function(g) {
    names <- vapply(g, `[[`, "", "name")
    sum(duplicated(names))
  }))
  expect_identical(nrow(out), sum(shared[files$grid]))
})

test_that("the shared corpus has only its real faults", {
  corpus <- praat_corpus_tables()$items
  out <- tg_check(corpus)
  # what the files hold: checked against the reference one tier at a time
  table <- attr(corpus, "tiers")
  expect_equal(sort_faults(out), reference_check(corpus))
  # files written by Praat or by tools that write as it does are clean
  clean <- setdiff(unique(corpus$file), out$file)
  expect_gt(length(clean), 20L)
  near <- tg_check(corpus, 0.001)
  expect_equal(sort_faults(near), reference_check(corpus, 0.001))
})
