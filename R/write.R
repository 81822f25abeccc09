# The user's entry for writing: a data frame of items (and optionally one of
# tiers) -> TextGrid files, checked and laid out as Praat writes them. The
# bytes themselves are made in write-layout.R.

#' Write Praat TextGrid files
#'
#' Writes the grids of a data frame as TextGrid files, byte for byte as Praat
#' writes them with "Save as text file", "Save as short text file", "Save as
#' chronological text file" or "Save as binary file" under each of its text
#' writing settings. The items are written as given: gaps and overlaps stay
#' (as Praat reads and writes them) unless `fill_gaps = TRUE`.
#'
#' Each file is written into a temporary file in its directory and then
#' renamed over `path`, so a call that fails leaves any existing file as it
#' was and nothing behind.
#'
#' Bad input is an error of class `pelmora_error_argument` (or
#' `pelmora_error_file` for a directory that is missing or not writable) that
#' names the grid, the tier and the item: a missing column, a time that is
#' `NA` or not finite, an `NA` label, `xmin > xmax`, a point whose `xmin` and
#' `xmax` differ, a label that is not valid text in its declared encoding, or
#' (binary format) a text longer than 65,534 characters, which Praat
#' would cut short, or (chronological format) an item that starts after
#' 1e308 s, which Praat would leave out. Input that Praat would read differently from what is
#' written gives a warning of class `pelmora_warning`, and the file is still
#' written as given: intervals of a tier that overlap, two items of a tier at
#' the same time (Praat keeps only one of them when it reads the file), and
#' items outside their tier's bounds.
#'
#' @param x A data frame as [tg_read()] returns it, or made by hand. Needed
#'   columns: `tier_name`, `xmin`, `xmax` and `label`. Optional: `file` (the
#'   grid a row belongs to; without it, all rows are one grid), `tier` (the
#'   tier's number in its grid; without it, tiers are numbered in order of
#'   first appearance of `tier_name`) and `tier_class` (`"IntervalTier"` or
#'   `"TextTier"`; without it, a tier whose items all have `xmin == xmax` is a
#'   point tier). Other columns are ignored. Items are written in time order.
#' @param path The files to write: one per grid of `x`, the grids taken in
#'   order of first appearance of `x$file` (then those that appear only in
#'   `tiers$file`).
#' @param tiers `NULL`, or a data frame as [tg_tiers()] returns it for the
#'   same files: it gives the tiers' order, names, classes and bounds, the
#'   grids' bounds (`grid_xmin`, `grid_xmax`), and the tiers that have no
#'   items. Without it, each grid spans from the smaller of 0 and its
#'   smallest `xmin` to its largest `xmax`, and each tier spans its grid.
#' @param format `"long"`, `"short"`, `"chronological"` or `"binary"`: the
#'   formats of Praat's "Save as text file", "Save as short text file", "Save
#'   as chronological text file" and "Save as binary file".
#' @param encoding The text writing setting of Praat the text formats are
#'   written under: `"UTF-8"` (no byte-order mark), `"UTF-16"` (big-endian,
#'   with a byte-order mark), `"try ASCII, then UTF-16"` or `"try ISO
#'   Latin-1, then UTF-16"` (decided for each file as a whole). The binary
#'   format ignores it.
#' @param fill_gaps If `TRUE`, every gap of an interval tier (also before its
#'   first and after its last interval, up to the tier's bounds) is filled
#'   with an empty interval, as in the grids Praat makes; an interval tier
#'   without intervals gets one empty interval over its bounds.
#' @return `x`, invisibly.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' grid$label[grid$label == "sea"] <- "see"
#' out <- tempfile(fileext = ".TextGrid")
#' tg_write(grid, out, tiers = tg_tiers(path))
#' tg_read(out)[c("tier_name", "xmin", "xmax", "label")]
#'
#' # A grid made by hand: one interval tier, with its gaps filled
#' words <- data.frame(tier_name = "words", xmin = c(0.1, 0.5), xmax = c(0.4, 0.9),
#'                     label = c("hello", "world"))
#' tg_write(words, out, format = "short", fill_gaps = TRUE)
#' cat(readLines(out), sep = "\n")
tg_write <- function(x, path, tiers = NULL,
                     format = c("long", "short", "chronological", "binary"),
                     encoding = c("UTF-8", "UTF-16", "try ASCII, then UTF-16", "try ISO Latin-1, then UTF-16"),
                     fill_gaps = FALSE) {
  format <- choose_arg_(format, "format")
  encoding <- choose_arg_(encoding, "encoding")
  if (!is.logical(fill_gaps) || length(fill_gaps) != 1L || is.na(fill_gaps)) {
    pelmora_abort("`fill_gaps` must be TRUE or FALSE.", class = "pelmora_error_argument")
  }
  grid <- write_grids_(x, tiers, fill_gaps)
  path <- check_write_paths_(path, grid$grids$key)
  if (format == "binary") check_binary_lengths_(grid)
  if (format == "chronological") check_chronological_(grid)
  write_files_(grid, path, format, encoding)
  invisible(x)
}

