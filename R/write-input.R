# The writer's input checked: the columns of `x` and of a tier table (the
# `tiers` argument or the attribute "tiers" of `x`), and how messages name
# a row of either.

# --- Places in messages ------------------------------------------------------------

# A place: its non-empty parts joined by ": ", the grid first
# (`a.TextGrid: tier 2 "words": interval 3 (row 5 of `x`)`). A grid of `x`
# without a `file` column has no name ("") and is left out.
join_place_ <- function(...) {
  parts <- c(...)
  paste(parts[nzchar(parts)], collapse = ": ")
}

# An error of the argument kind at `place`: "place: what."
abort_place_ <- function(place, what) {
  message <- if (nzchar(place)) sprintf("%s: %s.", place, what) else sprintf("%s.", what)
  pelmora_abort_(message, class = "pelmora_error_argument")
}

# A tier by number and name, or by name where its number is not known (NA).
tier_named_ <- function(number, name) {
  if (is.na(number)) sprintf("tier %s", quote_shown_(name)) else tier_text_(number, name)
}

row_text_ <- function(row, frame = "`x`") sprintf("row %d of %s", row, frame)

# The place of input item `i` (of items_input_()), before its tier is
# numbered: grid, tier (by number where `x` has one), row of `x`.
input_place_ <- function(items, i) {
  join_place_(items$key[i], tier_named_(items$tier_no[i] %||% NA, items$tier_name[i]), row_text_(items$row[i]))
}

# How messages name the tier table in use, and what they add where `x`
# and the table disagree: `tiers`, or the table attached to `x`.
table_source_ <- function(attached) {
  if (attached) {
    list(attached = TRUE, arg = "attr(x, \"tiers\")", name = "the tier table attached to `x` (attribute \"tiers\")",
         hint = "; update it, or drop it with `attr(x, \"tiers\") <- NULL` to write the grid from `x` alone")
  } else {
    list(attached = FALSE, arg = "tiers", name = "`tiers`", hint = "")
  }
}

# --- Tables and columns ------------------------------------------------------------

# Stops unless `x` (the argument `arg`) is a data frame with the columns
# `needed`, which a grid's `what` need.
check_frame_ <- function(x, arg, needed, what) {
  if (!is.data.frame(x)) {
    pelmora_abort_(sprintf("`%s` must be a data frame, not %s.", arg, class(x)[[1L]]), class = "pelmora_error_argument")
  }
  missing <- setdiff(needed, names(x))
  if (length(missing)) {
    pelmora_abort_(sprintf("`%s` lacks the column%s %s; a grid's %s need %s.", arg, if (length(missing) > 1L) "s" else "",
                          paste(missing, collapse = ", "), what, paste(needed, collapse = ", ")),
                  class = "pelmora_error_argument")
  }
}

text_column_ <- function(v, frame, col) {
  if (is.factor(v)) v <- as.character(v)
  if (!is.character(v)) {
    pelmora_abort_(sprintf("`%s$%s` must be a character vector, not %s.", frame, col, class(v)[[1L]]),
                  class = "pelmora_error_argument")
  }
  v
}

number_column_ <- function(v, frame, col, whole = FALSE) {
  if (!is.numeric(v) || (whole && !is.integer(v) && any(v != round(v), na.rm = TRUE))) {
    pelmora_abort_(sprintf("`%s$%s` must be a %s vector, not %s.", frame, col, if (whole) "whole-number" else "numeric",
                          class(v)[[1L]]), class = "pelmora_error_argument")
  }
  if (whole) as.integer(v) else as.double(v)
}

# Texts (labels or names) as UTF-8, from any declared encoding. NA and
# bytes that are not valid in their encoding are errors at `place(i)`, the
# place of the first such text.
utf8_column_ <- function(v, what, place) {
  if (anyNA(v)) {
    i <- which(is.na(v))[1L]
    abort_place_(place(i), sprintf("the %s is NA", what))
  }
  enc <- Encoding(v)
  bytes <- enc == "bytes"
  if (any(bytes)) {
    i <- which(bytes)[1L]
    abort_place_(place(i), sprintf("the %s is marked as bytes, not text in an encoding", what))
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
    shown <- quote_shown_(iconv(v[i], "UTF-8", "UTF-8", sub = "byte"))
    abort_place_(place(i), sprintf("the %s %s is not valid text in its encoding", what, shown))
  }
  v
}

# --- The items -------------------------------------------------------------------

# The item columns of `x`, checked for presence and type: key (the grid's
# file, "" without a `file` column), tier_no (or NULL), tier_name (UTF-8),
# tier_class (or NULL), xmin, xmax, label (as given; made UTF-8 once its
# tier is known), row. The times are checked once the items have tiers.
items_input_ <- function(x) {
  check_frame_(x, "x", c("tier_name", "xmin", "xmax", "label"), "items")
  n <- nrow(x)
  key <- if (is.null(x[["file"]])) rep("", n) else text_column_(x[["file"]], "x", "file")
  if (anyNA(key)) abort_place_(row_text_(which(is.na(key))[1L]), "`file` is NA")
  tier_no <- if (is.null(x[["tier"]])) NULL else number_column_(x[["tier"]], "x", "tier", whole = TRUE)
  if (!is.null(tier_no)) {
    bad <- which(is.na(tier_no) | tier_no < 1L)
    if (length(bad)) {
      i <- bad[1L]
      abort_place_(join_place_(key[i], row_text_(i)), sprintf("the tier number is %s; expected a whole number from 1", tier_no[i]))
    }
  }
  name <- text_column_(x[["tier_name"]], "x", "tier_name")
  name <- utf8_column_(name, "tier name", function(i) join_place_(key[i], row_text_(i)))
  tier_class <- if (is.null(x[["tier_class"]])) NULL else text_column_(x[["tier_class"]], "x", "tier_class")
  if (!is.null(tier_class)) {
    bad <- which(!tier_class %in% tier_classes)
    if (length(bad)) {
      i <- bad[1L]
      abort_place_(join_place_(key[i], tier_named_(if (is.null(tier_no)) NA else tier_no[i], name[i]), row_text_(i)),
                sprintf("the tier class is %s; expected %s", quote_shown_(tier_class[i]), class_choices_()))
    }
  }
  list(
    key = key, tier_no = tier_no, tier_name = name, tier_class = tier_class,
    xmin = number_column_(x[["xmin"]], "x", "xmin"),
    xmax = number_column_(x[["xmax"]], "x", "xmax"),
    label = text_column_(x[["label"]], "x", "label"),
    row = seq_len(n)
  )
}

