# tg_crop(), tg_shift() and tg_scale() against Praat's "Extract part",
# "Shift times by" and "Scale times to", on random grids.

test_that("the verbs on times give Praat's bytes, for every grid of a table at once", {
  praat_bin()
  set.seed(20)
  dir <- withr::local_tempdir()
  paths <- edit_random_files(8, dir)
  x <- tg_read(paths)
  bounds <- attr(x, "tiers")[!duplicated(attr(x, "tiers")$file), c("grid_xmin", "grid_xmax")]
  w <- bounds$grid_xmax - bounds$grid_xmin
  # parts inside the grid, across an edge, and beyond both edges
  from <- bounds$grid_xmin + w * c(0.1, -0.5, 0.3, 0, 0.5, -1, 0.25, 0.7)
  to <- bounds$grid_xmin + w * c(0.6, 0.5, 1.2, 1, 0.5000001, 2, 0.2500001, 0.9)
  by <- c(0.1, -3.7, 1e-9, 1000, -0.3, 0, 2.5, 1/3)
  new_min <- c(0, -1, 0.5, 100, -0.001, 1e-4, 3, 0.2)
  new_max <- new_min + c(1, 2.5, 1e-3, 1e4, 0.1, 1.5, 7, 1/7)
  cases <- list(
    list(name = "crop, times kept", got = function() tg_crop(x, from, to),
         praat = function(i) sprintf("Extract part: %s, %s, \"yes\"", praat_number(from[i]), praat_number(to[i]))),
    list(name = "crop, times from 0", got = function() tg_crop(x, from, to, preserve_times = FALSE),
         praat = function(i) sprintf("Extract part: %s, %s, \"no\"", praat_number(from[i]), praat_number(to[i]))),
    list(name = "shift", got = function() tg_shift(x, by),
         praat = function(i) sprintf("Shift times by: %s", praat_number(by[i]))),
    list(name = "scale", got = function() tg_scale(x, new_min, new_max),
         praat = function(i) sprintf("Scale times to: %s, %s", praat_number(new_min[i]), praat_number(new_max[i])))
  )
  for (case in cases) {
    want <- praat_edit(lapply(seq_along(paths), function(i) c(praat_read_line(paths[i]), case$praat(i))), dir)
    expect_praat_bytes(case$got(), want, case$name)
  }
})

test_that("the verbs give Praat's bytes on the shared corpus", {
  praat_bin()
  corpus <- praat_corpus_dir()
  dir <- withr::local_tempdir()
  x <- suppressWarnings(tg_read(corpus, on_error = "warn"))
  files <- unique(x$file)
  # the files that Praat saves as pelmora writes them unedited (not those
  # whose texts read back otherwise)
  same <- praat_edit(lapply(files, praat_read_line), dir)
  kept <- vapply(seq_along(files), function(i) {
    mine <- file.path(dir, "plain.TextGrid")
    g <- x[x$file == files[i], ]
    suppressWarnings(tg_write(g, mine, format = "long", encoding = "UTF-8"))
    identical(readBin(mine, "raw", file.size(mine)), readBin(same[i], "raw", file.size(same[i])))
  }, TRUE)
  expect_gt(sum(kept), 10)
  files <- files[kept]
  x <- x[x$file %in% files, ]
  tiers <- attr(x, "tiers")
  grids <- tiers[!duplicated(tiers$file), ]
  grids <- grids[match(files, grids$file), ]
  from <- grids$grid_xmin + 0.3 * (grids$grid_xmax - grids$grid_xmin)
  to <- grids$grid_xmin + 0.6 * (grids$grid_xmax - grids$grid_xmin)
  cases <- list(
    list(name = "crop", got = function() tg_crop(x, from, to, preserve_times = FALSE),
         praat = function(i) sprintf("Extract part: %s, %s, \"no\"", praat_number(from[i]), praat_number(to[i]))),
    list(name = "shift", got = function() tg_shift(x, 0.125),
         praat = function(i) "Shift times by: 0.125"),
    list(name = "duplicate tier", got = function() tg_duplicate_tier(x, 1, "copy", position = 1),
         praat = function(i) "Duplicate tier: 1, 1, \"copy\""),
    list(name = "insert a tier", got = function() tg_insert_tier(x, "new", "IntervalTier", position = 2),
         praat = function(i) "Insert interval tier: 2, \"new\"")
  )
  for (case in cases) {
    want <- praat_edit(lapply(seq_along(files), function(i) c(praat_read_line(files[i]), case$praat(i))), dir)
    expect_praat_bytes(case$got(), want, paste("corpus:", case$name))
  }
})
