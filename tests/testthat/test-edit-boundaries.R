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
      c(praat_read(p), if (nrow(mine)) case$praat(mine))
    })
    expect_praat_bytes(got, praat_edit(steps, dir), case$name)
  }
})
