# tg_snap(): moves onto another tier and closings within a tier on small
# grids, the moves it refuses, its errors, and properties on random
# aligner-like grids of several files.

# One grid made by hand: tiers given as name = list(xmin, xmax).
snap_grid <- function(..., file = "g", class = NULL) {
  tiers <- list(...)
  rows <- lapply(seq_along(tiers), function(k) {
    t <- tiers[[k]]
    n <- length(t[[1L]])
    data.frame(file = rep(file, n), tier = rep(k, n), tier_name = rep(names(tiers)[k], n),
               xmin = t[[1L]], xmax = t[[2L]], label = rep("", n), stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# tg_snap() with its warning caught: list(value, unmoved), `unmoved` NULL
# without a warning.
snap_caught <- function(...) {
  unmoved <- NULL
  value <- withCallingHandlers(tg_snap(...), pelmora_warning = function(w) {
    unmoved <<- w$unmoved
    invokeRestart("muffleWarning")
  })
  list(value = value, unmoved = unmoved)
}

test_that("boundaries move onto the nearest of another tier's, and small gaps and overlaps close", {
  words <- list(c(0, 0.5), c(0.5, 1))
  cases <- list(
    onto_words = list(snap_grid(words = words, phones = list(c(0, 0.2, 0.5013, 0.7), c(0.2, 0.5013, 0.7, 1))),
                      "phones", "words", 0.005, c(0, 0.2, 0.5, 0.7), c(0.2, 0.5, 0.7, 1)),
    # the nearer of two boundaries within reach
    nearest = list(snap_grid(words = list(c(0, 0.5, 0.504), c(0.5, 0.504, 1)), phones = list(c(0, 0.503), c(0.503, 1))),
                   "phones", "words", 0.005, c(0, 0.504), c(0.504, 1)),
    too_far = list(snap_grid(words = words, phones = list(c(0, 0.506), c(0.506, 1))), "phones", "words", 0.005,
                   c(0, 0.506), c(0.506, 1)),
    by_number = list(snap_grid(words = words, phones = list(c(0, 0.498), c(0.498, 1))), 2, 1, 0.005,
                     c(0, 0.5), c(0.5, 1)),
    # the end of an interval before a gap moves too, and the gap closes
    gap_end = list(snap_grid(words = words, phones = list(c(0, 0.5), c(0.497, 1))), "phones", "words", 0.005,
                   c(0, 0.5), c(0.5, 1)),
    overlap_start = list(snap_grid(words = words, phones = list(c(0, 0.497), c(0.5, 1))), "phones", "words", 0.005,
                         c(0, 0.5), c(0.5, 1)),
    points = list(snap_grid(words = words, marks = list(c(0.3, 0.502), c(0.3, 0.502))), "marks", "words", 0.005,
                  c(0.3, 0.5), c(0.3, 0.5)),
    gap = list(snap_grid(words = list(c(0, 0.502), c(0.5, 1))), "words", NULL, 0.005, c(0, 0.501), c(0.501, 1)),
    overlap = list(snap_grid(words = list(c(0, 0.498), c(0.5, 1))), "words", NULL, 0.005, c(0, 0.499), c(0.499, 1)),
    wide_gap = list(snap_grid(words = list(c(0, 0.6), c(0.5, 1))), "words", NULL, 0.005, c(0, 0.6), c(0.5, 1))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    x <- case[[1]]
    out <- snap_caught(x, case[[2]], case[[3]], tolerance = case[[4]])
    expect_null(out$unmoved, label = name)
    moved <- if (is.numeric(case[[2]])) x$tier == case[[2]] else x$tier_name == case[[2]]
    expect_equal(out$value$xmin[moved], case[[5]], label = name)
    expect_equal(out$value$xmax[moved], case[[6]], label = name)
    expect_identical(out$value[!moved, ], x[!moved, ], label = name)
  }
})

test_that("moves that would reorder or collapse items, or leave the tier, are not made, and are named", {
  cases <- list(
    # two phone boundaries near one word boundary: the nearer moves
    clash = list(snap_grid(words = list(c(0, 0.5), c(0.5, 1)), phones = list(c(0, 0.499, 0.502), c(0.499, 0.502, 1))),
                 "phones", "words", c(0, 0.5, 0.502), c(0.5, 0.502, 1), 0.502, 0.5, "order"),
    # two points onto one time
    points = list(snap_grid(words = list(c(0, 0.5), c(0.5, 1)), marks = list(c(0.498, 0.501), c(0.498, 0.501))),
                  "marks", "words", c(0.498, 0.5), c(0.498, 0.5), 0.498, 0.5, "order"),
    # the phones start at the grid's start, the words a little later
    edge = list(snap_grid(words = list(0.002, 1), phones = list(0, 1)), "phones", "words", 0, 1, 0, 0.002, "edge"),
    # one time the side of two gaps: neither closes
    conflict = list(snap_grid(words = list(c(0, 1.002, 1.004), c(1, 1.002, 2))), "words", NULL,
                    c(0, 1.002, 1.004), c(1, 1.002, 2), c(1, 1.002, 1.004), c(1.001, 1.001, 1.003), "conflict")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    x <- case[[1]]
    out <- snap_caught(x, case[[2]], case[[3]], tolerance = 0.005)
    moved <- x$tier_name == case[[2]]
    expect_equal(out$value$xmin[moved], case[[4]], label = name)
    expect_equal(out$value$xmax[moved], case[[5]], label = name)
    expect_s3_class(out$unmoved, "data.frame")
    expect_equal(out$unmoved$time, case[[6]], label = name)
    expect_equal(out$unmoved$target, case[[7]], label = name)
    expect_true(all(out$unmoved$reason == case[[8]]), label = name)
  }
  # a target outside the tier (the tier table says where it ends)
  x <- snap_grid(words = list(0, 1.0005), phones = list(c(0, 0.5), c(0.5, 0.999)))
  attr(x, "tiers") <- data.frame(file = "g", tier = 1:2, tier_name = c("words", "phones"),
                                 tier_class = "IntervalTier", xmin = 0, xmax = c(1.0005, 1), grid_xmin = 0,
                                 grid_xmax = 1.0005, stringsAsFactors = FALSE)
  out <- snap_caught(x, "phones", "words", tolerance = 0.005)
  expect_identical(out$value, x)
  expect_identical(out$unmoved$reason, "outside_tier")
  expect_snapshot(tg_snap(snap_grid(words = list(c(0, 0.5), c(0.5, 1)),
                                    phones = list(c(0, 0.499, 0.502), c(0.499, 0.502, 1))), "phones", "words", 0.005))
})

test_that("the warning names the first few moves not made and counts them all", {
  x <- do.call(rbind, lapply(sprintf("f%d.TextGrid", 1:5), function(f) {
    snap_grid(words = list(c(0, 0.5), c(0.5, 1)), phones = list(c(0, 0.499, 0.502), c(0.499, 0.502, 1)), file = f)
  }))
  expect_snapshot(invisible(tg_snap(x, "phones", "words", 0.005)))
  out <- snap_caught(x, "phones", "words", 0.005)
  expect_identical(out$unmoved$file, sprintf("f%d.TextGrid", 1:5))
  expect_identical(vapply(out$unmoved, typeof, ""),
                   c(file = "character", tier = "integer", tier_name = "character", index = "integer",
                     time = "double", target = "double", reason = "character"))
})

test_that("arguments are checked", {
  x <- snap_grid(words = list(c(0, 0.5), c(0.5, 1)), phones = list(c(0, 0.498), c(0.498, 1)))
  points <- x
  points$tier_class <- ifelse(points$tier_name == "words", "IntervalTier", "TextTier")
  points <- points[points$tier_name == "words" | points$xmin > 0, ]
  points$xmax[points$tier_name == "phones"] <- points$xmin[points$tier_name == "phones"]
  twice <- x
  twice$tier_name <- "words"
  other <- rbind(x, transform(x[x$tier_name == "words", ], file = "h"))
  calls <- list(
    quote(tg_snap(x, "phones", "words")),
    quote(tg_snap(x, "phones", "words", 0)),
    quote(tg_snap(x, "phones", "words", c(0.1, 0.2))),
    quote(tg_snap(x, "nasal", "words", 0.01)),
    quote(tg_snap(x, c("phones", "words"), "words", 0.01)),
    quote(tg_snap(x, "phones", "phones", 0.01)),
    quote(tg_snap(x, 2, "phones", 0.01)),
    quote(tg_snap(points, "phones", NULL, 0.01)),
    quote(tg_snap(twice, "words", NULL, 0.01)),
    quote(tg_snap(other, "phones", "words", 0.01)),
    quote(tg_snap(transform(x, xmin = c(NA, xmin[-1L])), "phones", "words", 0.01))
  )
  messages <- vapply(calls, function(call) {
    e <- tryCatch(eval(call), error = function(e) e)
    expect_s3_class(e, "pelmora_error_argument")
    conditionMessage(e)
  }, "")
  expect_snapshot(cat(messages, sep = "\n"))
  expect_error(tg_snap(x, "phones", "words", -1), class = "pelmora_error_argument")
  expect_error(tg_snap(other, "phones", "words", 0.01), class = "pelmora_error_argument")
})

test_that("the table keeps its class, columns, rows, order and tier table", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "a.TextGrid")
  x <- snap_grid(words = list(c(0, 0.5), c(0.5, 1)), phones = list(c(0, 0.2, 0.5013, 0.7), c(0.2, 0.5013, 0.7, 1)))
  tg_write(x, path)
  read <- tg_read(path)
  class(read) <- c("my_table", class(read))
  out <- tg_snap(read, "phones", "words", 0.005)
  expect_s3_class(out, "my_table")
  expect_identical(attr(out, "tiers"), attr(read, "tiers"))
  expect_identical(out[setdiff(names(out), c("xmin", "xmax"))], read[setdiff(names(read), c("xmin", "xmax"))])
  expect_identical(out$xmax[out$tier == 2L], c(0.2, 0.5, 0.7, 1))
  # nothing to move: the very same table
  expect_identical(tg_snap(out, "phones", "words", 0.005), out)
  # rows in any order: each row keeps its place
  shuffled <- x[c(5, 1, 3, 6, 2, 4), ]
  expect_identical(tg_snap(shuffled, "phones", "words", 0.005)[order(c(5, 1, 3, 6, 2, 4)), ],
                   tg_snap(x, "phones", "words", 0.005), ignore_attr = "row.names")
})

# --- Properties on random grids -----------------------------------------------------

# Random aligner output over `n` files: a words tier, a phones tier whose
# boundaries at word boundaries are off by up to 6 ms (or right), with
# short phones near word boundaries, and now and then a gap or an overlap;
# sometimes a point tier of marks near boundaries.
snap_random_corpus <- function(n) {
  grids <- lapply(seq_len(n), function(k) {
    dur <- round(stats::runif(1, 1, 6), 3)
    nw <- sample(2:8, 1L)
    wb <- sort(unique(round(stats::runif(nw - 1L, 0.05, dur - 0.05), 3)))
    jitter <- ifelse(stats::runif(length(wb)) < 0.5, 0, stats::runif(length(wb), -0.006, 0.006))
    inner <- stats::runif(sample(0:(3 * nw), 1L), 0, dur)
    tiny <- wb + sample(c(-0.002, 0.001, 0.003), length(wb), TRUE)
    pb <- sort(unique(c(wb + jitter, inner, tiny[stats::runif(length(wb)) < 0.2])))
    pb <- pb[pb > 0 & pb < dur]
    pa <- c(0, pb)
    pz <- c(pb, dur)
    spoil <- which(stats::runif(length(pa)) < 0.1)
    spoil <- spoil[spoil > 1L]
    pa[spoil] <- pa[spoil] + sample(c(-0.003, 0.002, 0.004), length(spoil), TRUE)
    tiers <- list(words = list(c(0, wb), c(wb, dur)), phones = list(pa, pz))
    if (stats::runif(1) < 0.4) {
      m <- sort(unique(c(wb + stats::runif(length(wb), -0.004, 0.004), stats::runif(2, 0, dur))))
      m <- m[m > 0 & m < dur]
      tiers$marks <- list(m, m)
    }
    g <- do.call(snap_grid, c(tiers, file = sprintf("r%02d.TextGrid", k)))
    g$tier_class <- ifelse(g$tier_name == "marks", "TextTier", "IntervalTier")
    g
  })
  do.call(rbind, grids)
}

# Within each tier of each file (rows in time order in `before`): what
# must hold of `after`. NULL when it holds.
order_fault <- function(before, after) {
  key <- paste(before$file, before$tier)
  for (k in unique(key)) {
    i <- which(key == k)
    a0 <- before$xmin[i]
    b0 <- before$xmax[i]
    a1 <- after$xmin[i]
    b1 <- after$xmax[i]
    if (any(diff(a0) >= 0 & diff(a1) < 0)) return(paste(k, "reordered"))
    if (any(diff(a0) > 0 & diff(a1) <= 0)) return(paste(k, "two starts made one"))
    if (any(b0 > a0 & b1 <= a1)) return(paste(k, "an interval collapsed"))
    if (any(b1 < a1 & !(b0 < a0))) return(paste(k, "an interval reversed"))
  }
  NULL
}

# The gaps and overlaps shorter than `tolerance` within tier `tier` of each
# file: the times on their two sides, with their file.
small_openings <- function(x, tier, tolerance) {
  x <- x[x$tier_name == tier, ]
  x <- x[order(x$file, x$xmin), ]
  out <- list()
  for (f in unique(x$file)) {
    s <- x[x$file == f, ]
    if (nrow(s) < 2L) next
    before <- cummax(s$xmax)[-nrow(s)]
    d <- s$xmin[-1L] - before
    small <- which(d != 0 & abs(d) < tolerance)
    out[[f]] <- data.frame(file = rep(f, 2L * length(small)), time = c(before[small], s$xmin[-1L][small]))
  }
  do.call(rbind, c(list(data.frame(file = character(), time = double())), out))
}

test_that("on random grids, no item moves by the tolerance, order and counts stay, and nothing near is left unreported", {
  set.seed(42)
  kinds <- c("zero_length", "overlap", "reversed", "same_time_points", "outside_tier", "tier_outside_grid")
  for (round in 1:8) {
    x <- snap_random_corpus(10L)
    tolerance <- sample(c(0.001, 0.004, 0.01), 1L)
    before_faults <- tg_check(x)
    for (to in list("words", NULL)) {
      label <- sprintf("round %d, to %s, tolerance %g", round, if (is.null(to)) "NULL" else to, tolerance)
      out <- snap_caught(x, "phones", to, tolerance)
      y <- out$value
      expect_identical(dim(y), dim(x), label = label)
      expect_identical(y[c("file", "tier", "tier_name", "label", "tier_class")],
                       x[c("file", "tier", "tier_name", "label", "tier_class")], label = label)
      expect_identical(y[x$tier_name != "phones", ], x[x$tier_name != "phones", ], label = label)
      expect_true(all(abs(y$xmin - x$xmin) < tolerance & abs(y$xmax - x$xmax) < tolerance), label = label)
      expect_null(order_fault(x, y), label = label)
      after_faults <- tg_check(y)
      for (kind in kinds) {
        expect_lte(sum(after_faults$problem == kind), sum(before_faults$problem == kind), label = paste(label, kind))
      }
      unmoved <- out$unmoved
      if (is.null(unmoved)) unmoved <- data.frame(file = character(), time = double())
      reported <- paste(unmoved$file, unmoved$time)
      if (!is.null(to)) {
        near <- tg_check(y, tolerance)
        near <- near[near$problem == "near_boundary" & near$tier == 2L & grepl("on tier 1 ", near$detail), ]
        expect_true(all(paste(near$file, near$time) %in% reported), label = label)
        # every move not made had a target within reach
        expect_true(all(abs(unmoved$target - unmoved$time) < tolerance), label = label)
      } else {
        left <- small_openings(y, "phones", tolerance)
        expect_true(all(paste(left$file, left$time) %in% reported), label = label)
        expect_lte(nrow(left), nrow(small_openings(x, "phones", tolerance)))
      }
    }
  }
})

test_that("on the shared corpus, the second tier snapped to the first leaves no near boundary unreported", {
  corpus <- praat_corpus_tables()$items
  tiers <- attr(corpus, "tiers")
  two <- unique(tiers$file[tiers$tier == 2L])
  x <- corpus[corpus$file %in% two, ]
  attr(x, "tiers") <- tiers[tiers$file %in% two, ]
  tolerance <- 0.005
  out <- snap_caught(x, 2L, 1L, tolerance)
  y <- out$value
  expect_identical(attr(y, "tiers"), attr(x, "tiers"))
  expect_true(all(abs(y$xmin - x$xmin) < tolerance & abs(y$xmax - x$xmax) < tolerance))
  expect_gt(sum(y$xmin != x$xmin), 20L)
  expect_null(order_fault(x, y))
  near <- tg_check(y, tolerance)
  near <- near[near$problem == "near_boundary" & near$tier == 2L & grepl("on tier 1 ", near$detail), ]
  reported <- paste(out$unmoved$file, out$unmoved$time)
  expect_true(all(paste(near$file, near$time) %in% reported))
  # what is left of the faults between the two tiers is only what was reported
  before <- tg_check(x, tolerance)
  before <- before[before$problem == "near_boundary" & before$tier == 2L & grepl("on tier 1 ", before$detail), ]
  expect_lt(nrow(near), nrow(before))
})

test_that("a snapped corpus writes back and reads as it was snapped", {
  set.seed(5)
  dir <- withr::local_tempdir()
  x <- snap_random_corpus(4L)
  x <- x[x$xmin <= x$xmax, ]
  x$file <- file.path(dir, x$file)
  y <- suppressWarnings(tg_snap(x, "phones", "words", 0.004))
  y <- suppressWarnings(tg_snap(y, "phones", tolerance = 0.004))
  suppressWarnings(tg_write(y, unique(y$file), fill_gaps = FALSE))
  back <- tg_read(unique(y$file))
  expect_equal(sort_faults(tg_check(back, 0.004)), sort_faults(tg_check(y, 0.004)))
  mine <- y[order(y$file, y$tier, y$xmin, y$xmax), ]
  expect_identical(back$xmin, mine$xmin)
  expect_identical(back$xmax, mine$xmax)
})
