# The grammar of the long and short text formats: value streams of many
# files -> their grids. After the file type come the object class, the
# grid's bounds, <exists> and the number of tiers; for each tier its class,
# name, bounds and number of items, then the items (an interval: xmin,
# xmax, text; a point: time, mark). The same reading finds where a file
# breaks the layout: the first value that is not what must come there.
#
# A file is read in three steps, each for all files at once: its header;
# the chain of its tiers (where each tier starts depends on the number of
# items of the tier before it: the one step that walks, a tier at a time,
# all files together); then every field of every tier and item, checked a
# field at a time. Every fault found is a record with its value's
# position; a file's first fault in reading order is the one it reports.

# Reads the value streams `val` (value columns and `file`, each file's
# values in one run, from the object class on) of the files `ids` as
# TextGrids. Returns the readers' shape (see new_grids_()), with `format`
# ("long" or "short") of each file read (`format_ids`).
read_textgrids_ <- function(val, ids) {
  if (length(ids) == 0L) return(c(new_grids_(), list(format = character(), format_ids = integer())))
  run <- value_runs_(val$file, ids)
  head <- read_header_(val, run)
  chain <- tier_chain_(val, run, which(head$ok), head$n_tiers)
  tiers <- read_tier_headers_(val, run, chain)
  items <- read_items_(val, run, tiers)
  found <- first_run_faults_(run, list(head$faults, tiers$faults, items$faults))
  good <- found$good
  grids <- grid_columns_(run, good, head, tiers, items)
  grids$faults <- found$faults
  grids$notes <- lenient_notes_(val, run, good, tiers)
  # The long format names its values (`xmin = 0`): words stand between
  # the object class and the grid's xmin.
  grids$format <- ifelse(val$tok[run$start[good] + 2L] - val$tok[run$start[good] + 1L] > 1L, "long", "short")
  grids$format_ids <- run$file[good]
  grids
}

# --- The header ------------------------------------------------------------------

# The object class, the grid's bounds, <exists> and the number of tiers of
# every file. Returns list(ok, n_tiers, xmin, xmax, faults).
read_header_ <- function(val, run) {
  r <- seq_along(run$file)
  s <- run$start
  text <- val$text
  num <- val$num
  cls <- check_kind_(val, r, s + 1L, run$last[r], kind_string, "(the object class)")
  lo <- check_kind_(val, r, s + 2L, run$last[r], kind_number, "(the grid's xmin)")
  hi <- check_kind_(val, r, s + 3L, run$last[r], kind_number, "(the grid's xmax)")
  flag <- check_kind_(val, r, s + 4L, run$last[r], kind_flag, "(<exists> before the tiers)")
  count <- check_kind_(val, r, s + 5L, run$last[r], kind_number, "(the number of tiers)")
  both <- lo$ok & hi$ok
  n <- ifelse(count$ok, num[s + 5L], NA)
  faults <- list(
    cls$faults, lo$faults, hi$faults, flag$faults, count$faults,
    check_value_(ifelse(cls$ok, grepl("^TextGrid(\\s+0)?\\s*$", text[s + 1L]), NA), r, s + 1L,
                 "the object class \"TextGrid\""),
    check_value_(ifelse(both, num[s + 2L] <= num[s + 3L], NA), r, s + 3L, not_less_("a grid xmax", num[s + 2L])),
    check_value_(ifelse(flag$ok, startsWith(tolower(text[s + 4L]), "<exists>"), NA), r, s + 4L,
                 "the flag <exists> before the tiers"),
    count_faults_(n, r, s + 5L, "tiers")
  )
  faults <- bind_faults_(faults)
  list(ok = !(r %in% faults$file), n_tiers = as.integer(pmax(ifelse(is_count_(n), n, 0), 0)),
       xmin = num[s + 2L], xmax = num[s + 3L], faults = faults)
}

# --- The chain of tiers ----------------------------------------------------------

