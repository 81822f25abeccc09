# The writer's model of the grids to write, built from the checked input:
# grids with their bounds, tiers with their classes and bounds, items in
# file, tier and time order.

# The grids of `x` and its tier table (`tiers`, else the attribute "tiers"
# of `x`), checked, as three tables (lists of columns):
#   grids: file ("" for the grid of an `x` without a `file` column), xmin,
#          xmax, in_x (the grid has rows in `x`), described (by the tier
#          table), read_format, read_encoding (as the tier table says the
#          file was read; NA where not known);
#   tiers: grid, tier (its number in the file, from 1), tier_name,
#          tier_class, xmin, xmax, size; in file order;
#   items: grid, tier (row of `tiers`), index (within the tier, from 1),
#          xmin, xmax, label (UTF-8), row (of `x`, 0 for a filled gap);
#          in file, tier and time order;
#   source: how messages name the tier table (table_source_()), or NULL.
# Grids that a tier table describes take their tiers and bounds from it;
# the others from their items: numbered in order of first appearance,
# spanning from the smaller of 0 and their first time to their last.
write_grids_ <- function(x, tiers, fill_gaps) {
  grid <- checked_grid_model_(x, tiers)
  if (fill_gaps) {
    grid$items <- fill_gaps_(grid$items, grid$tiers)
    grid$tiers$size <- tabulate(grid$items$tier, length(grid$tiers$grid))
  }
  warn_items_(grid)
  grid
}

# The grids of `x` as write_grids_() describes them, before anything is
# asked of the items: their rows in the order of `x`, labels as given,
# times as given (NA or not finite, reversed, overlapping). The checks
# (tg_check()) read grids through this too, so that a grid is the same
# grid to both.
grid_model_ <- function(x, tiers) {
  items <- items_input_(x)
  table <- tier_table_input_(x, tiers, items)
  if (!is.null(table) && is.null(x[["file"]]) && length(items$key)) {
    # rows without a file belong to the one grid of the tier table
    files <- unique(table$key)
    if (length(files) > 1L) {
      pelmora_abort_(sprintf("`x` needs a `file` column to tell which of the grids of `%s` its rows belong to.",
                            table$source$arg), class = "pelmora_error_argument")
    }
    if (length(files) == 1L) items$key[] <- files
  }
  keys <- unique(c(items$key, table$key))
  items$grid <- match(items$key, keys)
  described <- keys %in% table$key
  made <- grid_tiers_(items, table, keys, described)
  items$tier <- made$item_tier
  tier_table <- made$tiers
  grids <- grid_bounds_(items, table, keys, described)
  # tiers without bounds of their own (grids given by items) span their grid
  span <- is.na(tier_table$xmin)
  tier_table$xmin[span] <- grids$xmin[tier_table$grid[span]]
  tier_table$xmax[span] <- grids$xmax[tier_table$grid[span]]
  list(grids = grids, tiers = tier_table, items = items, source = table$source)
}

# The grids of `x` (and of `tiers`), checked and in order, as write_grids_()
# returns them but with neither gaps filled nor warnings given: the model
# that the writer and the editing verbs share.
checked_grid_model_ <- function(x, tiers) {
  grid <- grid_model_(x, tiers)
  grid$items$label <- utf8_column_(grid$items$label, "label", function(i) row_place_(grid, i))
  check_times_(grid)
  grid$items <- sort_items_for_writing_(grid$items, grid$tiers)
  check_item_order_(grid)
  grid$tiers$size <- tabulate(grid$items$tier, length(grid$tiers$grid))
  grid
}