# The one element of `choices` that `value` names (the first when it is
# the whole default vector).
choose_arg_ <- function(value, what) {
  choices <- eval(formals(tg_write)[[what]])
  if (identical(value, choices)) return(choices[[1L]])
  if (!is.character(value) || length(value) != 1L || !value %in% choices) {
    pelmora_abort(sprintf("`%s` must be one of %s.", what, paste(encodeString(choices, quote = "\""), collapse = ", ")),
                  class = "pelmora_error_argument")
  }
  value
}

# --- From data frames to grids ---------------------------------------------

# The grids of `x` (and `tiers`), checked, as three tables:
#   grids: key (the file, or "1"), xmin, xmax;
#   tiers: grid, tier (its number in the file, from 1), name, class, xmin,
#          xmax, size; in file order;
#   items: grid, tier (row of `tiers`), index (within the tier, from 1),
#          xmin, xmax, label (UTF-8), row (of `x`, 0 for a filled gap);
#          in file, tier and time order.
write_grids_ <- function(x, tiers, fill_gaps) {
  items <- items_input_(x)
  if (is.null(tiers)) {
    keys <- unique(items$key)
    items$grid <- match(items$key, keys)
    tier_table <- tiers_from_items_(items, length(keys))
    grids <- grids_from_items_(items, keys)
  } else {
    tier_input <- tiers_input_(tiers, items)
    if (is.null(x[["file"]]) && length(items$key)) {
      # rows without a file belong to the one grid of `tiers`
      files <- unique(tier_input$key)
      if (length(files) > 1L) {
        pelmora_abort("`x` needs a `file` column to tell which of the grids of `tiers` its rows belong to.",
                      class = "pelmora_error_argument")
      }
      if (length(files) == 1L) items$key[] <- files
    }
    keys <- unique(c(items$key, tier_input$key))
    items$grid <- match(items$key, keys)
    tier_input$grid <- match(tier_input$key, keys)
    tier_table <- tiers_from_table_(tier_input, items, keys)
    grids <- grids_from_table_(tier_input, keys)
  }
  items$tier <- tier_table$item_tier
  tier_table <- tier_table$tiers
  # tiers without bounds of their own (grids given by items) span their grid
  span <- is.na(tier_table$xmin)
  tier_table$xmin[span] <- grids$xmin[tier_table$grid[span]]
  tier_table$xmax[span] <- grids$xmax[tier_table$grid[span]]
  items <- sort_items_for_writing_(items, tier_table)
  check_written_items_(items, tier_table, grids)
  if (fill_gaps) items <- fill_gaps_(items, tier_table)
  tier_table$size <- tabulate(items$tier, length(tier_table$grid))
  warn_items_(items, tier_table, grids)
  list(grids = grids, tiers = tier_table, items = items)
}

