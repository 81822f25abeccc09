# Picking one tier of every grid in an item table, by name or by number: the
# common first step of the verbs that work on a tier of each grid.

# Stops unless `x` is an item table (a data frame with the columns of
# tg_read(), of their types).
check_items_ <- function(x, arg = "x") {
  if (!is.data.frame(x)) {
    pelmora_abort_(sprintf("`%s` must be a data frame from tg_read(), not %s.", arg, class(x)[[1L]]),
                  class = "pelmora_error_argument")
  }
  missing <- setdiff(names(item_columns), names(x))
  if (length(missing)) {
    pelmora_abort_(sprintf("`%s` must have the columns of tg_read(); it lacks %s.", arg,
                          paste0("`", missing, "`", collapse = ", ")),
                  class = "pelmora_error_argument")
  }
  for (name in names(item_columns)) {
    if (!identical(typeof(x[[name]]), typeof(item_columns[[name]])) &&
        !(is.numeric(x[[name]]) && is.numeric(item_columns[[name]]))) {
      pelmora_abort_(sprintf("`%s$%s` must be of type %s, not %s.", arg, name,
                            typeof(item_columns[[name]]), typeof(x[[name]])),
                    class = "pelmora_error_argument")
    }
  }
  invisible(x)
}

# Stops unless `tier` is one tier name or one tier number.
check_tier_ <- function(tier, arg) {
  ok <- length(tier) == 1L && !is.na(tier) &&
    (is.character(tier) || (is.numeric(tier) && tier >= 1 && tier == round(tier)))
  if (!ok) {
    pelmora_abort_(sprintf("`%s` must be one tier name or one tier number (a whole number from 1).", arg),
                  class = "pelmora_error_argument")
  }
  invisible(tier)
}

# "1 and 3", "1, 3 and 4".
and_list_ <- function(x) {
  if (length(x) < 2L) return(paste(x))
  paste(paste(utils::head(x, -1L), collapse = ", "), "and", x[[length(x)]])
}

# A tier as `tier` asks for it, for messages: `named "words"`, or `2`.
tier_asked_ <- function(tier) {
  if (is.character(tier)) sprintf("named %s", quote_shown_(tier)) else sprintf("%d", as.integer(tier))
}

# The tier `tier` (a name or a number) of each grid of the item table `x`.
# Returns a data frame with one row per grid (`file`, in order of first
# appearance): `tier` (NA where the grid has no such tier), `tier_name` and
# `tier_class`. A name that two tiers of one grid share is an error that
# lists their numbers, for the first grid where that happens.
pick_tier_ <- function(x, tier, arg = "tier") {
  check_tier_(tier, arg)
  files <- unique(x$file)
  grid <- match(x$file, files)
  # One row per tier of each grid: the first of its items.
  heads <- which(!duplicated(grid + length(files) * (as.double(x$tier) - 1)))
  hit <- if (is.character(tier)) {
    heads[x$tier_name[heads] == enc2utf8(tier)]
  } else {
    heads[x$tier[heads] == tier]
  }
  twice <- duplicated(grid[hit])
  if (any(twice)) {
    g <- grid[hit][twice][[1L]]
    numbers <- sort(unique(x$tier[hit][grid[hit] == g]))
    pelmora_abort_(
      sprintf("%s: %d tiers are named %s (tiers %s); give `%s` as a number to pick one.",
              files[[g]], length(numbers), quote_shown_(tier),
              and_list_(numbers), arg),
      class = "pelmora_error_argument", file = files[[g]]
    )
  }
  at <- match(seq_along(files), grid[hit])
  rows <- hit[at]
  new_data_frame_(list(file = files, tier = x$tier[rows], tier_name = x$tier_name[rows],
                      tier_class = x$tier_class[rows]), length(files))
}

# Stops unless every grid in `picked` (rows of pick_tier_()) has the tier,
# and, when `interval` is TRUE, an interval tier. `arg` names the verb's
# argument in messages.
require_tier_ <- function(picked, tier, arg, interval = TRUE) {
  none <- which(is.na(picked$tier))
  if (length(none)) {
    f <- picked$file[[none[[1L]]]]
    more <- if (length(none) > 1L) sprintf(" (nor have %d more grids)", length(none) - 1L) else ""
    pelmora_abort_(sprintf("%s: the grid has no tier %s, asked for by `%s`%s.", f, tier_asked_(tier), arg, more),
                  class = "pelmora_error_argument", file = f)
  }
  if (interval) {
    points <- which(picked$tier_class != interval_tier)
    if (length(points)) {
      p <- points[[1L]]
      pelmora_abort_(
        sprintf("%s: %s is a point tier (%s); `%s` must name an interval tier.", picked$file[[p]],
                tier_text_(picked$tier[[p]], picked$tier_name[[p]]), picked$tier_class[[p]], arg),
        class = "pelmora_error_argument", file = picked$file[[p]]
      )
    }
  }
  invisible(picked)
}

# The rows of `x` that belong to the picked tiers (one per grid of `picked`,
# NA tiers left out), ordered by grid and start time. Returns list(rows,
# grid, id): `grid` numbers the grids that have their tier 1, 2, ... (in the
# order of `picked`) for each row; `id` gives that number for each row of
# `picked` (NA for the grids left out).
picked_rows_ <- function(x, picked) {
  id <- cumsum(!is.na(picked$tier))
  id[is.na(picked$tier)] <- NA_integer_
  at <- match(x$file, picked$file)
  rows <- which(x$tier == picked$tier[at])
  grid <- id[at[rows]]
  # tg_read() gives its rows in this order already; a reordered or filtered
  # table is put back into it.
  start <- x$xmin[rows]
  same <- grid[-1L] == grid[-length(grid)]
  if (is.unsorted(grid) || any(same & start[-1L] < start[-length(start)])) {
    o <- order(grid, start, x$index[rows], method = "radix")
    rows <- rows[o]
    grid <- grid[o]
  }
  list(rows = rows, grid = grid, id = id)
}
