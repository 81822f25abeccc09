# What the editing verbs share: an item table (and its tier table) in, as
# the writer's model of grids (checked_grid_model_()); the model back out as a
# table like the one given, its tier table attached and current; the grids
# and tiers a verb works on; and the places its errors name.

# The model of the item table `x`: list(grids, tiers, items) of
# checked_grid_model_(), from `x` and its attribute "tiers" (or, without it, from
# the items alone, as tg_write() does).
edit_model_ <- function(x, arg = "x") {
  check_items_(x, arg)
  checked_grid_model_(x, NULL)
}

# The model `m` as an item table like `x`: the class and the columns of
# `x` (item columns from the model; any other column from the row of `x`
# each item came from, NA for items the verb made), items in file, tier and
# time order with `index` renumbered, and the attribute "tiers" holding
# the tier table of every grid (sizes, bounds, format and encoding).
edit_table_ <- function(m, x) {
  m <- edit_renumber_(m)
  items <- m$items
  tiers <- m$tiers
  grids <- m$grids
  cols <- list(
    file = grids$file[items$grid], tier = tiers$tier[items$tier], tier_name = tiers$tier_name[items$tier],
    tier_class = tiers$tier_class[items$tier], index = items$index, xmin = items$xmin, xmax = items$xmax,
    label = items$label
  )
  n <- length(items$xmin)
  row <- items$row
  row[row == 0L] <- NA_integer_
  out <- lapply(names(x), function(name) {
    if (!is.null(cols[[name]])) return(cols[[name]])
    x[[name]][row]
  })
  names(out) <- names(x)
  attr(out, "row.names") <- .set_row_names(n)
  out <- like_input_(out, x)
  attr(out, "tiers") <- edit_tier_table_(m)
  out
}

# The tier table of the model `m`, as tg_tiers() gives it.
edit_tier_table_ <- function(m) {
  tiers <- m$tiers
  grids <- m$grids
  g <- tiers$grid
  schema_frame_(list(
    file = grids$file[g], tier = tiers$tier, tier_name = tiers$tier_name, tier_class = tiers$tier_class,
    xmin = tiers$xmin, xmax = tiers$xmax, size = tabulate(m$items$tier, length(g)),
    grid_xmin = grids$xmin[g], grid_xmax = grids$xmax[g],
    format = grids$read_format[g], encoding = grids$read_encoding[g]
  ), tier_columns)
}

# The model with its tiers in order (by grid, then by `tiers$order` where a
# verb set it, else by number) and numbered from 1 in each grid, grids
# without tiers dropped, and its items in tier and time order, numbered.
edit_renumber_ <- function(m) {
  tiers <- m$tiers
  key <- if (is.null(tiers$order)) tiers$tier else tiers$order
  o <- order(tiers$grid, key)
  tiers <- lapply(tiers[setdiff(names(tiers), "order")], `[`, o)
  tiers$tier <- sequence(tabulate(tiers$grid, length(m$grids$file)))
  items <- m$items
  items$tier <- order(o)[items$tier]
  keep <- tabulate(tiers$grid, length(m$grids$file)) > 0L
  m$tiers <- tiers
  m$items <- items
  if (!all(keep)) m <- grid_subset_(m, keep)
  m$items <- sort_items_for_writing_(m$items, m$tiers)
  m$tiers$size <- tabulate(m$items$tier, length(m$tiers$grid))
  m
}

# --- Which grids, which tier ---------------------------------------------------------

# The grids a verb works on: all of them (`file` NULL), or those named in
# `file`, each of which `x` must hold. A logical vector, one per grid.
edit_grids_ <- function(m, file) {
  files <- m$grids$file
  if (is.null(file)) return(rep(TRUE, length(files)))
  if (!is.character(file) || anyNA(file)) {
    pelmora_abort_("`file` must be a character vector of files that `x` holds, without NA.",
                  class = "pelmora_error_argument")
  }
  unknown <- setdiff(file, files)
  if (length(unknown)) {
    pelmora_abort_(sprintf("`file` names a grid that `x` does not hold: %s.", quote_shown_(unknown[[1L]])),
                  class = "pelmora_error_argument", file = unknown[[1L]])
  }
  files %in% file
}