# Where the tiers of the runs `r` (each with `n_tiers[r]` tiers) start:
# the position before each tier's class, found tier after tier. A file's
# chain ends at its last tier, at a class or count that cannot be read
# (its fault is found by read_tier_headers_()) or past its end. The files
# are followed together, a tier at a time; once one file is left, the rest
# of its chain is followed alone (a file of many tiers). Returns list(r,
# tier, at), sorted by run and tier.
tier_chain_ <- function(val, run, r, n_tiers) {
  r <- r[n_tiers[r] > 0L]
  at <- run$start[r] + 5
  last <- run$last[r]
  goal <- n_tiers[r]
  found <- vector("list", 64L)
  t <- 0L
  while (length(r) > 0L) {
    if (t >= length(found)) length(found) <- 2L * length(found)
    if (length(r) == 1L && goal - t > 64L) {
      alone <- chain_alone_(val, at, last, goal - t)
      found[[t + 1L]] <- list(r = rep.int(r, length(alone)), tier = t + seq_along(alone), at = alone)
      break
    }
    t <- t + 1L
    found[[t]] <- list(r = r, tier = rep.int(t, length(r)), at = at)
    nxt <- next_tier_(val, at, last)
    go <- !is.na(nxt) & t < goal
    r <- r[go]
    at <- nxt[go]
    last <- last[go]
    goal <- goal[go]
  }
  chain <- bind_parts_(found[!vapply(found, is.null, NA)], c("r", "tier", "at"))
  if (is.null(chain$r)) return(list(r = integer(), tier = integer(), at = double()))
  o <- order(chain$r, chain$tier)
  lapply(chain, `[`, o)
}

# The position after the tier that starts after `at` (in files ending at
# `last`): past its class, name, bounds, count and items; NA where its class
# or count cannot be read.
next_tier_ <- function(val, at, last) {
  c1 <- at + 1
  c5 <- at + 5
  ok <- c5 <= last
  ok[ok] <- val$kind[c1[ok]] == kind_string & val$status[c1[ok]] != status_bad & val$kind[c5[ok]] == kind_number &
    val$status[c5[ok]] != status_bad & val$text[c1[ok]] %in% tier_classes & is_count_(val$num[c5[ok]])
  out <- rep(NA_real_, length(at))
  out[ok] <- c5[ok] + pmax(val$num[c5[ok]], 0) * ifelse(val$text[c1[ok]] == interval_tier, 3, 2)
  out
}

# The chain of up to `n` tiers of one file from `at` (the file ending at
# `last`): where each starts. Where each tier would end is worked out for
# every position of the file at once; following the chain is then one
# look-up per tier.
chain_alone_ <- function(val, at, last, n) {
  from <- at
  positions <- seq.int(from, last)
  ends <- next_tier_(val, positions, rep.int(last, length(positions)))
  out <- double(min(n, (last - from) %/% 5 + 2))
  k <- 0L
  repeat {
    k <- k + 1L
    out[k] <- at
    if (k >= n || at > last) break
    at <- ends[at - from + 1]
    if (is.na(at)) break
  }
  out[seq_len(k)]
}

# --- Tier headers -----------------------------------------------------------------