# Stops unless `x` (the argument `arg`) is a data frame with the columns
# `needed`, which a grid's `what` need.
check_frame_ <- function(x, arg, needed, what) {
  if (!is.data.frame(x)) {
    pelmora_abort(sprintf("`%s` must be a data frame, not %s.", arg, class(x)[[1L]]), class = "pelmora_error_argument")
  }
  missing <- setdiff(needed, names(x))
  if (length(missing)) {
    pelmora_abort(sprintf("`%s` lacks the column%s %s; a grid's %s need %s.", arg, if (length(missing) > 1L) "s" else "",
                          paste(missing, collapse = ", "), what, paste(needed, collapse = ", ")),
                  class = "pelmora_error_argument")
  }
}

# The item columns of `x`, checked for presence and type: key (the grid's
# file, or "1"), tier_no (or NULL), tier_name, tier_class (or NULL), xmin,
# xmax, label (UTF-8), row.
items_input_ <- function(x) {
  check_frame_(x, "x", c("tier_name", "xmin", "xmax", "label"), "items")
  n <- nrow(x)
  key <- if (is.null(x[["file"]])) rep("1", n) else text_column_(x[["file"]], "x", "file")
  if (anyNA(key)) abort_row_(key, NULL, NULL, which(is.na(key))[1L], "`file` is NA")
  name <- utf8_column_(text_column_(x[["tier_name"]], "x", "tier_name"), key, NULL, "tier name")
  list(
    key = key,
    tier_no = if (is.null(x[["tier"]])) NULL else number_column_(x[["tier"]], "x", "tier", whole = TRUE),
    tier_name = name,
    tier_class = if (is.null(x[["tier_class"]])) NULL else text_column_(x[["tier_class"]], "x", "tier_class"),
    xmin = number_column_(x[["xmin"]], "x", "xmin"),
    xmax = number_column_(x[["xmax"]], "x", "xmax"),
    label = utf8_column_(text_column_(x[["label"]], "x", "label"), key, name, "label"),
    row = seq_len(n)
  )
}

# The tier columns of `tiers`, checked: key, tier_no (or NULL), tier_name,
# tier_class, xmin, xmax, grid_xmin and grid_xmax (or NULL).
tiers_input_ <- function(tiers, items) {
  check_frame_(tiers, "tiers", c("tier_name", "tier_class", "xmin", "xmax"), "tiers")
  n <- nrow(tiers)
  if (is.null(tiers[["file"]])) {
    keys <- unique(items$key)
    if (length(keys) > 1L) {
      pelmora_abort("`tiers` needs a `file` column to tell the tiers of the grids of `x` apart.",
                    class = "pelmora_error_argument")
    }
    key <- rep(if (length(keys)) keys else "1", n)
  } else {
    key <- text_column_(tiers[["file"]], "tiers", "file")
  }
  name <- text_column_(tiers[["tier_name"]], "tiers", "tier_name")
  out <- list(
    key = key,
    tier_no = if (is.null(tiers[["tier"]])) NULL else number_column_(tiers[["tier"]], "tiers", "tier", whole = TRUE),
    tier_name = utf8_column_(name, key, NULL, "tier name"),
    tier_class = text_column_(tiers[["tier_class"]], "tiers", "tier_class"),
    xmin = number_column_(tiers[["xmin"]], "tiers", "xmin"),
    xmax = number_column_(tiers[["xmax"]], "tiers", "xmax"),
    grid_xmin = if (is.null(tiers[["grid_xmin"]])) NULL else number_column_(tiers[["grid_xmin"]], "tiers", "grid_xmin"),
    grid_xmax = if (is.null(tiers[["grid_xmax"]])) NULL else number_column_(tiers[["grid_xmax"]], "tiers", "grid_xmax")
  )
  where <- function(i) sprintf("grid %s, row %d of `tiers`", quote_found(key[i]), i)
  bad <- function(ok, what) {
    i <- which(!ok)
    if (length(i)) pelmora_abort(sprintf("%s: %s.", where(i[1L]), what), class = "pelmora_error_argument")
  }
  bad(!is.na(key), "`file` is NA")
  bad(!is.na(name), "the tier name is NA")
  bad(out$tier_class %in% tier_classes, sprintf("the tier class is %s, not \"IntervalTier\" or \"TextTier\"",
                                                quote_found(out$tier_class[!out$tier_class %in% tier_classes][1L])))
  if (!is.null(out$tier_no)) bad(!is.na(out$tier_no) & out$tier_no >= 1, "the tier number is NA or below 1")
  for (col in c("xmin", "xmax", "grid_xmin", "grid_xmax")) {
    if (!is.null(out[[col]])) bad(is.finite(out[[col]]), sprintf("`%s` is %s; expected a finite number", col, "NA or infinite"))
  }
  bad(out$xmin <= out$xmax, "the tier's xmin is greater than its xmax")
  if (!is.null(out$grid_xmin) && !is.null(out$grid_xmax)) {
    bad(out$grid_xmin <= out$grid_xmax, "the grid's xmin is greater than its xmax")
  }
  out
}

