# The columns of a grid as pelmora's data frames hold it: one row per item
# (interval or point), or one row per tier. Every reader, the writer and the
# analysis verbs build on these two descriptions; adding a column is one edit
# here.

# Item table: the rows of tg_read(), in file, tier and time order.
item_columns <- list(
  file = character(),   # the file, as given or as found in a directory
  tier = integer(),     # the tier's number in its file, from 1
  tier_name = character(),
  tier_class = character(),
  index = integer(),    # the item's position within its tier, from 1
  xmin = double(),      # a point has xmin == xmax == its time
  xmax = double(),
  label = character()   # UTF-8, doubled quotes read as one
)

# Tier table: the rows of tg_tiers(), empty tiers included.
tier_columns <- list(
  file = character(),
  tier = integer(),
  tier_name = character(),
  tier_class = character(),
  xmin = double(),
  xmax = double(),
  size = integer(),     # the number of intervals or points
  grid_xmin = double(), # the bounds of the whole grid
  grid_xmax = double(),
  format = character(),   # as read: "long", "short", "chronological" or "binary"
  encoding = character()  # of a text file as read: "UTF-8", "UTF-16BE", ...; NA for binary
)

# The two kinds of tier, by the class names Praat writes.
tier_classes <- c("IntervalTier", "TextTier")

# A data frame with the columns of `schema`, in its order, from the list
# `columns` (each of the type `schema` gives it); `problems` (if not NULL)
# is attached for tg_problems(). A column that `columns` lacks is a fault of
# the code that made them, and stops.
schema_frame_ <- function(columns, schema, problems = NULL) {
  missing <- setdiff(names(schema), names(columns))
  if (length(missing) > 0L) {
    stop(sprintf("internal: the columns %s are missing", paste(missing, collapse = ", ")), call. = FALSE)
  }
  for (name in names(schema)) {
    if (is.null(columns[[name]])) {
      columns[[name]] <- schema[[name]] # bound from no rows at all
    } else if (typeof(columns[[name]]) != typeof(schema[[name]])) {
      storage.mode(columns[[name]]) <- typeof(schema[[name]])
    }
  }
  out <- new_data_frame(columns[names(schema)], length(columns[[1L]]))
  if (!is.null(problems)) attr(out, "problems") <- problems
  out
}

# A list of equal-length columns as a data.frame, without copying them.
new_data_frame <- function(columns, n) {
  structure(columns, class = "data.frame", row.names = .set_row_names(n))
}

# The item and tier columns of `grids` (each list(xmin, xmax, tiers, items)
# as the binary and chronological readers give them), which are those of
# the sources `ids`.
grids_columns_ <- function(grids, ids) {
  n_items <- vapply(grids, function(g) length(g$items$xmin), 0L)
  n_tiers <- vapply(grids, function(g) length(g$tiers$tier_name), 0L)
  column <- function(f) unlist(lapply(grids, f), use.names = FALSE)
  items <- list(
    file = rep.int(ids, n_items),
    tier = column(function(g) g$items$tier),
    tier_name = column(function(g) g$tiers$tier_name[g$items$tier]),
    tier_class = column(function(g) g$tiers$tier_class[g$items$tier]),
    index = column(function(g) g$items$index),
    xmin = column(function(g) g$items$xmin),
    xmax = column(function(g) g$items$xmax),
    label = column(function(g) g$items$label)
  )
  tiers <- list(
    file = rep.int(ids, n_tiers),
    tier = sequence(n_tiers),
    tier_name = column(function(g) g$tiers$tier_name),
    tier_class = column(function(g) g$tiers$tier_class),
    xmin = column(function(g) g$tiers$xmin),
    xmax = column(function(g) g$tiers$xmax),
    size = column(function(g) g$tiers$size),
    grid_xmin = rep.int(vapply(grids, function(g) g$xmin, 0), n_tiers),
    grid_xmax = rep.int(vapply(grids, function(g) g$xmax, 0), n_tiers)
  )
  list(items = items, tiers = tiers)
}

# The columns `names` of `parts` (lists of columns), each part's rows after
# the last's.
bind_parts_ <- function(parts, names) {
  names(names) <- names
  lapply(names, function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE))
}

# Columns with their rows in file order; a stable sort, so rows of one file
# keep their order.
in_file_order_ <- function(columns) {
  if (is.null(columns$file) || !is.unsorted(columns$file)) return(columns)
  ord <- order(columns$file, method = "radix")
  lapply(columns, `[`, ord)
}