# The class, name, bounds and number of items of every tier of `chain`,
# checked. Returns the chain with `class`, `name`, `xmin`, `xmax`, `size`,
# `width` (values per item) and `ok` (its items can be read), and `faults`.
read_tier_headers_ <- function(val, run, chain) {
  r <- chain$r
  p <- chain$at
  t <- chain$tier
  text <- val$text
  num <- val$num
  cls <- check_kind_(val, r, p + 1, run$last[r], kind_string, "(the tier's class)", tier = t)
  name <- check_kind_(val, r, p + 2, run$last[r], kind_string, "(the tier's name)", tier = t)
  chain$name <- ifelse(name$ok, text[p + 2], NA_character_)
  where <- list(tier = t, tier_name = chain$name)
  lo <- do.call(check_kind_, c(list(val, r, p + 3, run$last[r], kind_number, "(the tier's xmin)"), where))
  hi <- do.call(check_kind_, c(list(val, r, p + 4, run$last[r], kind_number, "(the tier's xmax)"), where))
  chain$class <- ifelse(cls$ok, text[p + 1], NA_character_)
  interval <- chain$class %in% interval_tier
  what <- ifelse(interval, "(the number of intervals)", "(the number of points)")
  count <- do.call(check_kind_, c(list(val, r, p + 5, run$last[r], kind_number, what), where))
  n <- ifelse(count$ok, num[p + 5], NA)
  chain$xmin <- num[p + 3]
  chain$xmax <- num[p + 4]
  faults <- list(
    cls$faults, name$faults, lo$faults, hi$faults, count$faults,
    check_value_(ifelse(cls$ok, chain$class %in% tier_classes, NA), r, p + 1,
                 "the class \"IntervalTier\" or \"TextTier\"", tier = t),
    do.call(check_value_, c(list(ifelse(lo$ok & hi$ok, chain$xmin <= chain$xmax, NA), r, p + 4,
                                 not_less_("a tier xmax", chain$xmin)), where)),
    do.call(count_faults_, c(list(n, r, p + 5, ifelse(interval, "intervals", "points")), where))
  )
  chain$ok <- chain$class %in% tier_classes & is_count_(n)
  chain$size <- as.integer(pmax(ifelse(chain$ok, n, 0), 0))
  chain$width <- ifelse(interval, 3L, 2L)
  chain$faults <- bind_faults_(faults)
  chain
}

# --- Items ---------------------------------------------------------------------

# The items of the tiers `tiers` (rows of read_tier_headers_() that are
# ok): `size` of them laid out `width` values each after the tier's count.
# Each field is checked for all items at once; an item cut off by the end
# of its file has its missing values found as such. Returns list(tier (the
# row of `tiers`), xmin, xmax, label, faults), the items in tier order.
read_items_ <- function(val, run, tiers) {
  use <- which(tiers$ok)
  from <- tiers$at[use] + 5
  last <- run$last[tiers$r[use]]
  width <- tiers$width[use]
  size <- tiers$size[use]
  # the items whose values are all there, and the next (cut off), if any
  full <- pmin(size, (last - from) %/% width)
  take <- as.integer(full + (full < size))
  starts <- sequence(take, from = from + 1, by = width)
  entry <- rep.int(seq_along(use), take)
  item_last <- last[entry]
  # (most grids have interval tiers only)
  interval <- if (all(width == 3L)) rep.int(TRUE, length(starts)) else width[entry] == 3L
  three <- which(interval)
  ok <- list(value_ok_(val, starts, item_last, kind_number),
             value_ok_(val, starts + 1L, item_last, if (length(three) == length(starts)) kind_number
                                                    else ifelse(interval, kind_number, kind_string)),
             value_ok_(val, starts[three] + 2L, item_last[three], kind_string))
  xmin <- val$num[starts]
  xmax <- xmin
  xmax[three] <- val$num[starts[three] + 1L]
  # An interval whose xmax is less than its xmin is a fault at its xmax.
  reversed <- which(interval & ok[[1L]] & ok[[2L]] & xmin > xmax)
  bad <- list(which(!ok[[1L]]), which(!ok[[2L]]), three[!ok[[3L]]], reversed)
  faults <- if (sum(lengths(bad)) > 0L) {
    item_faults_(bad, starts, entry, take, interval, xmin, tiers, use)
  }
  items <- list(tier = use[entry], xmin = xmin, xmax = xmax, label = val$text[starts + 1L + interval])
  if (any(take != full)) {
    whole <- seq_along(starts) - (cumsum(take) - take)[entry] <= full[entry]
    items <- lapply(items, `[`, whole)
  }
  items$faults <- faults
  items
}

