# The chronological text format: after its header line, the grid's bounds,
# the number of tiers and each tier's class, name and bounds; then the items
# of all tiers in time order, each as its tier number, its times (two for an
# interval, one for a point) and its text. Read for many files at once:
# the tiers' places follow from their number, and each item ends at its
# text, the only string among its values.

# Reads the value streams `val` (each file's values in one run, from the
# grid's xmin on) of the files `ids` as chronological TextGrids. Returns
# the readers' shape.
read_chronological_ <- function(val, ids) {
  if (length(ids) == 0L) return(new_grids_())
  run <- value_runs_(val$file, ids)
  head <- read_chronological_header_(val, run)
  tiers <- read_chronological_tiers_(val, run, head)
  items <- read_chronological_items_(val, run, head, tiers)
  found <- first_run_faults_(run, list(head$faults, tiers$faults, items$faults))
  good <- found$good
  grids <- chronological_columns_(run, good, head, tiers, items)
  grids$faults <- found$faults
  grids$notes <- chronological_notes_(val, run, good, head, tiers, items)
  grids
}

# The grid's bounds and the number of tiers. Returns list(xmin, xmax,
# n_tiers, faults).
read_chronological_header_ <- function(val, run) {
  r <- seq_along(run$file)
  s <- run$start
  num <- val$num
  lo <- check_kind_(val, r, s + 1L, run$last[r], kind_number, "(the grid's xmin)")
  hi <- check_kind_(val, r, s + 2L, run$last[r], kind_number, "(the grid's xmax)")
  count <- check_kind_(val, r, s + 3L, run$last[r], kind_number, "(the number of tiers)")
  n <- ifelse(count$ok, num[s + 3L], NA)
  # Each tier takes four values: no room is made for more than are there.
  n_tiers <- pmin(pmax(ifelse(is_count_(n), n, 0), 0), (run$last - s - 3L) %/% 4L + 1L)
  faults <- bind_faults_(list(
    lo$faults, hi$faults, count$faults,
    check_value_(ifelse(lo$ok & hi$ok, num[s + 1L] <= num[s + 2L], NA), r, s + 2L, not_less_("a grid xmax", num[s + 1L])),
    count_faults_(n, r, s + 3L, "tiers")
  ))
  list(xmin = num[s + 1L], xmax = num[s + 2L], n_tiers = as.integer(n_tiers), faults = faults)
}

# Each tier's class, name and bounds. Returns list(r, tier, class, name,
# xmin, xmax, faults), one row per tier.
read_chronological_tiers_ <- function(val, run, head) {
  r <- rep.int(seq_along(run$file), head$n_tiers)
  t <- sequence(head$n_tiers)
  h <- run$start[r] + 3L + 4L * (t - 1L)
  text <- val$text
  cls <- check_kind_(val, r, h + 1L, run$last[r], kind_string, "(the tier's class)", tier = t)
  name <- check_kind_(val, r, h + 2L, run$last[r], kind_string, "(the tier's name)", tier = t)
  tiers <- list(r = r, tier = t, class = ifelse(cls$ok, text[h + 1L], NA_character_),
                name = ifelse(name$ok, text[h + 2L], NA_character_), xmin = val$num[h + 3L], xmax = val$num[h + 4L])
  where <- list(tier = t, tier_name = tiers$name)
  lo <- do.call(check_kind_, c(list(val, r, h + 3L, run$last[r], kind_number, "(the tier's xmin)"), where))
  hi <- do.call(check_kind_, c(list(val, r, h + 4L, run$last[r], kind_number, "(the tier's xmax)"), where))
  tiers$faults <- bind_faults_(list(
    cls$faults, name$faults, lo$faults, hi$faults,
    check_value_(ifelse(cls$ok, tiers$class %in% tier_classes, NA), r, h + 1L,
                 "the class \"IntervalTier\" or \"TextTier\"", tier = t),
    do.call(check_value_, c(list(ifelse(lo$ok & hi$ok, tiers$xmin <= tiers$xmax, NA), r, h + 4L,
                                 not_less_("a tier xmax", tiers$xmin)), where))
  ))
  tiers
}

