# Asking Praat for "Get interval at time" (praat/at.praat), for test-at.R and
# test-nest.R. Uses praat_run() of helper-praat.R.

# Praat's interval number at each (path, tier, time) of the data frame
# `queries`, in one Praat run; NA where Praat answers 0 (no interval).
praat_interval_at <- function(queries) {
  if (nrow(queries) == 0L) return(integer())
  path <- normalizePath(queries$path, mustWork = TRUE)
  # Group by file, keeping where each query goes.
  o <- order(match(path, unique(path)))
  starts <- !duplicated(path[o])
  at <- sprintf("at\t%d\t%.17g", as.integer(queries$tier[o]), queries$time[o])
  lines <- c(rbind(ifelse(starts, sprintf("file\t%s", path[o]), NA), at))
  lines <- lines[!is.na(lines)]
  list_file <- tempfile("praat-at", fileext = ".txt")
  on.exit(unlink(list_file))
  writeLines(enc2utf8(lines), list_file, useBytes = TRUE)
  answer <- as.integer(praat_run("at.praat", list_file))
  if (length(answer) != nrow(queries)) stop("Praat answered ", length(answer), " times, not ", nrow(queries))
  answer[answer == 0L] <- NA_integer_
  out <- integer(nrow(queries))
  out[o] <- answer
  out
}

# Times that put the boundary rule to the test on the interval tiers of the
# item table `items` (with the tier table `tiers` of the same files): every
# boundary and the doubles next to it, the tier's two ends, times outside it,
# the intervals' midpoints and `random` random times per tier. At most
# `per_tier` boundaries of a tier are taken (a random sample beyond that).
boundary_queries <- function(items, tiers, random = 20L, per_tier = 400L) {
  tiers <- tiers[tiers$tier_class == "IntervalTier", ]
  key <- paste(items$file, items$tier, sep = "\r")
  one <- function(k) {
    t <- tiers[k, ]
    it <- items[key == paste(t$file, t$tier, sep = "\r"), ]
    bounds <- unique(c(it$xmin, it$xmax))
    if (length(bounds) > per_tier) bounds <- sample(bounds, per_tier)
    ulp <- pmax(abs(bounds), 1e-300) * 2^-52
    width <- t$xmax - t$xmin
    times <- c(bounds, bounds - ulp, bounds + ulp, t$xmin, t$xmax, t$xmin - 1, t$xmax + 1,
               t$xmin - width / 2, utils::head((it$xmin + it$xmax) / 2, per_tier),
               stats::runif(random, t$xmin - 0.05 * width, t$xmax + 0.05 * width))
    data.frame(path = rep(t$file, length(times)), tier = rep(t$tier, length(times)), time = times,
               stringsAsFactors = FALSE)
  }
  do.call(rbind, lapply(seq_len(nrow(tiers)), one))
}

# What tg_at() should give for the (path, tier, time) of `queries` where
# Praat answered `praat`: Praat's interval when it starts at or before the
# time, else NA. (In a gap Praat answers with the interval after it, which
# does not hold the time; where intervals meet, Praat's interval always
# starts at or before the time.)
praat_held <- function(items, queries, praat) {
  row <- match(paste(normalizePath(queries$path), queries$tier, praat, sep = "\r"),
               paste(normalizePath(items$file), items$tier, items$index, sep = "\r"))
  ifelse(!is.na(praat) & items$xmin[row] <= queries$time, praat, NA_integer_)
}

# Paths of 8 random ASCII grids that Praat wrote in `format` as UTF-8, named
# `prefix`01 to 08 and made from `seed`, which stays set for the rest of the
# calling test; the files are removed when it ends.
praat_random_files <- function(seed, prefix, format) {
  withr::local_seed(seed, .local_envir = parent.frame())
  grids <- lapply(1:8, function(i) praat_random_grid("ascii"))
  names(grids) <- sprintf("%s%02d", prefix, seq_along(grids))
  dir <- withr::local_tempdir(paste0("praat-", prefix), .local_envir = parent.frame())
  files <- praat_write_grids(grids, dir)
  files$path[files$format == format & files$encoding == "utf8"]
}