# The fault records of items: `bad` holds, for each of the fields (xmin or
# time, xmax or mark, text) and for a reversed interval, the positions in
# `starts` of the items where it is faulty.
item_faults_ <- function(bad, starts, entry, take, interval, xmin, tiers, use) {
  field <- rep.int(seq_along(bad), lengths(bad))
  k <- unlist(bad, use.names = FALSE)
  row <- use[entry[k]]
  is_interval <- interval[k]
  what <- ifelse(is_interval, c("a number (the interval's xmin)", "a number (the interval's xmax)",
                                "a string (the interval's text)", "")[field],
                 c("a number (the point's time)", "a string (the point's mark)", "", "")[field])
  reversed <- field == 4L
  what[reversed] <- sprintf("an xmax not less than the xmin %s", number_text_(xmin[k[reversed]]))
  new_faults_(file = tiers$r[row], at = starts[k] + c(0L, 1L, 2L, 1L)[field], tier = tiers$tier[row],
              tier_name = tiers$name[row], item_kind = ifelse(is_interval, "interval", "point"),
              item = k - (cumsum(take) - take)[entry[k]], expected = what)
}

# --- Grids ---------------------------------------------------------------------

# The item and tier columns of the runs `good`, from their headers, tier
# headers and items.
grid_columns_ <- function(run, good, head, tiers, items) {
  keep <- tiers$r %in% good
  file <- run$file[tiers$r]
  # An interval tier stored without intervals reads, as in Praat, as one
  # empty interval over the whole tier.
  empty <- which(keep & tiers$class %in% interval_tier & tiers$size == 0L)
  taken <- keep[items$tier]
  row <- c(items$tier[taken], empty)
  o <- order(row, method = "radix")
  row <- row[o]
  item_columns <- list(
    file = file[row], tier = tiers$tier[row], tier_name = tiers$name[row], tier_class = tiers$class[row],
    index = sequence(rle(row)$lengths),
    xmin = c(items$xmin[taken], tiers$xmin[empty])[o],
    xmax = c(items$xmax[taken], tiers$xmax[empty])[o],
    label = c(items$label[taken], rep.int("", length(empty)))[o]
  )
  size <- tiers$size
  size[empty] <- 1L
  t <- which(keep)
  list(
    items = item_columns,
    tiers = list(file = file[t], tier = tiers$tier[t], tier_name = tiers$name[t], tier_class = tiers$class[t],
                 xmin = tiers$xmin[t], xmax = tiers$xmax[t], size = size[t],
                 grid_xmin = head$xmin[tiers$r[t]], grid_xmax = head$xmax[tiers$r[t]])
  )
}

# For each run of `good` that has numbers read leniently (characters after
# them that Praat ignores), the first of them and how many there are,
# among the values the grid is read from (not those after its last tier).
lenient_notes_ <- function(val, run, good, tiers) {
  soft <- which(val$status == status_lenient)
  if (length(soft) == 0L) return(new_notes_())
  r <- run_of_(soft, run)
  ends <- tiers$at + 5 + as.double(tiers$size) * tiers$width
  end <- run$start + 5
  end[tiers$r] <- pmax(end[tiers$r], ends) # rows sorted by run: the last tier's end wins
  keep <- r %in% good & soft <= end[r]
  soft <- soft[keep]
  r <- r[keep]
  first <- !duplicated(r)
  count <- tabulate(r, length(run$file))[r[first]]
  at <- soft[first]
  r <- r[first]
  # the tier whose class comes before the value (the tiers of files read
  # whole lie in order)
  tiers <- lapply(tiers[c("r", "at", "tier", "name", "width")], `[`, tiers$r %in% good)
  row <- findInterval(at - 1, tiers$at)
  row[row == 0L] <- NA
  row[!is.na(row) & tiers$r[pmax(row, 1L)] != r] <- NA
  in_items <- !is.na(row) & at > tiers$at[row] + 5
  kind <- ifelse(tiers$width[row] == 3L, "interval", "point")
  item <- (at - tiers$at[row] - 6) %/% tiers$width[row] + 1
  new_notes_(file = run$file[r], at = at - run$start[r], tier = tiers$tier[row], tier_name = tiers$name[row],
             item_kind = ifelse(in_items, kind, NA), item = ifelse(in_items, item, NA), count = count)
}
