# tg_plot(): what it draws where (the grobs of a small grid, whole and in a
# window), the choice of tiers, the errors, and every file of the shared
# corpus drawn to a PNG file.

# A grid of 0 to 3: tier 1 "t" with intervals 0-1 "a", 1-2 "b", 2-3 "c";
# tier 2 "p" with points 0.5 "x" and 2.5 "y"; tier 3 "e", one empty interval.
small <- function() {
  tg_parse('File type = "ooTextFile"
    "TextGrid" 0 3 <exists> 3
    "IntervalTier" "t" 0 3 3  0 1 "a"  1 2 "b"  2 3 "c"
    "TextTier" "p" 0 3 2  0.5 "x"  2.5 "y"
    "IntervalTier" "e" 0 3 1  0 3 ""')
}

# Draws on a device that makes no file.
plot_quietly <- function(...) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  tg_plot(...)
}

native <- function(u) as.numeric(u)
band <- function(tree, k) tree$children[[sprintf("tier-%d", k)]]
content <- function(tree, k, what) band(tree, k)$children$content$children[[what]]

test_that("labels are centred in their intervals, boundaries and points are where they belong", {
  tree <- plot_quietly(small())
  expect_s3_class(tree, "gTree")
  expect_identical(names(tree$children), c("title", "tier-1", "tier-2", "tier-3", "axis"))
  expect_identical(vapply(1:3, function(k) band(tree, k)$children$name$label, ""), c("t", "p", "e"))
  # the x scale of every band is the grid's time
  expect_identical(band(tree, 1)$vp$xscale, c(0, 3))
  labels <- content(tree, 1, "labels")
  expect_identical(labels$label, c("a", "b", "c"))
  expect_identical(native(labels$x), c(0.5, 1.5, 2.5))
  expect_identical(unique(grid::unitType(labels$x)), "native")
  # the grid's ends are the band's edges, not boundaries
  expect_identical(native(content(tree, 1, "boundaries")$x0), c(1, 2))
  marks <- content(tree, 2, "labels")
  expect_identical(marks$label, c("x", "y"))
  expect_identical(native(marks$x), c(0.5, 2.5))
  # a tick at the top and one at the bottom of each point
  expect_identical(native(content(tree, 2, "points")$x0), c(0.5, 2.5, 0.5, 2.5))
  expect_null(content(tree, 2, "boundaries"))
  # an empty interval has no label and no boundary inside
  expect_s3_class(content(tree, 3, "labels"), "null")
  expect_s3_class(content(tree, 3, "boundaries"), "null")
  expect_identical(native(tree$children$axis$children$ticks$at), c(0, 0.5, 1, 1.5, 2, 2.5, 3))
})

test_that("a window shows its stretch: labels centred in what shows, items outside left out", {
  tree <- plot_quietly(small(), tiers = c("p", "t"), from = 0.6, to = 2)
  expect_identical(band(tree, 1)$children$name$label, "p")
  expect_identical(band(tree, 2)$children$name$label, "t")
  expect_identical(band(tree, 2)$vp$xscale, c(0.6, 2))
  labels <- content(tree, 2, "labels")
  # "c" starts at the window's end; "a" shows from 0.6 to 1
  expect_identical(labels$label, c("a", "b", "c"))
  expect_equal(native(labels$x), c(0.8, 1.5, 2))
  expect_identical(native(content(tree, 2, "boundaries")$x0), 1)
  expect_length(content(tree, 1, "labels")$label, 0L)
  expect_named(tree$children, c("title", "tier-1", "tier-2", "axis"))
})

test_that("a grid among many is picked by file; bad arguments are errors", {
  two <- rbind(small(), transform(small(), file = "other"))
  tree <- plot_quietly(two, file = "other", tiers = 2)
  expect_identical(tree$children$title$label, "other")
  expect_identical(content(tree, 1, "labels")$label, c("x", "y"))
  shared <- rbind(small(), transform(small()[small()$tier == 1, ], tier = 4L))
  cases <- list(
    list(two),
    list(two, file = "none"),
    list(two, file = c("<text>", "other")),
    list(small(), tiers = "words"),
    list(small(), tiers = 9),
    list(small(), tiers = list("t")),
    list(shared, tiers = "t"),
    list(small(), from = 2, to = 1),
    list(small(), from = "0"),
    list(small(), to = NA_real_),
    list(small()[0, ])
  )
  for (case in cases) {
    expect_error(do.call(plot_quietly, case), class = "pelmora_error_argument")
  }
  expect_snapshot(error = TRUE, {
    tg_plot(two)
    tg_plot(shared, tiers = "t")
    tg_plot(small(), from = 2, to = 1)
  })
})

test_that("every file of the shared corpus is drawn to a PNG file", {
  dir <- praat_corpus_dir()
  skip_if_not(capabilities("png") || capabilities("cairo"), "no PNG device")
  items <- suppressWarnings(tg_read(dir, on_error = "warn"))
  out <- tempfile("plots")
  dir.create(out)
  on.exit(unlink(out, recursive = TRUE))
  files <- unique(items$file)
  for (f in files) {
    png_file <- file.path(out, paste0(basename(f), ".png"))
    grDevices::png(png_file, width = 1200, height = 800, type = if (capabilities("cairo")) "cairo" else "Xlib")
    drawn <- tryCatch(tg_plot(items, file = f), error = identity)
    grDevices::dev.off()
    expect_s3_class(drawn, "gTree")
    expect_gt(file.size(png_file), 1000)
  }
  expect_gt(length(files), 30)
})
