# Grids put together: the tiers of two grids of one recording in one grid
# (Praat's "Merge"), and grids one after the other in time as one grid
# (Praat's "Concatenate"); for every pair of a corpus at once.

#' Merge grids, or concatenate them
#'
#' `tg_merge()` puts the tiers of each grid of `y` after those of the grid of
#' `x` it pairs with, as Praat's "Merge": grids are paired by `by(file)`
#' (by default the file's name without its folder, so that an aligner's
#' output pairs with the grid it was made from), each tier keeps its
#' bounds, and the grid spans both. `tg_concat()` puts the grids of `x`, in
#' order of first appearance of `x$file`, one after the other in time as one
#' grid named `file`, as Praat's "Concatenate": the first starts at 0, each
#' next one where the one before it ends, and tier k of the result holds
#' tier k of every grid (named as in the first). Written with [tg_write()],
#' the results are the bytes Praat saves after the same commands, but for
#' these differences, where Praat's result is unsound: Praat writes the
#' start of a concatenation as `-0`, pelmora as `0`; Praat closes a gap
#' between two intervals of a grid it concatenates by moving the later
#' interval's start, pelmora keeps the gap (the times are only shifted); and
#' Praat refuses tiers that do not span their grid, or interval tiers with a
#' gap at an end, which pelmora concatenates as they are (the result's tier
#' spans from the start of the first grid's tier to the end of the last's).
#'
#' Errors (class `pelmora_error_argument`), where `x` is not changed: a grid
#' of `x` that no grid of `y` pairs with, two grids of `y` that pair with the
#' same key, grids to concatenate with different numbers or classes of
#' tiers.
#'
#' @inheritParams tg_crop
#' @param y An item table from [tg_read()]: the grids whose tiers are added.
#' @param by A function of file names giving the key that pairs a grid of
#'   `x` with one of `y`; [basename()] by default.
#' @param file The name (the `file` value) of the concatenated grid.
#' @return A table like `x`, with its tier table attached and current; the
#'   grids keep the file names, formats and encodings of `x` (a
#'   concatenation those of its first grid).
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' words <- tg_remove_tier(tg_remove_tier(grid, "phones"), "tones")
#' utterance <- tg_grid(data.frame(file = path, tier_name = "utterance", xmin = 0, xmax = 1.62,
#'                                 label = "a sentence"))
#' both <- tg_merge(words, utterance)
#' attr(both, "tiers")[c("tier", "tier_name", "size")]
#'
#' twice <- tg_concat(rbind(grid, transform(grid, file = "again")), "both.TextGrid")
#' attr(twice, "tiers")[c("tier_name", "xmin", "xmax", "size")]
tg_merge <- function(x, y, by = basename) {
  mx <- edit_model_(x)
  my <- edit_model_(y, "y")
  if (!is.function(by)) {
    pelmora_abort_("`by` must be a function of file names, such as basename.", class = "pelmora_error_argument")
  }
  key_of <- function(files) {
    key <- by(files)
    if (!is.character(key) || length(key) != length(files) || anyNA(key)) {
      pelmora_abort_("`by` must give one key (a string, not NA) per file name.", class = "pelmora_error_argument")
    }
    key
  }
  kx <- key_of(mx$grids$file)
  ky <- key_of(my$grids$file)
  twice <- which(duplicated(ky))
  if (length(twice)) {
    k <- twice[[1L]]
    pelmora_abort_(sprintf("%s and %s of `y` both pair with the key %s; give `by` that tells them apart.",
                          my$grids$file[[match(ky[[k]], ky)]], my$grids$file[[k]], quote_shown_(ky[[k]])),
                  class = "pelmora_error_argument", file = my$grids$file[[k]])
  }
  gy <- match(kx, ky)
  if (anyNA(gy)) {
    k <- which(is.na(gy))[[1L]]
    more <- if (sum(is.na(gy)) > 1L) sprintf(" (nor do %d more grids of `x`)", sum(is.na(gy)) - 1L) else ""
    pelmora_abort_(sprintf("%s: no grid of `y` pairs with it (key %s)%s.", mx$grids$file[[k]], quote_shown_(kx[[k]]),
                          more), class = "pelmora_error_argument", file = mx$grids$file[[k]])
  }
  # the tiers of each x grid's partner, copied for each x grid
  ty <- my$tiers
  t_count <- tabulate(ty$grid, length(my$grids$file))
  t_start <- cumsum(t_count) - t_count + 1L
  t_rows <- sequence(t_count[gy], t_start[gy])
  t_grid <- rep(seq_along(gy), t_count[gy])
  n_x <- tabulate(mx$tiers$grid, length(mx$grids$file))
  new <- lapply(ty, `[`, t_rows)
  new$grid <- t_grid
  new$tier <- n_x[t_grid] + new$tier
  # the items of those tiers, each to its copy
  iy <- my$items
  i_count <- tabulate(iy$tier, length(ty$grid))
  i_start <- cumsum(i_count) - i_count + 1L
  i_rows <- sequence(i_count[t_rows], i_start[t_rows])
  items <- lapply(iy[c("xmin", "xmax", "label")], `[`, i_rows)
  new_row <- length(mx$tiers$grid) + seq_along(t_rows)
  items$tier <- rep(new_row, i_count[t_rows])
  items$grid <- rep(t_grid, i_count[t_rows])
  items$row <- rep(0L, length(i_rows))
  m <- mx
  cols <- names(m$tiers)
  m$tiers <- lapply(cols, function(col) c(mx$tiers[[col]], new[[col]]))
  names(m$tiers) <- cols
  m$items <- bind_items_(mx$items, items[c("grid", "tier", "xmin", "xmax", "label", "row")])
  m$grids$xmin <- pmin(mx$grids$xmin, my$grids$xmin[gy])
  m$grids$xmax <- pmax(mx$grids$xmax, my$grids$xmax[gy])
  edit_table_(m, x)
}

