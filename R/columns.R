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

# Faults table: the rows of tg_check(), one per fault found.
check_columns <- list(
  file = character(),     # the grid; NA for a table without a `file` column
  tier = integer(),
  tier_name = character(),
  index = integer(),      # the item, in its tier's time order; NA for a fault of the tier
  time = double(),        # where the fault is (see check_problems)
  problem = character(),  # one of check_problems
  detail = character()    # what was found, in words
)

# The kinds of fault tg_check() finds, in the order it lists a tier's faults.
check_problems <- c("not_finite", "duplicate_tier_name", "tier_outside_grid", "reversed", "zero_length",
                    "point_duration", "outside_tier", "overlap", "gap", "same_time_points", "near_boundary")

# Moves tg_snap() did not make: one row per boundary or point left where it
# was, with the time it would have moved to.
unmoved_columns <- list(
  file = character(),
  tier = integer(),
  tier_name = character(),
  index = integer(),      # the interval that starts (else ends) there, or the point
  time = double(),
  target = double(),
  reason = character()    # "edge", "outside_tier", "order" or "conflict"
)

# The two kinds of tier, by the class names Praat writes.
tier_classes <- c("IntervalTier", "TextTier")
interval_tier <- tier_classes[[1L]]
point_tier <- tier_classes[[2L]]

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
  out <- new_data_frame_(columns[names(schema)], length(columns[[1L]]))
  if (!is.null(problems)) attr(out, "problems") <- problems
  out
}

# `out`, a data frame made from the user's table `x`, with the class of `x`:
# a tibble given is a tibble returned. dplyr's grouping is not kept: its
# groups describe the rows of `x`, not those of `out`.
like_input_ <- function(out, x) {
  class(out) <- setdiff(class(x), "grouped_df")
  out
}

# A list of equal-length columns as a data.frame, without copying them.
new_data_frame_ <- function(columns, n) {
  structure(columns, class = "data.frame", row.names = .set_row_names(n))
}

# What every reader returns, for any number of files: the item and tier
# columns of the files it read (`file` holding source numbers), the fault
# records of the files it could not read (the first fault of each; see
# new_faults_()) and the notes of numbers it read leniently (new_notes_()).
new_grids_ <- function(items = reader_columns_(item_columns), tiers = reader_columns_(tier_columns),
                       faults = fault_columns, notes = note_columns) {
  list(items = items, tiers = tiers, faults = faults, notes = notes)
}

# Empty columns as readers give them: `file` holds source numbers, and the
# tier table lacks what the loader adds.
reader_columns_ <- function(columns) {
  columns$file <- integer()
  columns[intersect(names(columns), c(names(item_columns), reader_tier_columns_()))]
}

# The tier columns a reader gives: the rest (the format and encoding the
# file was read in) are the loader's.
reader_tier_columns_ <- function() setdiff(names(tier_columns), c("format", "encoding"))

# The results `parts` of readers as one.
bind_grids_ <- function(parts) {
  if (length(parts) == 1L) return(parts[[1L]])
  list(items = bind_parts_(lapply(parts, `[[`, "items"), names(item_columns)),
       tiers = bind_parts_(lapply(parts, `[[`, "tiers"), reader_tier_columns_()),
       faults = bind_faults_(lapply(parts, `[[`, "faults")),
       notes = bind_faults_(lapply(parts, `[[`, "notes"), note_columns))
}

# Item columns with each tier's items in time order, as Praat keeps them;
# the sort is stable, and items that start at the same time are all kept
# (Praat keeps only the first of them).
in_time_order_ <- function(items) {
  n <- length(items$xmin)
  if (n < 2L) return(items)
  same <- items$file[-1L] == items$file[-n] & items$tier[-1L] == items$tier[-n]
  if (!any(same & items$xmin[-1L] < items$xmin[-n])) return(items)
  ord <- order(items$file, items$tier, items$xmin, method = "radix")
  index <- items$index
  items <- lapply(items, `[`, ord)
  items$index <- index
  items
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
