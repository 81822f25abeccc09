# tg_rename_tier(), tg_remove_tier(), tg_duplicate_tier(), tg_insert_tier()
# and tg_fill_gaps(): Praat's commands on random grids, and what they refuse.

test_that("tiers renamed, removed, duplicated and inserted give Praat's bytes", {
  praat_bin()
  set.seed(7)
  dir <- withr::local_tempdir()
  paths <- edit_random_files(10, dir)
  x <- tg_read(paths)
  tiers <- attr(x, "tiers")
  count <- as.vector(table(factor(tiers$file, levels = paths)))
  plan <- data.frame(file = paths, tier = vapply(count, function(n) sample.int(n, 1L), 1L),
                     position = vapply(count, function(n) sample.int(n + 2L, 1L), 1L),
                     name = vapply(paths, function(p) edit_name(), ""), stringsAsFactors = FALSE)
  # a verb applied to each group of grids that share its numbers
  by_group <- function(x, rows, verb) {
    groups <- unique(plan[rows, c("tier", "position")])
    for (g in seq_len(nrow(groups))) {
      p <- plan[rows, ][plan$tier[rows] == groups$tier[g] & plan$position[rows] == groups$position[g], ]
      x <- verb(x, p$tier[1], p$position[1], p$name[1], p$file)
    }
    x
  }
  plan$name <- plan$name[1]  # one name per call
  # grids that keep items once their tier is removed (a grid without items
  # has no rows, and a verb applied after sees it no more)
  left <- vapply(seq_along(paths), function(i) {
    t <- tiers[tiers$file == paths[i], ]
    count[i] > 1L && sum(t$size[t$tier != plan$tier[i]]) > 0L
  }, TRUE)
  cases <- list(
    list(name = "rename", rows = seq_along(paths),
         verb = function(x, k, pos, name, f) tg_rename_tier(x, k, name, file = f),
         praat = function(p) praat_with_text(p$name, sprintf("Set tier name: %d, %%s", p$tier))),
    list(name = "remove", rows = which(left),
         verb = function(x, k, pos, name, f) tg_remove_tier(x, k, file = f),
         praat = function(p) sprintf("Remove tier: %d", p$tier)),
    list(name = "duplicate", rows = seq_along(paths),
         verb = function(x, k, pos, name, f) tg_duplicate_tier(x, k, name, pos, file = f),
         praat = function(p) praat_with_text(p$name, sprintf("Duplicate tier: %d, %d, %%s", p$tier, p$position))),
    list(name = "insert interval tier", rows = seq_along(paths),
         verb = function(x, k, pos, name, f) tg_insert_tier(x, name, "IntervalTier", pos, file = f),
         praat = function(p) praat_with_text(p$name, sprintf("Insert interval tier: %d, %%s", p$position))),
    list(name = "insert point tier", rows = seq_along(paths),
         verb = function(x, k, pos, name, f) tg_insert_tier(x, name, "TextTier", pos, file = f),
         praat = function(p) praat_with_text(p$name, sprintf("Insert point tier: %d, %%s", p$position)))
  )
  for (case in cases) {
    got <- by_group(x, case$rows, case$verb)
    steps <- lapply(seq_along(paths), function(i) {
      c(praat_read_line(paths[i]), if (i %in% case$rows) case$praat(plan[i, ]))
    })
    expect_praat_bytes(got, praat_edit(steps, dir), case$name)
  }
})

test_that("a copy or a new tier goes right after its tier, or last, without a position", {
  x <- tg_read(system.file("extdata", "example.TextGrid", package = "pelmora"))
  names <- attr(x, "tiers")$tier_name
  got <- attr(tg_duplicate_tier(x, 1, "copy"), "tiers")
  expect_identical(got$tier_name, c(names[1], "copy", names[-1]))
  expect_identical(got$size[1:2], got$size[c(1, 1)])
  got <- attr(tg_insert_tier(x, "new", "TextTier"), "tiers")
  expect_identical(got$tier_name, c(names, "new"))
  expect_identical(got$size, c(attr(x, "tiers")$size, 0L))
})

test_that("tg_fill_gaps() gives the grid whose intervals were left out, their labels empty", {
  set.seed(3)
  for (i in 1:6) {
    full <- edit_random_table("g", gaps = FALSE)
    interval <- full$tier_class == "IntervalTier"
    out <- interval & stats::runif(nrow(full)) < 0.3
    out <- out & !c(FALSE, out[-length(out)])  # one interval per gap
    gappy <- full[!out, ]
    attr(gappy, "tiers") <- attr(full, "tiers")
    want <- full
    want$label[out] <- ""
    got <- tg_fill_gaps(gappy)
    expect_identical(got[c("tier", "index", "xmin", "xmax", "label")], want[c("tier", "index", "xmin", "xmax", "label")],
                     ignore_attr = TRUE)
    expect_identical(attr(got, "tiers")$size, as.vector(table(factor(want$tier, levels = attr(full, "tiers")$tier))))
  }
})

test_that("the tier verbs refuse what Praat refuses, naming grid and tier, and change nothing", {
  x <- tg_read(system.file("extdata", "example.TextGrid", package = "pelmora"))
  one <- tg_remove_tier(tg_remove_tier(x, 3), 2)
  two_names <- tg_rename_tier(x, 2, attr(x, "tiers")$tier_name[1])
  cases <- list(
    list(call = function() tg_remove_tier(one, 1), says = "only one"),
    list(call = function() tg_rename_tier(x, 9, "a"), says = "no tier 9"),
    list(call = function() tg_rename_tier(x, "nope", "a"), says = "no tier named \"nope\""),
    list(call = function() tg_remove_tier(two_names, attr(x, "tiers")$tier_name[1]), says = "give `tier` as a number"),
    list(call = function() tg_duplicate_tier(x, 1, "a", position = 0), says = "`position`"),
    list(call = function() tg_insert_tier(x, "a", class = "PointTier"), says = "`class`"),
    list(call = function() tg_rename_tier(x, 1, NA_character_), says = "`name`")
  )
  for (case in cases) {
    err <- expect_error(case$call(), class = "pelmora_error_argument")
    expect_match(conditionMessage(err), case$says, fixed = TRUE)
  }
})