# Tiers of grids given by their items alone: numbered by `x$tier` or by
# first appearance of the name; a point tier where `x$tier_class` says so
# or, without it, where every item has xmin == xmax; spanning their grid.
# Returns list(tiers, item_tier).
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
  class <- item_classes_(items, item_tier, length(first))
  list(
    tiers = list(grid = grid[o], tier = sequence(tabulate(grid[o], n_grids)), name = items$tier_name[first],
                 class = class, xmin = rep(NA_real_, length(first)), xmax = rep(NA_real_, length(first))),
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
  differs <- items$tier_name != items$tier_name[first][item_tier]
  if (any(differs)) {
    i <- which(differs)[1L]
    abort_row_(items$key, NULL, NULL, i, sprintf("tier %d has two names, %s and %s", items$tier_no[i],
                                                 quote_found(items$tier_name[first][item_tier[i]]),
                                                 quote_found(items$tier_name[i])))
  }
  if (!is.null(items$tier_class)) {
    cls <- items$tier_class
    bad <- which(!cls %in% tier_classes)
    if (length(bad)) {
      abort_row_(items$key, items$tier_name, NULL, bad[1L],
                 sprintf("the tier class is %s, not \"IntervalTier\" or \"TextTier\"", quote_found(cls[bad[1L]])))
    }
    differs <- cls != cls[first][item_tier]
    if (any(differs)) {
      i <- which(differs)[1L]
      abort_row_(items$key, items$tier_name, NULL, i, sprintf("the tier is both %s and %s", cls[first][item_tier[i]], cls[i]))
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
  ifelse(wide > 0L, "IntervalTier", "TextTier")
}

# Grids given by their items: from the smaller of 0 and the smallest xmin
# to the largest xmax; the tiers span them (filled in later).
grids_from_items_ <- function(items, keys) {
  n <- length(keys)
  finite <- is.finite(items$xmin) & is.finite(items$xmax)
  lo <- rep(0, n)
  hi <- rep(0, n)
  if (any(finite)) {
    g <- items$grid[finite]
    lo <- pmin(lo, group_min_(items$xmin[finite], g, n), na.rm = TRUE)
    hi <- pmax(group_max_(items$xmax[finite], g, n), group_min_(items$xmin[finite], g, n), na.rm = TRUE)
  }
  list(key = keys, xmin = lo, xmax = hi)
}

group_min_ <- function(x, g, n) {
  out <- rep(NA_real_, n)
  o <- order(g, x)
  out[g[o][!duplicated(g[o])]] <- x[o][!duplicated(g[o])]
  out
}

group_max_ <- function(x, g, n) -group_min_(-x, g, n)

# Tiers as `tiers` gives them; each item is matched to its tier by number
# (when `x` has `tier`) or by name. Returns list(tiers, item_tier).
tiers_from_table_ <- function(t, items, keys) {
  n <- length(t$key)
  number <- if (is.null(t$tier_no)) sequence(tabulate(t$grid, length(keys)))[order(order(t$grid))] else t$tier_no
  o <- order(t$grid, number)
  dup <- duplicated(paste(t$grid, number, sep = "\r")[o])
  if (any(dup)) {
    i <- o[which(dup)[1L]]
    pelmora_abort(sprintf("grid %s: `tiers` has two rows for tier %d.", quote_found(t$key[i]), number[i]),
                  class = "pelmora_error_argument")
  }
  by_name <- is.null(items$tier_no)
  tier_key <- grid_tier_key_(c(t$grid[o], items$grid),
                             if (by_name) c(t$tier_name[o], items$tier_name) else c(number[o], items$tier_no))
  item_tier <- match(tier_key[-seq_len(n)], tier_key[seq_len(n)])
  if (anyNA(item_tier)) {
    i <- which(is.na(item_tier))[1L]
    tier <- if (is.null(items$tier_no)) quote_found(items$tier_name[i]) else sprintf("%d %s", items$tier_no[i], quote_found(items$tier_name[i]))
    abort_row_(items$key, NULL, NULL, i, sprintf("its tier %s is not in `tiers`", tier))
  }
  name <- t$tier_name[o]
  class <- t$tier_class[o]
  if (!is.null(items$tier_no)) {
    differs <- which(items$tier_name != name[item_tier])
    if (length(differs)) {
      i <- differs[1L]
      abort_row_(items$key, NULL, NULL, i, sprintf("tier %d is named %s in `tiers`, %s in `x`", items$tier_no[i],
                                                   quote_found(name[item_tier[i]]), quote_found(items$tier_name[i])))
    }
  }
  if (!is.null(items$tier_class)) {
    differs <- which(items$tier_class != class[item_tier])
    if (length(differs)) {
      i <- differs[1L]
      abort_row_(items$key, items$tier_name, NULL, i, sprintf("the tier is a %s in `tiers`, a %s in `x`",
                                                              class[item_tier[i]], quote_found(items$tier_class[i])))
    }
  }
  grid <- t$grid[o]
  list(
    tiers = list(grid = grid, tier = sequence(tabulate(grid, length(keys))), name = name, class = class,
                 xmin = t$xmin[o], xmax = t$xmax[o]),
    item_tier = item_tier
  )
}

# Grid bounds from `tiers`: its grid_xmin and grid_xmax, or the span of the
# grid's tiers.
grids_from_table_ <- function(t, keys) {
  n <- length(keys)
  lo <- if (is.null(t$grid_xmin)) group_min_(t$xmin, t$grid, n) else t$grid_xmin[match(seq_len(n), t$grid)]
  hi <- if (is.null(t$grid_xmax)) group_max_(t$xmax, t$grid, n) else t$grid_xmax[match(seq_len(n), t$grid)]
  list(key = keys, xmin = lo, xmax = hi)
}

# Items in file, tier and time order (ties by xmax, then by row), numbered
# within their tiers.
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
    # xmin not above the one before: a tie, a fall or an NA
    back <- which_in_pieces_(2L, length(a), function(lo, hi) {
      up <- a[lo:hi] > a[(lo - 1L):(hi - 1L)]
      !up | is.na(up)
    })
    back <- back[!back %in% firsts]
    in_order <- isTRUE(all(a[back] == a[back - 1L] & b[back] >= b[back - 1L]))
  }
  unsorted <- !in_order
  items <- if (unsorted) {
    o <- order(items$grid, items$tier, items$xmin, items$xmax, items$row)
    lapply(items[cols], `[`, o)
  } else {
    items[cols]
  }
  items$index <- sequence(tabulate(items$tier, length(tiers$grid)))
  items
}

