# Shared by test-check.R and test-snap.R: random grids with timing faults,
# and a slow reference check, one tier and one pair of times at a time, to
# hold tg_check() to.

# A random grid of `file` as an item table with its tier table attached:
# interval tiers built boundary to boundary and then spoiled here and
# there (gaps, overlaps, zero-length and reversed intervals), point tiers
# with some points at one time, tiers that do not span the grid or run
# past it, names that repeat, and times on a coarse grid so that tiers
# share some and miss others narrowly. Rows shuffled when `shuffle`.
check_random_grid <- function(file, shuffle = FALSE) {
  ntiers <- sample.int(4L, 1L)
  glo <- 0
  ghi <- 10
  pool <- round(stats::runif(12L, glo, ghi), 1L)
  tiers <- lapply(seq_len(ntiers), function(k) {
    class <- if (stats::runif(1) < 0.7) "IntervalTier" else "TextTier"
    lo <- sample(c(glo, glo, glo, 0.5, -0.5), 1L)
    hi <- sample(c(ghi, ghi, ghi, 9.5, 10.5), 1L)
    n <- sample(c(0L, 1L, 3L, 8L, 20L), 1L, prob = c(0.1, 0.1, 0.3, 0.3, 0.2))
    own <- round(stats::runif(n, lo, hi), sample(1:3, 1L))
    times <- ifelse(stats::runif(n) < 0.6, sample(pool, n, TRUE), own) + sample(c(0, 0, 0, 0.001, -0.002), n, TRUE)
    times <- unique(sort(times[times > lo & times < hi]))
    if (class == "IntervalTier") {
      if (n == 0L) {
        a <- b <- numeric()
      } else {
        a <- c(lo, times)
        b <- c(times, hi)
        m <- length(a)
        spoil <- stats::runif(m)
        b[spoil < 0.05] <- b[spoil < 0.05] + 0.003           # overlaps
        b[spoil > 0.95] <- b[spoil > 0.95] - 0.004           # gaps
        zero <- spoil > 0.5 & spoil < 0.53
        b[zero] <- a[zero]
        rev <- spoil > 0.6 & spoil < 0.62
        b[rev] <- a[rev] - 0.01
        if (stats::runif(1) < 0.1) b[m] <- b[m] + 0.2      # past the tier's end
        drop <- stats::runif(m) < 0.05
        a <- a[!drop]
        b <- b[!drop]
      }
    } else {
      a <- b <- c(times, if (n && stats::runif(1) < 0.3) times[1L])
    }
    list(class = class, name = sample(c("words", "phones", "x", "y"), 1L), lo = lo, hi = hi, a = a, b = b)
  })
  items <- do.call(rbind, lapply(seq_along(tiers), function(k) {
    t <- tiers[[k]]
    n <- length(t$a)
    o <- order(t$a)
    data.frame(file = rep(file, n), tier = rep(k, n), tier_name = rep(t$name, n), tier_class = rep(t$class, n),
               index = seq_len(n), xmin = t$a[o], xmax = t$b[o], label = rep("", n), stringsAsFactors = FALSE)
  }))
  table <- data.frame(file = file, tier = seq_along(tiers), tier_name = vapply(tiers, `[[`, "", "name"),
                      tier_class = vapply(tiers, `[[`, "", "class"), xmin = vapply(tiers, `[[`, 0, "lo"),
                      xmax = vapply(tiers, `[[`, 0, "hi"), grid_xmin = glo, grid_xmax = ghi,
                      stringsAsFactors = FALSE)
  if (shuffle && nrow(items) > 1L) items <- items[sample.int(nrow(items)), ]
  rownames(items) <- NULL
  attr(items, "tiers") <- table
  items
}

# Several random grids as one table, their tier tables joined.
check_random_corpus <- function(n, shuffle = FALSE) {
  grids <- lapply(sprintf("g%02d", seq_len(n)), check_random_grid, shuffle = shuffle)
  x <- do.call(rbind, grids)
  attr(x, "tiers") <- do.call(rbind, lapply(grids, attr, "tiers"))
  x
}

# What tg_check() should find in `x` (with its tier table attached), worked
# out one grid, one tier and one pair of times at a time: the columns file,
# tier, index, time and problem, sorted.
reference_check <- function(x, tolerance = 0) {
  table <- attr(x, "tiers")
  rows <- list()
  add <- function(file, tier, index, time, problem) {
    rows[[length(rows) + 1L]] <<- data.frame(file = file, tier = as.integer(tier), index = as.integer(index),
                                             time = as.double(time), problem = problem, stringsAsFactors = FALSE)
  }
  # a grid without rows in `x` is not one of its grids, as for tg_write()
  for (f in intersect(unique(table$file), x$file)) {
    tt <- table[table$file == f, ]
    times <- list()
    items <- list()
    for (k in seq_len(nrow(tt))) {
      s <- x[x$file == f & x$tier == tt$tier[k], ]
      s <- s[order(s$xmin), ]
      a <- s$xmin
      b <- s$xmax
      lo <- tt$xmin[k]
      hi <- tt$xmax[k]
      point <- tt$tier_class[k] == "TextTier"
      n <- length(a)
      for (i in seq_len(n)) {
        if (a[i] > b[i]) add(f, k, i, a[i], "reversed")
        if (!point && a[i] == b[i]) add(f, k, i, a[i], "zero_length")
        if (point && a[i] < b[i]) add(f, k, i, a[i], "point_duration")
        if (a[i] < lo || b[i] > hi) add(f, k, i, if (a[i] < lo) a[i] else b[i], "outside_tier")
        if (point && i > 1L && a[i] == a[i - 1L]) add(f, k, i, a[i], "same_time_points")
        if (!point && i > 1L) {
          before <- max(b[seq_len(i - 1L)])
          if (a[i] < before) add(f, k, i, a[i], "overlap")
          if (a[i] > before) add(f, k, i, before, "gap")
        }
      }
      if (!point && n == 0L) add(f, k, NA, lo, "gap")
      if (!point && n > 0L && a[1L] > lo) add(f, k, 1L, lo, "gap")
      if (!point && n > 0L && max(b) < hi) add(f, k, n, max(b), "gap")
      if (lo < tt$grid_xmin[k] || hi > tt$grid_xmax[k]) {
        add(f, k, NA, if (lo < tt$grid_xmin[k]) lo else hi, "tier_outside_grid")
      }
      if (tt$tier_name[k] %in% tt$tier_name[seq_len(k - 1L)]) add(f, k, NA, NA, "duplicate_tier_name")
      times[[k]] <- unique(c(a, if (!point) b))
      items[[k]] <- list(a = a, b = b, point = point)
    }
    if (tolerance > 0) {
      for (s in seq_len(nrow(tt))) for (u in seq_len(nrow(tt))) {
        if (s >= u) next
        for (p in times[[s]]) for (q in times[[u]]) {
          if (p != q && abs(p - q) < tolerance && !(p %in% times[[u]]) && !(q %in% times[[s]])) {
            it <- items[[u]]
            index <- if (any(it$a == q)) which(it$a == q)[1L] else which(it$b == q)[1L]
            add(f, u, index, q, "near_boundary")
          }
        }
      }
    }
  }
  out <- if (length(rows)) do.call(rbind, rows) else
    data.frame(file = character(), tier = integer(), index = integer(), time = double(), problem = character())
  sort_faults(out)
}

sort_faults <- function(f) {
  f <- as.data.frame(f)[c("file", "tier", "index", "time", "problem")]
  f <- f[order(f$file, f$tier, f$index, f$problem, f$time, na.last = TRUE), ]
  rownames(f) <- NULL
  f
}