# The tiers of all grids: from the tier table for the grids it describes,
# from their items for the others. Returns list(tiers, item_tier), the
# tiers in grid order.
grid_tiers_ <- function(items, table, keys, described) {
  if (all(described)) return(tiers_from_table_(table, items, keys))
  if (!any(described)) return(tiers_from_items_(items, length(keys)))
  by_table <- described[items$grid]
  a <- tiers_from_table_(table, lapply(items, `[`, by_table), keys)
  b <- tiers_from_items_(lapply(items, `[`, !by_table), length(keys))
  tiers <- Map(c, a$tiers, b$tiers)
  o <- order(tiers$grid, tiers$tier)
  item_tier <- integer(length(by_table))
  item_tier[by_table] <- a$item_tier
  item_tier[!by_table] <- b$item_tier + length(a$tiers$grid)
  list(tiers = lapply(tiers, `[`, o), item_tier = order(o)[item_tier])
}

# The grids' bounds, from the tier table for the grids it describes (its
# grid_xmin and grid_xmax, or the span of the grid's tiers), from their
# items for the others; with the rest of the `grids` table.
grid_bounds_ <- function(items, table, keys, described) {
  n <- length(keys)
  lo <- hi <- rep(NA_real_, n)
  if (any(described)) {
    g <- match(table$key, keys)
    first <- match(seq_len(n), g)
    lo <- if (is.null(table$grid_xmin)) group_min_(table$xmin, g, n) else table$grid_xmin[first]
    hi <- if (is.null(table$grid_xmax)) group_max_(table$xmax, g, n) else table$grid_xmax[first]
  }
  if (!all(described)) {
    by_items <- !described[items$grid]
    from_items <- bounds_from_items_(items$grid[by_items], items$xmin[by_items], items$xmax[by_items], n)
    lo[!described] <- from_items$xmin[!described]
    hi[!described] <- from_items$xmax[!described]
  }
  read <- if (any(described)) first else integer(n)
  list(file = keys, xmin = lo, xmax = hi, in_x = keys %in% items$key, described = described,
       read_format = if (any(described)) table$format[read] else rep(NA_character_, n),
       read_encoding = if (any(described)) table$encoding[read] else rep(NA_character_, n))
}

# Bounds of grids given by their items (grid ids `g`, times `a`, `b`):
# from the smaller of 0 and the smallest finite xmin to the largest finite
# time. list(xmin, xmax) for grids 1..n.
bounds_from_items_ <- function(g, a, b, n) {
  finite <- is.finite(a) & is.finite(b)
  lo <- rep(0, n)
  hi <- rep(0, n)
  if (any(finite)) {
    g <- g[finite]
    first <- group_min_(a[finite], g, n)
    lo <- pmin(lo, first, na.rm = TRUE)
    hi <- pmax(group_max_(b[finite], g, n), first, na.rm = TRUE)
  }
  list(xmin = lo, xmax = hi)
}

# Tiers of grids given by their items alone: numbered by `x$tier` or by
# first appearance of the name; a point tier where `x$tier_class` says so
# or, without it, where every item has xmin == xmax; spanning their grid
# (xmin and xmax NA here). Returns list(tiers, item_tier).
tiers_from_items_ <- function(items, n_grids) {
  tier_key <- grid_tier_key_(items$grid, if (is.null(items$tier_no)) items$tier_name else items$tier_no)
  first <- which(!duplicated(tier_key))
  grid <- items$grid[first]
  number <- if (is.null(items$tier_no)) NULL else items$tier_no[first]
  # tiers in grid order; within a grid by number, else by first appearance
  o <- if (is.null(number)) order(grid) else order(grid, number)
  first <- first[o]
  item_tier <- match(tier_key, tier_key[first])
  check_tier_agreement_(items, item_tier, first)
  none <- rep(NA_real_, length(first))
  list(
    tiers = list(grid = grid[o], tier = sequence(tabulate(grid[o], n_grids)), tier_name = items$tier_name[first],
                 tier_class = item_classes_(items, item_tier, length(first)), xmin = none, xmax = none),
    item_tier = item_tier
  )
}

# One number per (grid, tier) pair, `tier` a tier number or name: a key
# for match() and duplicated() that makes no string per row.
grid_tier_key_ <- function(grid, tier) {
  if (is.character(tier)) tier <- match(tier, unique(tier))
  as.double(grid) * (max(c(0L, tier)) + 1) + tier
}