# Errors for items that cannot be written: times NA or not finite, xmin >
# xmax, a point whose xmin and xmax differ. One pass finds whether there is
# any; only then are the kinds told apart, in this order.
check_written_items_ <- function(items, tiers, grids) {
  a <- items$xmin
  b <- items$xmax
  point <- tiers$class == "TextTier"
  bad <- which_in_pieces_(1L, length(a), function(lo, hi) {
    x <- a[lo:hi]
    y <- b[lo:hi]
    ok <- is.finite(x) & is.finite(y) & x <= y
    if (any(point)) ok <- ok & !(point[items$tier[lo:hi]] & x != y)
    !ok
  })
  if (length(bad) == 0L) return(invisible())
  fail <- function(bad, what) {
    i <- which(bad)
    if (length(i)) pelmora_abort(sprintf("%s: %s.", item_place_(grids$key, tiers, items, i[1L]), what(i[1L])),
                                 class = "pelmora_error_argument")
  }
  fail(!is.finite(a), function(i) sprintf("xmin is %s; expected a finite number", a[i]))
  fail(!is.finite(b), function(i) sprintf("xmax is %s; expected a finite number", b[i]))
  fail(a > b, function(i) sprintf("xmin %s is greater than xmax %s", number_text_(a[i]), number_text_(b[i])))
  fail(point[items$tier] & a != b, function(i) {
    sprintf("a point's xmin and xmax must be equal, found %s and %s", number_text_(a[i]), number_text_(b[i]))
  })
}

