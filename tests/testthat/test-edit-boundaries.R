# tg_insert_boundary(), tg_remove_boundary(), tg_insert_point() and
# tg_remove_point() against Praat's commands, on random grids with gaps,
# and what they refuse.

# For each grid of `x`, a tier of class `class` (its number, NA where the
# grid has none) and `n` times for the verb `kind`: inside intervals, at
# boundaries, inside a point tier's bounds, or at its points.
edit_pick_times <- function(x, class, kind, n = 3L) {
  tiers <- attr(x, "tiers")
  files <- unique(tiers$file)
  out <- lapply(files, function(f) {
    t <- tiers[tiers$file == f & tiers$tier_class == class, ]
    if (!nrow(t)) return(NULL)
    k <- t$tier[sample.int(nrow(t), 1L)]
    items <- x[x$file == f & x$tier == k, ]
    times <- switch(kind,
      inside = {
        i <- sample.int(nrow(items), min(n, nrow(items)), replace = TRUE)
        v <- items$xmin[i] + (items$xmax[i] - items$xmin[i]) * stats::runif(length(i), 0.1, 0.9)
        v[v > items$xmin[i] & v < items$xmax[i]]
      },
      boundary = items$xmin[-1L][sample.int(max(0L, nrow(items) - 1L), min(n, max(0L, nrow(items) - 1L)))],
      free = {
        v <- t$xmin[t$tier == k] + (t$xmax[t$tier == k] - t$xmin[t$tier == k]) * stats::runif(n)
        v[!v %in% items$xmin]
      },
      point = items$xmin[sample.int(nrow(items), min(n, nrow(items)))]
    )
    times <- unique(times)
    if (!length(times)) return(NULL)
    data.frame(file = f, tier = k, time = times, stringsAsFactors = FALSE)
  })
  do.call(rbind, out)
}

test_that("boundaries and points inserted and removed give Praat's bytes", {
  praat_bin()
  set.seed(16)
  dir <- withr::local_tempdir()
  paths <- edit_random_files(10, dir)
  x <- tg_read(paths)
  cases <- list(
    list(name = "insert boundary", class = "IntervalTier", kind = "inside", verb = function(x, k, p) {
      tg_insert_boundary(x, k, p$time, file = p$file)
    }, praat = function(p) sprintf("Insert boundary: %d, %s", p$tier, praat_number(p$time))),
    list(name = "remove boundary", class = "IntervalTier", kind = "boundary", verb = function(x, k, p) {
      tg_remove_boundary(x, k, p$time, file = p$file)
    }, praat = function(p) sprintf("Remove boundary at time: %d, %s", p$tier, praat_number(p$time))),
    list(name = "insert point", class = "TextTier", kind = "free", verb = function(x, k, p) {
      tg_insert_point(x, k, p$time, p$label, file = p$file)
    }, praat = function(p) {
      unlist(Map(function(k, t, l) praat_with_text(l, sprintf("Insert point: %d, %s, %%s", k, praat_number(t))),
                 p$tier, p$time, p$label), use.names = FALSE)
    }),
    list(name = "remove point", class = "TextTier", kind = "point", verb = function(x, k, p) {
      tg_remove_point(x, k, p$time, file = p$file)
    }, praat = function(p) sprintf("i = Get nearest index from time: %d, %s\nRemove point: %d, i", p$tier,
                                   praat_number(p$time), p$tier))
  )
  for (case in cases) {
    picked <- edit_pick_times(x, case$class, case$kind)
    expect_true(NROW(picked) > 0L)
    picked$label <- vapply(seq_len(nrow(picked)), function(i) edit_label(), "")
    got <- x
    for (k in unique(picked$tier)) got <- case$verb(got, k, picked[picked$tier == k, ])
    # Praat applies the times in shuffled order: the verbs' results do not
    # depend on it
    picked <- picked[sample.int(nrow(picked)), ]
    steps <- lapply(paths, function(p) {
      mine <- picked[picked$file == p, ]
      c(praat_read_line(p), if (nrow(mine)) case$praat(mine))
    })
    expect_praat_bytes(got, praat_edit(steps, dir), case$name)
  }
})