class_choices_ <- function() paste(vapply(tier_classes, quote_shown_, ""), collapse = " or ")

# --- The tier table ----------------------------------------------------------------

# The tier table in use, checked, or NULL: `tiers` when given; else the
# attribute "tiers" of `x`, its rows for the grids `x` holds (all of them
# when `x` has no `file` column and the table describes one grid; none when
# it describes more).
tier_table_input_ <- function(x, tiers, items) {
  if (!is.null(tiers)) return(tiers_input_(tiers, items, table_source_(FALSE)))
  attached <- attr(x, "tiers", exact = TRUE)
  if (is.null(attached)) return(NULL)
  source <- table_source_(TRUE)
  check_frame_(attached, source$arg, c("file", "tier_name", "tier_class", "xmin", "xmax"), "tiers")
  files <- text_column_(attached[["file"]], source$arg, "file")
  keep <- if (is.null(x[["file"]])) {
    if (length(unique(files)) == 1L) rep(TRUE, length(files)) else rep(FALSE, length(files))
  } else {
    files %in% items$key
  }
  if (!any(keep)) return(NULL)
  tiers_input_(attached, items, source, rows = which(keep))
}

# The columns of the tier table `tiers` (its rows `rows`), checked: key,
# row, tier_no (or NULL), tier_name, tier_class, xmin, xmax, grid_xmin and
# grid_xmax (or NULL), format and encoding (NA where not known), and the
# table's `source` (table_source_()).
tiers_input_ <- function(tiers, items, source, rows = NULL) {
  arg <- source$arg
  check_frame_(tiers, arg, c("tier_name", "tier_class", "xmin", "xmax"), "tiers")
  if (is.null(rows)) rows <- seq_len(nrow(tiers))
  col <- function(name) if (is.null(tiers[[name]])) NULL else tiers[[name]][rows]
  n <- length(rows)
  if (is.null(tiers[["file"]])) {
    keys <- unique(items$key)
    if (length(keys) > 1L) {
      pelmora_abort_(sprintf("`%s` needs a `file` column to tell the tiers of the grids of `x` apart.", arg),
                    class = "pelmora_error_argument")
    }
    key <- rep(if (length(keys)) keys else "", n)
  } else {
    key <- text_column_(col("file"), arg, "file")
  }
  whole <- function(name) if (is.null(col(name))) NULL else number_column_(col(name), arg, name, whole = TRUE)
  number <- function(name) if (is.null(col(name))) NULL else number_column_(col(name), arg, name)
  text <- function(name) if (is.null(col(name))) rep(NA_character_, n) else text_column_(col(name), arg, name)
  out <- list(
    key = key, row = rows, tier_no = whole("tier"),
    tier_name = text_column_(col("tier_name"), arg, "tier_name"),
    tier_class = text_column_(col("tier_class"), arg, "tier_class"),
    xmin = number("xmin"), xmax = number("xmax"), grid_xmin = number("grid_xmin"), grid_xmax = number("grid_xmax"),
    format = text("format"), encoding = text("encoding"), source = source
  )
  frame <- sprintf("`%s`", arg)
  bad <- function(ok, what) {
    i <- which(!ok)
    if (length(i)) {
      k <- i[1L]
      abort_place_(join_place_(key[k], row_text_(rows[k], frame)), paste0(if (is.function(what)) what(k) else what, source$hint))
    }
  }
  bad(!is.na(key), "`file` is NA")
  out$tier_name <- utf8_column_(out$tier_name, "tier name",
                                function(k) paste0(join_place_(key[k], row_text_(rows[k], frame)), source$hint))
  bad(out$tier_class %in% tier_classes,
      function(k) sprintf("the tier class is %s; expected %s", quote_shown_(out$tier_class[k]), class_choices_()))
  if (!is.null(out$tier_no)) bad(!is.na(out$tier_no) & out$tier_no >= 1, "the tier number is NA or below 1")
  for (name in c("xmin", "xmax", "grid_xmin", "grid_xmax")) {
    v <- out[[name]]
    if (!is.null(v)) bad(is.finite(v), function(k) sprintf("`%s` is %s; expected a finite number", name, v[k]))
  }
  bad(out$xmin <= out$xmax, function(k) {
    sprintf("the tier's xmin %s is greater than its xmax %s", number_text_(out$xmin[k]), number_text_(out$xmax[k]))
  })
  if (!is.null(out$grid_xmin) && !is.null(out$grid_xmax)) {
    bad(out$grid_xmin <= out$grid_xmax, function(k) {
      sprintf("the grid's xmin %s is greater than its xmax %s", number_text_(out$grid_xmin[k]),
              number_text_(out$grid_xmax[k]))
    })
  }
  bad(is.na(out$format) | out$format %in% write_formats, function(k) {
    sprintf("the format is %s; expected %s or NA", quote_shown_(out$format[k]),
            paste(vapply(write_formats, quote_shown_, ""), collapse = ", "))
  })
  out
}