# Every item of a tier has its tier's name (and class, where given).
check_tier_agreement_ <- function(items, item_tier, first) {
  at <- function(i) input_place_(items, i)
  differs <- which(items$tier_name != items$tier_name[first][item_tier])
  if (length(differs)) {
    i <- differs[1L]
    abort_place_(at(i), sprintf("the tier is named %s in the rows before", quote_shown_(items$tier_name[first][item_tier[i]])))
  }
  if (!is.null(items$tier_class)) {
    cls <- items$tier_class
    differs <- which(cls != cls[first][item_tier])
    if (length(differs)) {
      i <- differs[1L]
      abort_place_(at(i), sprintf("the tier's class is %s here, %s in the rows before", cls[i], cls[first][item_tier[i]]))
    }
  }
}

# The class of each tier: as `x$tier_class` says, or a point tier when
# every item has xmin == xmax.
item_classes_ <- function(items, item_tier, n) {
  if (!is.null(items$tier_class)) {
    class <- character(n)
    class[item_tier] <- items$tier_class
    return(class)
  }
  wide <- tabulate(item_tier[!(items$xmin == items$xmax) %in% TRUE], n)
  ifelse(wide > 0L, interval_tier, point_tier)
}

# Tiers as the tier table `t` gives them; each item is matched to its tier
# by number (when `x` has `tier`) or by name. Returns list(tiers,
# item_tier). Where `x` and the table disagree, the error says so.
tiers_from_table_ <- function(t, items, keys) {
  n <- length(t$key)
  grid <- match(t$key, keys)
  number <- if (is.null(t$tier_no)) sequence(tabulate(grid, length(keys)))[order(order(grid))] else t$tier_no
  o <- order(grid, number)
  dup <- duplicated(grid_tier_key_(grid[o], number[o]))
  if (any(dup)) {
    k <- o[which(dup)[1L]]
    abort_place_(join_place_(t$key[k], row_text_(t$row[k], sprintf("`%s`", t$source$arg))),
              sprintf("a second row for tier %d%s", number[k], t$source$hint))
  }
  by_name <- is.null(items$tier_no)
  tier_key <- grid_tier_key_(c(grid[o], items$grid),
                             if (by_name) c(t$tier_name[o], items$tier_name) else c(number[o], items$tier_no))
  item_tier <- match(tier_key[-seq_len(n)], tier_key[seq_len(n)])
  at <- function(i) input_place_(items, i)
  if (anyNA(item_tier)) {
    i <- which(is.na(item_tier))[1L]
    abort_place_(at(i), sprintf("the tier is not in %s%s", t$source$name, t$source$hint))
  }
  name <- t$tier_name[o]
  class <- t$tier_class[o]
  if (!by_name) {
    differs <- which(items$tier_name != name[item_tier])
    if (length(differs)) {
      i <- differs[1L]
      abort_place_(at(i), sprintf("%s names tier %d %s%s", t$source$name, items$tier_no[i],
                               quote_shown_(name[item_tier[i]]), t$source$hint))
    }
  }
  if (!is.null(items$tier_class)) {
    differs <- which(items$tier_class != class[item_tier])
    if (length(differs)) {
      i <- differs[1L]
      abort_place_(at(i), sprintf("the tier's class is %s here, %s in %s%s", items$tier_class[i], class[item_tier[i]],
                               t$source$name, t$source$hint))
    }
  }
  list(
    tiers = list(grid = grid[o], tier = sequence(tabulate(grid[o], length(keys))), tier_name = name, tier_class = class,
                 xmin = t$xmin[o], xmax = t$xmax[o]),
    item_tier = item_tier
  )
}