# The tier `tier` (a name or a number) of each grid `g` (positions in the
# model's grids): the rows of `m$tiers`. A grid without such a tier, or
# with two of that name, is an error; so is a point tier where `class`
# asks for an interval tier, or the other way round.
edit_tier_ <- function(m, tier, g, arg = "tier", class = NULL) {
  check_tier_(tier, arg)
  tiers <- m$tiers
  hit <- if (is.character(tier)) which(tiers$tier_name == enc2utf8(tier)) else which(tiers$tier == tier)
  hit <- hit[tiers$grid[hit] %in% g]
  twice <- duplicated(tiers$grid[hit])
  if (any(twice)) {
    k <- tiers$grid[hit][twice][[1L]]
    numbers <- tiers$tier[hit][tiers$grid[hit] == k]
    pelmora_abort_(sprintf("%s: %d tiers are named %s (tiers %s); give `%s` as a number to pick one.",
                          m$grids$file[[k]], length(numbers), quote_shown_(tier), and_list_(numbers), arg),
                  class = "pelmora_error_argument", file = m$grids$file[[k]])
  }
  rows <- hit[match(g, tiers$grid[hit])]
  if (anyNA(rows)) {
    k <- g[is.na(rows)][[1L]]
    pelmora_abort_(sprintf("%s: the grid has no tier %s, asked for by `%s`.", m$grids$file[[k]], tier_asked_(tier), arg),
                  class = "pelmora_error_argument", file = m$grids$file[[k]])
  }
  if (!is.null(class)) {
    wrong <- which(tiers$tier_class[rows] != class)
    if (length(wrong)) {
      t <- rows[[wrong[[1L]]]]
      kind <- if (class == interval_tier) "an interval tier" else "a point tier"
      abort_place_(join_place_(m$grids$file[[tiers$grid[t]]], tier_text_(tiers$tier[t], tiers$tier_name[t])),
                   sprintf("the tier is %s; `%s` must name %s", quote_shown_(tiers$tier_class[t]), arg, kind))
    }
  }
  rows
}

# Times for the grids of `m`: with `file` NULL each time in every grid
# (`which`, logical per grid, says which grids take part), else time i in
# the grid `file[i]` (`file` recycled). list(grid, time, at): `at` is the
# position of each in `time`, for recycling what goes with it.
edit_times_ <- function(m, time, file, arg = "time") {
  if (!is.numeric(time) || anyNA(time) || any(!is.finite(time))) {
    pelmora_abort_(sprintf("`%s` must be a numeric vector of finite times in seconds.", arg),
                  class = "pelmora_error_argument")
  }
  time <- as.double(time)
  n <- length(time)
  if (is.null(file)) {
    g <- seq_along(m$grids$file)
    return(list(grid = rep(g, each = n), time = rep(time, length(g)), at = rep(seq_len(n), length(g))))
  }
  if (!(length(file) == 1L || length(file) == n)) {
    pelmora_abort_(sprintf("`file` must be of length 1 or %d (one per time).", n), class = "pelmora_error_argument")
  }
  edit_grids_(m, file)
  list(grid = rep_len(match(file, m$grids$file), n), time = time, at = seq_len(n))
}

# One number per grid, from `value` (of length 1, or one per grid of `x`
# in order of first appearance), finite.
edit_per_grid_ <- function(m, value, arg) {
  n <- length(m$grids$file)
  if (!is.numeric(value) || !(length(value) == 1L || length(value) == n) || any(!is.finite(value))) {
    pelmora_abort_(sprintf("`%s` must be a finite number, or %d of them (one per grid of `x`).", arg, n),
                  class = "pelmora_error_argument")
  }
  rep_len(as.double(value), n)
}

# A place in a grid for messages: `a.TextGrid: tier 1 "words": 0.5 s`.
edit_place_ <- function(m, t, time = NULL) {
  tiers <- m$tiers
  join_place_(m$grids$file[[tiers$grid[t]]], tier_text_(tiers$tier[t], tiers$tier_name[t]),
              if (is.null(time)) "" else sprintf("time %s s", number_text_(time)))
}

# Stops at the first of `bad` (logical per time): the grid, tier and time,
# and `what`.
edit_refuse_ <- function(m, bad, tier_row, time, what) {
  i <- which(bad)
  if (!length(i)) return(invisible())
  k <- i[[1L]]
  more <- if (length(i) > 1L) sprintf(" (%d times in all)", length(i)) else ""
  abort_place_(edit_place_(m, tier_row[[k]], time[[k]]), paste0(if (is.function(what)) what(k) else what, more))
}

# A name for a tier: one string, not NA.
check_name_ <- function(name, arg = "name") {
  if (!is.character(name) || length(name) != 1L || is.na(name)) {
    pelmora_abort_(sprintf("`%s` must be one string.", arg), class = "pelmora_error_argument")
  }
  enc2utf8(name)
}