#' @rdname tg_merge
#' @export
tg_concat <- function(x, file) {
  m <- edit_model_(x)
  file <- check_name_(file, "file")
  grids <- m$grids
  tiers <- m$tiers
  n <- length(grids$file)
  if (n == 0L) return(edit_table_(m, x))
  count <- tabulate(tiers$grid, n)
  bad <- which(count != count[[1L]])
  if (length(bad)) {
    g <- bad[[1L]]
    abort_place_(grids$file[[g]],
                 sprintf("the grid has %d tiers, the first grid (%s) %d; grids to concatenate need the same tiers",
                         count[[g]], grids$file[[1L]], count[[1L]]))
  }
  first <- tiers$grid == 1L
  class_at <- tiers$tier_class[first][tiers$tier]
  bad <- which(tiers$tier_class != class_at)
  if (length(bad)) {
    t <- bad[[1L]]
    abort_place_(edit_place_(m, t), sprintf("the tier is %s where the first grid's tier %d is %s",
                                            quote_shown_(tiers$tier_class[[t]]), tiers$tier[[t]],
                                            quote_shown_(class_at[[t]])))
  }
  # each grid starts where the one before ends, in the times of the first
  # grid; then all start at 0. The sums round as Praat's do: each grid's
  # shift follows from the one before (one addition per grid, in order),
  # and every time is shifted twice.
  start <- grids$xmin[[1L]]
  ends <- Reduce(function(end, g) grids$xmax[[g]] + (end - grids$xmin[[g]]), seq_len(n), start, accumulate = TRUE)
  shift <- ends[-(n + 1L)] - grids$xmin
  move <- function(v, g) (v + shift[g]) + (-start)
  items <- m$items
  items$xmin <- move(items$xmin, items$grid)
  items$xmax <- move(items$xmax, items$grid)
  items$tier <- tiers$tier[items$tier]
  items$grid <- rep(1L, length(items$xmin))
  last <- tiers$grid == n
  m$tiers <- list(grid = rep(1L, count[[1L]]), tier = tiers$tier[first], tier_name = tiers$tier_name[first],
                  tier_class = tiers$tier_class[first], xmin = move(tiers$xmin[first], 1L),
                  xmax = move(tiers$xmax[last], n), size = rep(0L, count[[1L]]))
  m$items <- items
  m$grids <- lapply(grids, `[`, 1L)
  m$grids$file <- file
  m$grids$xmin <- 0
  m$grids$xmax <- ends[[n + 1L]] + (-start)
  edit_table_(m, x)
}
