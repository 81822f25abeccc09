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
  grid_xmax = double()
)

# The two kinds of tier, by the class names Praat writes.
tier_classes <- c("IntervalTier", "TextTier")

# A data frame with the columns of `schema`, in its order, from the list
# `columns` (missing ones empty, of their type); `problems` (if not NULL) is
# attached for tg_problems().
schema_frame_ <- function(columns, schema, problems = NULL) {
  for (name in names(schema)) {
    if (is.null(columns[[name]])) columns[[name]] <- schema[[name]]
  }
  out <- new_data_frame(columns[names(schema)], length(columns[[1L]]))
  if (!is.null(problems)) attr(out, "problems") <- problems
  out
}

# A list of equal-length columns as a data.frame, without copying them.
new_data_frame <- function(columns, n) {
  structure(columns, class = "data.frame", row.names = .set_row_names(n))
}