# The indices in from..to for which `test(lo, hi)`, given a piece lo..hi of
# them, is TRUE. Pieces keep a big grid's temporaries small: the memory R
# takes while writing is set by what is alive at once.
which_in_pieces_ <- function(from, to, test, piece = write_piece_records_()) {
  if (from > to) return(integer())
  hits <- list()
  for (lo in seq.int(from, to, by = piece)) {
    hi <- min(to, lo + piece - 1L)
    hits[[length(hits) + 1L]] <- lo - 1L + which(test(lo, hi))
  }
  as.integer(unlist(hits))
}

# The place of item `i` for messages: grid, tier, item and the row of `x`.
item_place_ <- function(keys, tiers, items, i) {
  t <- items$tier[i]
  kind <- if (tiers$class[t] == "TextTier") "point" else "interval"
  row <- if (items$row[i] > 0L) sprintf(" (row %d of `x`)", items$row[i]) else ""
  sprintf("grid %s, tier %d %s, %s %d%s", quote_found(keys[items$grid[i]]), tiers$tier[t], quote_found(tiers$name[t]),
          kind, items$index[i], row)
}

# An error about row `i` of `x`, before its item has a place in a tier.
abort_row_ <- function(key, tier_name, tier_no, i, what) {
  tier <- if (is.null(tier_name)) "" else sprintf(", tier %s", quote_found(tier_name[i]))
  pelmora_abort(sprintf("grid %s%s, row %d of `x`: %s.", quote_found(key[i]), tier, i, what),
                class = "pelmora_error_argument")
}