test_that("the verbs refuse what Praat refuses (and some unsound edits it makes), naming grid, tier and time", {
  praat_bin()
  dir <- withr::local_tempdir()
  path <- file.path(dir, "gaps.TextGrid")
  writeLines(c('File type = "ooTextFile"', 'Object class = "TextGrid"', "", "0", "3", "<exists>", "2",
               '"IntervalTier"', '"w"', "0", "3", "3", "0.2", "0.5", '"a"', "0.8", "1.2", '"b"', "1.2", "2.5", '"c"',
               '"TextTier"', '"p"', "0", "3", "2", "0.7", '"x"', "1.5", '"y"'), path)
  x <- tg_read(path)
  place <- function(tier, time) sprintf("%s: tier %s: time %s s: ", path, tier, time)
  w <- "1 \"w\""
  p <- "2 \"p\""
  # praat: the command Praat refuses too; NULL where Praat does the unsound
  # edit instead (a difference from Praat)
  cases <- list(
    list(call = function() tg_insert_boundary(x, 1, 0.2), says = paste0(place(w, 0.2), "there is a boundary there"),
         praat = "Insert boundary: 1, 0.2"),
    list(call = function() tg_insert_boundary(x, 1, 2.5), says = "there is a boundary there", praat = "Insert boundary: 1, 2.5"),
    list(call = function() tg_insert_boundary(x, 1, 0.1), says = paste0(place(w, 0.1), "no interval"),
         praat = "Insert boundary: 1, 0.1"),
    list(call = function() tg_insert_boundary(x, 1, 3.5), says = "no interval", praat = "Insert boundary: 1, 3.5"),
    list(call = function() tg_insert_boundary(x, 2, 0.5), says = "must name an interval tier", praat = "Insert boundary: 2, 0.5"),
    list(call = function() tg_insert_boundary(x, 1, c(1, 2, 1)), says = paste0(place(w, 1), "the time is given twice"),
         praat = c("Insert boundary: 1, 1", "Insert boundary: 1, 1")),
    list(call = function() tg_insert_boundary(x, 1, 0.6), says = "in a gap", praat = NULL),
    list(call = function() tg_remove_boundary(x, 1, 0.5), says = paste0(place(w, 0.5), "no interval of the tier starts there"),
         praat = "Remove boundary at time: 1, 0.5"),
    list(call = function() tg_remove_boundary(x, 1, 0.2), says = "the start of the tier", praat = "Remove boundary at time: 1, 0.2"),
    list(call = function() tg_remove_boundary(x, 2, 0.7), says = "must name an interval tier",
         praat = "Remove boundary at time: 2, 0.7"),
    list(call = function() tg_remove_boundary(x, 1, 2.5), says = "no interval of the tier starts there", praat = NULL),
    list(call = function() tg_insert_point(x, 2, 0.7, "z"), says = paste0(place(p, 0.7), "there is a point there"),
         praat = "Insert point: 2, 0.7, \"z\""),
    list(call = function() tg_insert_point(x, 1, 1, "z"), says = "must name a point tier", praat = "Insert point: 1, 1, \"z\""),
    list(call = function() tg_insert_point(x, 2, 3.5, "z"), says = "outside the tier (0 to 3 s)", praat = NULL),
    list(call = function() tg_remove_point(x, 2, 0.8), says = paste0(place(p, 0.8), "there is no point there"), praat = NULL),
    list(call = function() tg_crop(x, 3, 4), says = "does not overlap the grid", praat = "Extract part: 3, 4, \"yes\""),
    list(call = function() tg_crop(x, 1, 1), says = "`from` must be less than `to`", praat = NULL),
    list(call = function() tg_scale(x, 2, 1), says = "`xmin` must be less than `xmax`", praat = "Scale times to: 2, 1"),
    list(call = function() tg_insert_boundary(x, 1, 1, file = "other"), says = "`file` names a grid", praat = NULL)
  )
  for (case in cases) {
    err <- expect_error(case$call(), class = "pelmora_error_argument")
    expect_match(conditionMessage(err), case$says, fixed = TRUE)
    if (!is.null(case$praat)) {
      expect_true(praat_refuses(c(praat_read_line(path), case$praat), dir), label = paste("Praat refuses", case$praat[1]))
    }
  }
  # the unsound edits Praat makes where pelmora refuses
  for (line in c("Insert boundary: 1, 0.6", "Remove boundary at time: 1, 2.5", "Insert point: 2, 3.5, \"z\"",
                 "Extract part: 1, 1, \"yes\"")) {
    expect_false(praat_refuses(c(praat_read_line(path), line), dir), label = paste("Praat refuses", line))
  }
})

test_that("removing many neighbouring boundaries joins every label of the run in order", {
  n <- 37L
  x <- tg_grid(data.frame(tier_name = "t", xmin = seq(0, n - 1), xmax = seq_len(n), label = as.character(seq_len(n))))
  got <- tg_remove_boundary(x, "t", c(2:9, 20:30, 35))
  expect_identical(got$label, c("1", paste(2:10, collapse = ""), as.character(11:19), paste(20:31, collapse = ""),
                                as.character(32:34), paste(35:36, collapse = ""), "37"))
  expect_identical(got$xmax[got$label == paste(20:31, collapse = "")], 31)
  all <- tg_remove_boundary(x, "t", seq_len(n - 1L))
  expect_identical(all$label, paste(seq_len(n), collapse = ""))
  expect_identical(c(all$xmin, all$xmax, all$index), c(0, n, 1))
})