# Items in file, tier and time order (ties by xmax, then by row), numbered
# within their tiers. Times are finite (check_times_()).
sort_items_for_writing_ <- function(items, tiers) {
  cols <- c("grid", "tier", "xmin", "xmax", "label", "row")
  # rows already in order (as tg_read() gives them) are neither sorted nor
  # copied. Tier numbers are in grid order, so they are in order when the
  # tiers are and, within each tier, xmin never falls and ties have xmax in
  # order (row order is kept).
  tier <- items$tier
  a <- items$xmin
  b <- items$xmax
  in_order <- !is.unsorted(tier)
  if (in_order && length(a) > 1L) {
    size <- tabulate(tier)
    firsts <- cumsum(size) - size + 1L
    # xmin not above the one before: a tie or a fall
    back <- which_in_pieces_(2L, length(a), function(lo, hi) !(a[lo:hi] > a[(lo - 1L):(hi - 1L)]))
    back <- back[!back %in% firsts]
    in_order <- isTRUE(all(a[back] == a[back - 1L] & b[back] >= b[back - 1L]))
  }
  items <- if (in_order) {
    items[cols]
  } else {
    o <- order(items$grid, items$tier, items$xmin, items$xmax, items$row)
    lapply(items[cols], `[`, o)
  }
  items$index <- sequence(tabulate(items$tier, length(tiers$grid)))
  items
}

# Fills the gaps of interval tiers with empty intervals, up to the tier's
# bounds; an interval tier without intervals gets one over its bounds.
fill_gaps_ <- function(items, tiers) {
  interval_tier <- !is_point_tier_(tiers$tier_class)
  interval <- interval_tier[items$tier]
  t <- items$tier[interval]
  a <- items$xmin[interval]
  b <- items$xmax[interval]
  # the end of the intervals so far in each tier: the running maximum of
  # xmax, which with sorted, non-overlapping intervals is the previous xmax
  first <- !duplicated(t)
  reach <- running_max_by_(t, b)
  before <- c(NA_real_, reach[-length(reach)])
  before[first] <- tiers$xmin[t[first]]
  gap <- a > before
  last <- !duplicated(t, fromLast = TRUE)
  tail_gap <- last & tiers$xmax[t] > pmax(reach, tiers$xmin[t])
  empty_tiers <- which(interval_tier & tabulate(items$tier, length(tiers$grid)) == 0L)
  if (!any(gap) && !any(tail_gap) && !length(empty_tiers)) return(items)
  tail_start <- pmax(reach, tiers$xmin[t])[tail_gap]
  new_tier <- c(t[gap], t[tail_gap], empty_tiers)
  new <- list(
    grid = tiers$grid[new_tier], tier = new_tier,
    xmin = c(before[gap], tail_start, tiers$xmin[empty_tiers]),
    xmax = c(a[gap], tiers$xmax[t[tail_gap]], tiers$xmax[empty_tiers]),
    label = rep("", length(new_tier)), row = rep(0L, length(new_tier))
  )
  all <- lapply(names(new), function(col) c(items[[col]], new[[col]]))
  names(all) <- names(new)
  sort_items_for_writing_(all, tiers)
}

# Tier classes: the first of tier_classes holds intervals, the second
# points.
is_point_tier_ <- function(tier_class) tier_class == point_tier

# The grids `keep` (logical, one per grid) of `grid`, tiers and items
# renumbered.
grid_subset_ <- function(grid, keep) {
  if (all(keep)) return(grid)
  tier_keep <- keep[grid$tiers$grid]
  item_keep <- keep[grid$items$grid]
  out <- list(
    grids = lapply(grid$grids, `[`, keep),
    tiers = lapply(grid$tiers, `[`, tier_keep),
    items = lapply(grid$items, `[`, item_keep),
    source = grid$source
  )
  new_grid <- cumsum(keep)
  new_tier <- cumsum(tier_keep)
  out$tiers$grid <- new_grid[out$tiers$grid]
  out$items$grid <- new_grid[out$items$grid]
  out$items$tier <- new_tier[out$items$tier]
  out
}