# Fills the gaps of interval tiers with empty intervals, up to the tier's
# bounds; an interval tier without intervals gets one over its bounds.
fill_gaps_ <- function(items, tiers) {
  interval <- (tiers$class == "IntervalTier")[items$tier]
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
  empty_tiers <- which(tiers$class == "IntervalTier" & tabulate(items$tier, length(tiers$grid)) == 0L)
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

# Warnings for what Praat would read otherwise than it is written:
# overlapping intervals, two items of a tier at the same time, items outside
# their tier's bounds, tiers outside their grid's.
warn_items_ <- function(items, tiers, grids) {
  tier <- items$tier
  a <- items$xmin
  b <- items$xmax
  n <- length(a)
  interval <- tiers$class == "IntervalTier"
  # each item against the one before it, the first item of each tier left
  # out (items are in tier order; `tiers$size` counts them)
  firsts <- cumsum(tiers$size) - tiers$size + 1L
  overlap <- which_in_pieces_(2L, n, function(lo, hi) a[lo:hi] < b[(lo - 1L):(hi - 1L)])
  overlap <- overlap[!overlap %in% firsts & interval[tier[overlap]]]
  same <- which_in_pieces_(2L, n, function(lo, hi) a[lo:hi] == a[(lo - 1L):(hi - 1L)])
  same <- same[!same %in% firsts]
  if (length(overlap)) {
    i <- overlap[1L]
    pelmora_warn(sprintf("%s starts at %s, before the interval before it ends (%s): the intervals overlap%s.",
                         item_place_(grids$key, tiers, items, i), number_text_(a[i]),
                         number_text_(b[i - 1L]), more_(length(overlap), "overlap")))
  }
  if (length(same)) {
    i <- same[1L]
    kind <- if (interval[tier[i]]) "interval" else "point"
    pelmora_warn(sprintf("%s is at the same time (%s) as the %s before it; Praat keeps only one of them when it reads the file%s.",
                         item_place_(grids$key, tiers, items, i), number_text_(a[i]), kind,
                         more_(length(same), "such pair")))
  }
  # (most grids' items lie within every tier's bounds)
  inside <- n == 0L || min(a) >= max(tiers$xmin) && max(b) <= min(tiers$xmax)
  out <- if (inside) integer() else {
    which_in_pieces_(1L, n, function(lo, hi) {
      t <- tier[lo:hi]
      a[lo:hi] < tiers$xmin[t] | b[lo:hi] > tiers$xmax[t]
    })
  }
  if (length(out)) {
    i <- out[1L]
    t <- tier[i]
    pelmora_warn(sprintf("%s (%s to %s) lies outside its tier's bounds (%s to %s)%s.",
                         item_place_(grids$key, tiers, items, i), number_text_(a[i]),
                         number_text_(b[i]), number_text_(tiers$xmin[t]), number_text_(tiers$xmax[t]),
                         more_(length(out), "item outside")))
  }
  g <- tiers$grid
  out <- which(tiers$xmin < grids$xmin[g] | tiers$xmax > grids$xmax[g])
  if (length(out)) {
    t <- out[1L]
    pelmora_warn(sprintf("grid %s, tier %d %s: the tier (%s to %s) lies outside its grid's bounds (%s to %s).",
                         quote_found(grids$key[g[t]]), tiers$tier[t], quote_found(tiers$name[t]),
                         number_text_(tiers$xmin[t]), number_text_(tiers$xmax[t]),
                         number_text_(grids$xmin[g[t]]), number_text_(grids$xmax[g[t]])))
  }
}

more_ <- function(n, what) if (n > 1L) sprintf(" (%d in all)", n) else ""

# Errors for texts the binary format cannot hold: longer than 65,534
# characters, where Praat cuts an ASCII text short and writes a wrong
# length for any other.
check_binary_lengths_ <- function(grid) {
  limit <- 65534L
  t <- grid$tiers
  bad <- which(nchar(t$name, "chars") > limit)
  if (length(bad)) {
    k <- bad[1L]
    pelmora_abort(sprintf("grid %s, tier %d: the tier name has %d characters, more than the binary format holds (65,534).",
                          quote_found(grid$grids$key[t$grid[k]]), t$tier[k], nchar(t$name[k], "chars")),
                  class = "pelmora_error_argument")
  }
  bad <- which(nchar(grid$items$label, "chars") > limit)
  if (length(bad)) {
    i <- bad[1L]
    pelmora_abort(sprintf("%s: the label has %d characters, more than the binary format holds (65,534).",
                          item_place_(grid$grids$key, t, grid$items, i), nchar(grid$items$label[i], "chars")),
                  class = "pelmora_error_argument")
  }
}

# The chronological format: an error for items that start after 1e308 s
# (Praat's writer leaves them out); a warning for tier names with a line
# break, which end the "! name:" comment line before each item, so that the
# file reads otherwise (in Praat too).
check_chronological_ <- function(grid) {
  bad <- which(grid$items$xmin > 1e308)
  if (length(bad)) {
    i <- bad[1L]
    pelmora_abort(sprintf("%s: starts at %s, after 1e+308 s, which the chronological format cannot hold.",
                          item_place_(grid$grids$key, grid$tiers, grid$items, i), number_text_(grid$items$xmin[i])),
                  class = "pelmora_error_argument")
  }
  t <- grid$tiers
  broken <- which(grepl("[\r\n]", t$name) & t$size > 0L)
  if (length(broken)) {
    k <- broken[1L]
    pelmora_warn(sprintf("grid %s, tier %d %s: a tier name with a line break breaks the comment line before each of its items in the chronological format; the file will not read as written.",
                         quote_found(grid$grids$key[t$grid[k]]), t$tier[k], quote_found(t$name[k])))
  }
}

# --- Checking columns -----------------------------------------------------------

text_column_ <- function(v, frame, col) {
  if (is.factor(v)) v <- as.character(v)
  if (!is.character(v)) {
    pelmora_abort(sprintf("`%s$%s` must be a character vector, not %s.", frame, col, class(v)[[1L]]),
                  class = "pelmora_error_argument")
  }
  v
}

number_column_ <- function(v, frame, col, whole = FALSE) {
  if (!is.numeric(v) || (whole && !is.integer(v) && any(v != round(v), na.rm = TRUE))) {
    pelmora_abort(sprintf("`%s$%s` must be a %s vector, not %s.", frame, col, if (whole) "whole-number" else "numeric",
                          class(v)[[1L]]), class = "pelmora_error_argument")
  }
  if (whole) as.integer(v) else as.double(v)
}

# Labels or names as UTF-8, from any declared encoding; NA and bytes that
# are not valid in their encoding are errors naming the first such row.
utf8_column_ <- function(v, key, tier_name, what) {
  if (anyNA(v)) {
    i <- which(is.na(v))[1L]
    abort_row_(key, tier_name, NULL, i, sprintf("the %s is NA", what))
  }
  enc <- Encoding(v)
  bytes <- enc == "bytes"
  if (any(bytes)) {
    i <- which(bytes)[1L]
    abort_row_(key, tier_name, NULL, i, sprintf("the %s is marked as bytes, not text in an encoding", what))
  }
  # texts in the native encoding are UTF-8 already in a UTF-8 locale; the
  # column is copied only when some text has to be converted
  convert <- enc == "latin1"
  if (!isTRUE(l10n_info()[["UTF-8"]])) convert <- convert | enc == "unknown"
  rm(enc)
  if (any(convert)) v[convert] <- enc2utf8(v[convert])
  bad <- !validUTF8(v)
  if (any(bad)) {
    i <- which(bad)[1L]
    shown <- quote_found(iconv(v[i], "UTF-8", "UTF-8", sub = "byte"))
    abort_row_(key, tier_name, NULL, i, sprintf("the %s %s is not valid text in its encoding", what, shown))
  }
  v
}

# --- Paths -------------------------------------------------------------------

# `path` checked: one distinct file per grid, in a directory that exists
# and can be written to.
check_write_paths_ <- function(path, keys) {
  if (!is.character(path) || anyNA(path) || any(!nzchar(path))) {
    pelmora_abort("`path` must be a character vector of file names, without NA or empty names.",
                  class = "pelmora_error_argument")
  }
  if (length(path) != length(keys)) {
    pelmora_abort(sprintf("`path` has %d element%s, but `x` has %d grid%s; give one path per grid.", length(path),
                          if (length(path) == 1L) "" else "s", length(keys), if (length(keys) == 1L) "" else "s"),
                  class = "pelmora_error_argument")
  }
  path <- path.expand(path)
  full <- file.path(normalizePath(dirname(path), mustWork = FALSE), basename(path))
  dup <- duplicated(full)
  if (any(dup)) {
    pelmora_abort(sprintf("`path` names the file %s for two grids.", quote_found(path[dup][1L])),
                  class = "pelmora_error_argument")
  }
  dirs <- unique(dirname(path))
  missing <- dirs[!dir.exists(dirs)]
  if (length(missing)) {
    pelmora_abort(sprintf("%s: the directory does not exist.", missing[1L]), class = "pelmora_error_file", file = missing[1L])
  }
  locked <- dirs[file.access(dirs, 2L) != 0L]
  if (length(locked)) {
    pelmora_abort(sprintf("%s: the directory is not writable.", locked[1L]), class = "pelmora_error_file", file = locked[1L])
  }
  is_dir <- dir.exists(path)
  if (any(is_dir)) {
    pelmora_abort(sprintf("%s: is a directory, not a file.", path[is_dir][1L]), class = "pelmora_error_file",
                  file = path[is_dir][1L])
  }
  path
}
