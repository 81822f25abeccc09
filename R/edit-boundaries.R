# Verbs on the boundaries of interval tiers and the points of point tiers:
# inserted and removed as Praat's "Insert boundary", "Remove boundary at
# time", "Insert point" and "Remove point" do it, many times in many grids
# in one call.

#' Insert and remove boundaries and points
#'
#' `tg_insert_boundary()` splits the interval that holds each time in two,
#' as Praat's "Insert boundary": the left part keeps the label, the right
#' part is empty (several times in one interval cut it into several parts,
#' the first keeping the label). `tg_remove_boundary()` joins the two
#' intervals that meet at each time into one, their labels joined (as
#' "Remove boundary at time"); across a gap, the joined interval spans it.
#' `tg_insert_point()` and `tg_remove_point()` add and take away the points
#' of a point tier at given times ("Insert point"; "Remove point", the point
#' found by its time). Written with [tg_write()], the results are the bytes
#' Praat saves after the same commands.
#'
#' With `file = NULL` every time is applied to every grid of `x`; otherwise
#' `file` says which grid each time belongs to (one grid for all times, or
#' one per time). The times of one call are applied together, so their
#' order does not matter.
#'
#' Where Praat refuses, these refuse with an error of class
#' `pelmora_error_argument` that names the grid, the tier and the time, and
#' `x` is not changed: a boundary where there is one already (also at the
#' ends of the tier), a time outside the intervals of the tier, no boundary
#' (or no point) at the time, a boundary at the start of the tier, a point
#' where there is one already, and a tier of the wrong class. Some are
#' refused where Praat gives an unsound grid: a boundary in a gap between
#' intervals (Praat makes an interval that ends before it starts); the
#' removal of the end of the tier (Praat removes the boundary before it);
#' a point outside its tier's bounds; the same time twice in one call.
#'
#' @inheritParams tg_crop
#' @param tier The tier, by name or by number: an interval tier for the
#'   boundary verbs, a point tier for the point verbs. A name shared by two
#'   tiers of a grid is an error (give the number).
#' @param time The times, in seconds.
#' @param label The labels of the new points: one for all, or one per time.
#' @param file `NULL` to apply every time to every grid of `x`, or the grid
#'   (a value of `x$file`) of each time.
#' @return A table like `x`, with its tier table attached and current.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' words <- function(g) g[g$tier_name == "words", c("index", "xmin", "xmax", "label")]
#' words(tg_insert_boundary(grid, "words", c(0.2, 0.3)))
#' words(tg_remove_boundary(grid, "words", grid$xmax[grid$tier_name == "words"][1]))
#' tones <- tg_insert_point(grid, "tones", 0.5, "L%")
#' tones[tones$tier_name == "tones", c("xmin", "label")]
tg_insert_boundary <- function(x, tier, time, file = NULL) {
  m <- edit_model_(x)
  tt <- edit_times_(m, time, file)
  t_row <- edit_time_tiers_(m, tier, tt, interval_tier)
  t <- tt$time
  hit <- item_at_(m$items, t_row, t)
  items <- m$items
  edit_refuse_(m, is.na(hit), t_row, t, "no interval of the tier holds the time (it is outside them, or in a gap)")
  edit_refuse_(m, t == items$xmin[hit] | t == items$xmax[hit], t_row, t, "there is a boundary there already")
  # each hit interval ends at its first new boundary; each new boundary
  # starts an empty interval up to the next one, or to the old end
  o <- order(hit, t)
  hit <- hit[o]
  t <- t[o]
  n <- length(t)
  next_same <- c(hit[-1L] == hit[-n], FALSE)
  end <- ifelse(next_same, c(t[-1L], NA), items$xmax[hit])
  first <- !duplicated(hit)
  items$xmax[hit[first]] <- t[first]
  new <- list(grid = items$grid[hit], tier = items$tier[hit], xmin = t, xmax = end,
              label = rep("", n), row = rep(0L, n))
  m$items <- bind_items_(items, new)
  edit_table_(m, x)
}

#' @rdname tg_insert_boundary
#' @export
tg_remove_boundary <- function(x, tier, time, file = NULL) {
  m <- edit_model_(x)
  tt <- edit_times_(m, time, file)
  t_row <- edit_time_tiers_(m, tier, tt, interval_tier)
  t <- tt$time
  items <- m$items
  hit <- item_at_(items, t_row, t)
  starts <- (items$xmin[hit] == t) %in% TRUE
  is_first <- c(TRUE, items$tier[-1L] != items$tier[-length(items$tier)])
  edit_refuse_(m, starts & is_first[hit] %in% TRUE, t_row, t,
               "the time is the start of the tier, not a boundary between intervals")
  edit_refuse_(m, !starts, t_row, t, "no interval of the tier starts there: there is no boundary to remove")
  # each interval that starts at a removed boundary joins the one before it
  gone <- logical(length(items$xmin))
  gone[hit] <- TRUE
  keep <- which(!gone)
  head <- cumsum(!gone)           # the kept interval each one joins
  run_head <- keep[head[hit]]
  last <- tapply_last_(hit, run_head)
  items$xmax[last$head] <- items$xmax[last$value]
  items$label <- join_runs_(items$label, gone)
  m$items <- lapply(items, `[`, keep)
  edit_table_(m, x)
}