# The items: every value after the tier lines, cut after each string.
# Each item's first value names its tier, which says how many values come
# next. Returns list(r, start, tier (row of `tiers`), index (within the
# tier, in file order), xmin, xmax, label, faults) for the items in file
# order.
read_chronological_items_ <- function(val, run, head, tiers) {
  from <- run$start + 3L + 4L * head$n_tiers # the position before the first item
  span <- pmax(run$last - from, 0L)
  pos <- sequence(span, from = from + 1L)
  owner <- rep.int(seq_along(run$file), span)
  ends <- which(val$kind[pos] == kind_string)
  # a last item without its text runs on past the end of its file
  closed <- owner[ends][pos[ends] == run$last[owner[ends]]]
  unfinished <- which(span > 0L & !(seq_along(run$file) %in% closed))
  r <- c(owner[ends], unfinished)
  end <- c(pos[ends], run$last[unfinished] + 1L)
  o <- order(r, end)
  r <- r[o]
  end <- end[o]
  start <- c(NA, end[-length(end)]) + 1L
  first <- !duplicated(r)
  start[first] <- from[r[first]] + 1L
  last <- run$last[r]
  # the tier: a whole number from 1 to the number of tiers, not written as
  # a fraction or a percentage (Praat reads the digits it begins with:
  # `1.0` and `1abc` are 1, but `100%` is 100)
  number <- check_kind_(val, r, start, last, kind_number, "(the item's tier)", item_kind = "item",
                        item = sequence(rle(r)$lengths))
  t <- ifelse(number$ok, val$num[start], NA)
  plain <- is.na(val$text[start]) | val$status[start] == status_lenient
  known <- number$ok & plain & t == round(t) & t >= 1 & t <= head$n_tiers[r]
  row <- rep(NA_integer_, length(r))
  row[known] <- c(0L, cumsum(head$n_tiers))[r[known]] + as.integer(t[known])
  faults <- list(number$faults, check_value_(ifelse(number$ok, known, NA), r, start,
                                             sprintf("a tier number from 1 to %d", head$n_tiers[r]),
                                             item_kind = "item", item = sequence(rle(r)$lengths)))
  interval <- tiers$class[row] %in% interval_tier
  k <- which(known)
  where <- list(tier = tiers$tier[row], tier_name = tiers$name[row], item_kind = ifelse(interval, "interval", "point"),
                item = rank_in_groups_(row))
  field <- function(sel, offset, want, what) {
    w <- lapply(where, `[`, sel)
    do.call(check_kind_, c(list(val, r[sel], start[sel] + offset, last[sel], want, what), w))
  }
  f1 <- field(k, 1L, kind_number, ifelse(interval[k], "(the interval's xmin)", "(the point's time)"))
  f2 <- field(k, 2L, ifelse(interval[k], kind_number, kind_string),
              ifelse(interval[k], "(the interval's xmax)", "(the point's mark)"))
  three <- k[interval[k]]
  f3 <- field(three, 3L, kind_string, "(the interval's text)")
  xmin <- val$num[start + 1L]
  xmax <- ifelse(interval, val$num[start + 2L], xmin)
  times_ok <- rep(FALSE, length(r))
  times_ok[k] <- f1$ok & f2$ok
  reversed <- do.call(check_value_, c(list(ifelse(interval & times_ok, xmin <= xmax, NA), r, start + 2L,
                                           not_less_("an xmax", xmin)), where))
  list(r = r, start = start, tier = row, index = where$item, xmin = xmin, xmax = xmax,
       label = val$text[start + ifelse(interval, 3L, 2L)],
       faults = bind_faults_(c(faults, list(f1$faults, f2$faults, f3$faults, reversed))))
}

# The rank of each element among the elements of its group `g`, in their
# order (NA for an NA group).
rank_in_groups_ <- function(g) {
  o <- order(g, method = "radix", na.last = NA)
  out <- rep(NA_integer_, length(g))
  out[o] <- sequence(rle(g[o])$lengths)
  out
}

# The item and tier columns of the runs `good`: items sorted by tier and
# time (a stable sort: Praat's order of items at the same time is the
# file's), numbered within their tiers.
chronological_columns_ <- function(run, good, head, tiers, items) {
  keep <- which(items$r %in% good)
  o <- keep[order(items$tier[keep], items$xmin[keep], method = "radix")]
  row <- items$tier[o]
  t <- which(tiers$r %in% good)
  list(
    items = list(file = run$file[items$r[o]], tier = tiers$tier[row], tier_name = tiers$name[row],
                 tier_class = tiers$class[row], index = sequence(rle(row)$lengths), xmin = items$xmin[o],
                 xmax = items$xmax[o], label = items$label[o]),
    tiers = list(file = run$file[tiers$r[t]], tier = tiers$tier[t], tier_name = tiers$name[t],
                 tier_class = tiers$class[t], xmin = tiers$xmin[t], xmax = tiers$xmax[t],
                 size = tabulate(row, length(tiers$r))[t],
                 grid_xmin = head$xmin[tiers$r[t]], grid_xmax = head$xmax[tiers$r[t]])
  )
}

# The first number read leniently of each run of `good` and how many there
# are (every value of a chronological file is read), with its place.
chronological_notes_ <- function(val, run, good, head, tiers, items) {
  soft <- which(val$status == status_lenient)
  if (length(soft) == 0L) return(new_notes_())
  r <- run_of_(soft, run)
  keep <- r %in% good
  first <- keep & !duplicated(r)
  count <- tabulate(r[keep], length(run$file))[r[first]]
  at <- soft[first]
  r <- r[first]
  s <- run$start[r]
  # in a tier's line, or in an item (the last that starts at or before it)
  t <- (at - s - 4L) %/% 4L + 1L
  in_tier <- at > s + 3L & t <= head$n_tiers[r]
  i <- findInterval(at, items$start)
  in_item <- !in_tier & i > 0L & at > s + 3L
  row <- rep(NA_integer_, length(at))
  row[in_tier] <- c(0L, cumsum(head$n_tiers))[r[in_tier]] + t[in_tier]
  row[in_item] <- items$tier[i[in_item]]
  kind <- ifelse(tiers$class[row] %in% interval_tier, "interval", "point")
  new_notes_(file = run$file[r], at = at - s, tier = tiers$tier[row], tier_name = tiers$name[row],
             item_kind = ifelse(in_item, kind, NA), item = ifelse(in_item, items$index[pmax(i, 1L)], NA),
             count = count)
}
