# tg_merge() and tg_concat() against Praat's Merge and Concatenate.

test_that("merged grids give Praat's bytes, pairs found by file name", {
  praat_bin()
  set.seed(5)
  dir <- withr::local_tempdir()
  dir.create(file.path(dir, "a"))
  dir.create(file.path(dir, "b"))
  xs <- edit_random_files(6, file.path(dir, "a"))
  # y's grids in another order, and one that pairs with nothing
  ys <- edit_random_files(7, file.path(dir, "b"))[c(7, 3, 1, 2, 6, 5, 4)]
  x <- tg_read(xs)
  y <- tg_read(ys)
  got <- tg_merge(x, y)
  steps <- lapply(xs, function(p) {
    c(praat_read_line(p), "a = selected ()", praat_read_line(file.path(dir, "b", basename(p))), "plusObject: a", "Merge")
  })
  expect_praat_bytes(got, praat_edit(steps, dir), "merge")
  expect_identical(unique(got$file), xs)
  expect_identical(names(got), names(x))
})

test_that("concatenated grids give Praat's bytes (but 0 for Praat's -0)", {
  praat_bin()
  set.seed(9)
  dir <- withr::local_tempdir()
  for (round in 1:3) {
    # parts of one grid without gaps, whose tiers all span it (each part
    # with items, so that it has rows)
    repeat {
      whole <- edit_random_table("w", gaps = FALSE)
      t <- attr(whole, "tiers")
      if (!nrow(whole) || !all(t$xmin == t$grid_xmin[1]) || !all(t$xmax == t$grid_xmax[1])) next
      a <- t$grid_xmin[1]
      w <- t$grid_xmax[1] - a
      cuts <- sort(a + w * stats::runif(4))
      parts <- mapply(function(from, to, keep) tg_crop(whole, from, to, preserve_times = keep),
                      c(a, cuts), c(cuts, a + w), stats::runif(5) < 0.5, SIMPLIFY = FALSE)
      if (all(vapply(parts, nrow, 1L) > 0L)) break
    }
    paths <- file.path(dir, sprintf("part%d-%d.TextGrid", round, 1:5))
    for (i in seq_along(parts)) {
      p <- parts[[i]]
      attr(p, "tiers")$file <- paths[i]
      p$file <- rep(paths[i], nrow(p))
      suppressWarnings(tg_write(p, paths[i], tiers = attr(p, "tiers"), format = "long", encoding = "UTF-8"))
    }
    order <- sample.int(5L)
    x <- tg_read(paths[order])
    got <- tg_concat(x, "all.TextGrid")
    expect_identical(unique(attr(got, "tiers")$file), "all.TextGrid")
    expect_identical(nrow(got), nrow(x))
    # where the shift rounds two times of a tier into one, Praat drops the
    # later item (an interval of length zero, a point at the time of the one
    # before); pelmora keeps every item
    n <- nrow(got)
    same_tier <- c(FALSE, got$tier[-1] == got$tier[-n])
    collapsed <- same_tier & got$xmin == got$xmax & got$xmin %in% got$xmax[-n] & got$xmin == c(NA, got$xmax[-n])
    got <- got[!collapsed, ]
    step <- c(vapply(paths[order], praat_read_line, ""), "select all", "Concatenate")
    expect_praat_bytes(got, praat_edit(list(step), dir), sprintf("concatenate, round %d", round), zero = TRUE)
  }
})

test_that("merge and concatenate refuse grids that do not fit, naming them", {
  path <- system.file("extdata", "example.TextGrid", package = "pelmora")
  x <- tg_read(path)
  other <- x
  other$file <- "other.TextGrid"
  attr(other, "tiers")$file <- "other.TextGrid"
  fewer <- tg_remove_tier(other, 3)
  swapped <- tg_duplicate_tier(tg_remove_tier(other, 1), 2, "p", position = 1)
  cases <- list(
    list(call = function() tg_merge(x, other), says = "no grid of `y` pairs"),
    list(call = function() tg_merge(x, rbind(x, transform(x, file = file.path("elsewhere", basename(path))))),
         says = "both pair with the key"),
    list(call = function() tg_merge(x, x, by = function(f) 1), says = "`by`"),
    list(call = function() tg_concat(rbind(x, fewer), "c"), says = "other.TextGrid: the grid has 2 tiers"),
    list(call = function() tg_concat(rbind(x, swapped), "c"), says = "other.TextGrid: tier 1 \"p\"")
  )
  for (case in cases) {
    err <- expect_error(case$call(), class = "pelmora_error_argument")
    expect_match(conditionMessage(err), case$says, fixed = TRUE)
  }
})