#' @rdname tg_insert_boundary
#' @export
tg_insert_point <- function(x, tier, time, label, file = NULL) {
  m <- edit_model_(x)
  tt <- edit_times_(m, time, file)
  if (!is.character(label) || anyNA(label) || !(length(label) == 1L || length(label) == length(time))) {
    pelmora_abort_(sprintf("`label` must be a character vector of length 1 or %d (one per time), without NA.",
                          length(time)), class = "pelmora_error_argument")
  }
  label <- enc2utf8(rep_len(label, length(time)))[tt$at]
  t_row <- edit_time_tiers_(m, tier, tt, point_tier)
  t <- tt$time
  items <- m$items
  tiers <- m$tiers
  edit_refuse_(m, t < tiers$xmin[t_row] | t > tiers$xmax[t_row], t_row, t, function(k) {
    sprintf("the time is outside the tier (%s to %s s)", number_text_(tiers$xmin[t_row[k]]),
            number_text_(tiers$xmax[t_row[k]]))
  })
  there <- pair_match_(t_row, t, items$tier, items$xmin)
  edit_refuse_(m, !is.na(there), t_row, t, "there is a point there already")
  n <- length(t)
  new <- list(grid = tiers$grid[t_row], tier = t_row, xmin = t, xmax = t, label = label, row = rep(0L, n))
  m$items <- bind_items_(items, new)
  edit_table_(m, x)
}

#' @rdname tg_insert_boundary
#' @export
tg_remove_point <- function(x, tier, time, file = NULL) {
  m <- edit_model_(x)
  tt <- edit_times_(m, time, file)
  t_row <- edit_time_tiers_(m, tier, tt, point_tier)
  t <- tt$time
  there <- pair_match_(t_row, t, m$items$tier, m$items$xmin)
  edit_refuse_(m, is.na(there), t_row, t, "there is no point there")
  m$items <- lapply(m$items, `[`, -there)
  edit_table_(m, x)
}

# --- Helpers ------------------------------------------------------------------------------

# The rows of the model's tiers that the times `tt` (edit_times_()) fall in:
# tier `tier`, of class `class`, of each time's grid; a time given twice
# for one tier is refused.
edit_time_tiers_ <- function(m, tier, tt, class) {
  t_row <- edit_tier_(m, tier, tt$grid, class = class)
  edit_refuse_(m, duplicated(pair_key_(t_row, tt$time)), t_row, tt$time, "the time is given twice")
  t_row
}

# The items `items` (the model's) with `new` after them.
bind_items_ <- function(items, new) {
  out <- lapply(names(new), function(col) c(items[[col]], new[[col]]))
  names(out) <- names(new)
  out
}

# One number per (integer, double) pair, equal exactly when both are: the
# double replaced by its rank among all the doubles given at once.
pair_key_ <- function(id, value, values = sort(unique(value))) {
  as.double(id) * (length(values) + 1) + match(value, values)
}

# For each pair (`id`, `value`), the position of the same pair among
# (`ids`, `values`), or NA.
pair_match_ <- function(id, value, ids, values) {
  all <- sort(unique(c(value, values)))
  match(pair_key_(id, value, all), pair_key_(ids, values, all))
}

# For each time `t` in the tier `t_row` (rows of the model's tiers), the
# item (interval) that holds it by Praat's rule (interval_at_()), or NA.
item_at_ <- function(items, t_row, t) {
  tiers <- unique(t_row)
  rows <- which(items$tier %in% tiers)
  if (!length(rows)) return(rep(NA_integer_, length(t)))
  with_items <- unique(items$tier[rows])
  id <- match(items$tier[rows], with_items)
  rows[interval_at_(id, items$xmin[rows], items$xmax[rows], match(t_row, with_items), t)]
}

# For runs of `value` that share `head`, the last of each (values come in
# order within a head). list(head, value).
tapply_last_ <- function(value, head) {
  o <- order(head, value)
  last <- !duplicated(head[o], fromLast = TRUE)
  list(head = head[o][last], value = value[o][last])
}

# `label` with each run of `gone` items joined onto the kept item before
# it, in order.
join_runs_ <- function(label, gone) {
  if (!any(gone)) return(label)
  # the runs: each kept item that a gone one follows, with its gone items
  head <- which(!gone)[cumsum(!gone)[gone]]
  heads <- unique(head)
  pos <- c(heads, which(gone))
  group <- c(heads, head)
  o <- order(group, pos)
  label[heads] <- join_groups_(label[pos[o]], group[o])
  label
}

# One string per group of `text` (`group` nondecreasing): its texts joined
# in order. Neighbours are joined in pairs, halving each group per round,
# so a long run costs log2(length) rounds, not one per text.
join_groups_ <- function(text, group) {
  n_groups <- length(unique(group))
  while (length(text) > n_groups) {
    runs <- rle(group)$lengths
    odd <- sequence(runs) %% 2L == 1L
    at <- which(odd)
    nxt <- at + 1L
    pair <- nxt <= length(text)
    pair[pair] <- group[nxt[pair]] == group[at[pair]]
    joined <- text[at]
    joined[pair] <- paste0(joined[pair], text[nxt[pair]])
    text <- joined
    group <- group[at]
  }
  text
}
