# Verbs on the tiers of grids: renamed, removed, duplicated, inserted, and
# their gaps filled; as Praat's "Set tier name", "Remove tier", "Duplicate
# tier" and "Insert interval tier" / "Insert point tier" do it, for every
# grid at once.

#' Rename, remove, duplicate and insert tiers; fill gaps
#'
#' `tg_rename_tier()` gives the tier a new name (Praat's "Set tier name"),
#' `tg_remove_tier()` removes it ("Remove tier"), `tg_duplicate_tier()` puts
#' a copy of it, named `name`, at `position` ("Duplicate tier"), and
#' `tg_insert_tier()` puts a new tier there ("Insert interval tier", "Insert
#' point tier"): an interval tier with one empty interval over the grid, or
#' a point tier without points. `tg_fill_gaps()` fills every gap of every
#' interval tier with an empty interval, also before the first and after the
#' last interval, up to the tier's bounds, as in the grids Praat makes; an
#' interval tier without intervals gets one over its bounds. Written with
#' [tg_write()], the results are the bytes Praat saves after the same
#' commands.
#'
#' Where Praat refuses, these refuse with an error of class
#' `pelmora_error_argument` that names the grid and the tier, and `x` is not
#' changed: a grid without the tier, or the removal of a grid's only tier.
#' A `position` past the last tier puts the tier last, as in Praat.
#'
#' @inheritParams tg_crop
#' @param tier The tier, by name or by number (a name shared by two tiers
#'   of a grid is an error: give the number).
#' @param name The name of the renamed, copied or new tier.
#' @param position The number the copied or new tier gets, from 1; `NULL`
#'   puts a copy right after its tier, and a new tier last.
#' @param class `"IntervalTier"` or `"TextTier"` (a point tier).
#' @return A table like `x`, with its tier table attached and current.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' grid <- tg_insert_tier(grid, "notes", position = 1)
#' grid <- tg_duplicate_tier(grid, "words", "words (checked)")
#' grid <- tg_rename_tier(grid, "tones", "ToBI")
#' grid <- tg_remove_tier(grid, "phones")
#' attr(grid, "tiers")[c("tier", "tier_name", "tier_class", "size")]
#'
#' # gaps filled, as Praat's own grids have them
#' words <- data.frame(tier_name = "words", xmin = c(0.1, 0.5), xmax = c(0.4, 0.9),
#'                     label = c("hello", "world"))
#' tg_fill_gaps(tg_grid(words, xmax = 1))[c("xmin", "xmax", "label")]
tg_rename_tier <- function(x, tier, name, file = NULL) {
  m <- edit_model_(x)
  name <- check_name_(name)
  rows <- edit_tier_(m, tier, which(edit_grids_(m, file)))
  m$tiers$tier_name[rows] <- name
  edit_table_(m, x)
}

#' @rdname tg_rename_tier
#' @export
tg_remove_tier <- function(x, tier, file = NULL) {
  m <- edit_model_(x)
  rows <- edit_tier_(m, tier, which(edit_grids_(m, file)))
  only <- tabulate(m$tiers$grid, length(m$grids$file))[m$tiers$grid[rows]] == 1L
  if (any(only)) {
    t <- rows[only][[1L]]
    abort_place_(edit_place_(m, t), "the tier is the grid's only one, which cannot be removed")
  }
  drop <- logical(length(m$tiers$grid))
  drop[rows] <- TRUE
  edit_table_(drop_tiers_(m, drop), x)
}

#' @rdname tg_rename_tier
#' @export
tg_duplicate_tier <- function(x, tier, name, position = NULL, file = NULL) {
  m <- edit_model_(x)
  name <- check_name_(name)
  rows <- edit_tier_(m, tier, which(edit_grids_(m, file)))
  at <- if (is.null(position)) m$tiers$tier[rows] + 1L else check_position_(position)
  new <- lapply(m$tiers, `[`, rows)
  new$tier_name <- rep(name, length(rows))
  copied <- which(m$items$tier %in% rows)
  copies <- lapply(m$items, `[`, copied)
  copies$tier <- length(m$tiers$grid) + match(copies$tier, rows)
  edit_table_(add_tiers_(m, new, at, copies), x)
}

#' @rdname tg_rename_tier
#' @export
tg_insert_tier <- function(x, name, class = "IntervalTier", position = NULL, file = NULL) {
  m <- edit_model_(x)
  name <- check_name_(name)
  class <- check_choice_(class, tier_classes, "class")
  g <- which(edit_grids_(m, file))
  n <- length(g)
  at <- if (is.null(position)) rep(.Machine$integer.max, n) else check_position_(position)
  new <- list(grid = g, tier = rep(NA_integer_, n), tier_name = rep(name, n), tier_class = rep(class, n),
              xmin = m$grids$xmin[g], xmax = m$grids$xmax[g], size = rep(0L, n))
  items <- NULL
  if (class == interval_tier) {
    items <- list(grid = g, tier = length(m$tiers$grid) + seq_len(n), xmin = m$grids$xmin[g], xmax = m$grids$xmax[g],
                  label = rep("", n), row = rep(0L, n))
  }
  edit_table_(add_tiers_(m, new, at, items), x)
}

#' @rdname tg_rename_tier
#' @export
tg_fill_gaps <- function(x, file = NULL) {
  m <- edit_model_(x)
  sel <- edit_grids_(m, file)
  filled <- fill_gaps_(m$items, m$tiers)
  keep <- filled$row > 0L | sel[filled$grid]
  m$items <- lapply(filled, `[`, keep)
  edit_table_(m, x)
}

# --- Helpers ------------------------------------------------------------------------

# `position` checked: one whole number from 1.
check_position_ <- function(position) {
  if (!is.numeric(position) || length(position) != 1L || is.na(position) || position < 1 ||
      position != round(position)) {
    pelmora_abort_("`position` must be one whole number from 1.", class = "pelmora_error_argument")
  }
  position
}

# The model without the tiers `drop` (logical per tier row) and their items.
drop_tiers_ <- function(m, drop) {
  keep_items <- !drop[m$items$tier]
  m$items <- lapply(m$items, `[`, keep_items)
  m$items$tier <- cumsum(!drop)[m$items$tier]
  m$tiers <- lapply(m$tiers, `[`, !drop)
  m
}

# The model with the tiers `new` (columns of the model's tiers, one row per
# tier) put in their grids at the numbers `at` (past the last: last), and
# the `items` of them (their `tier` the row the new tier will have: after
# the existing ones, in order of `new`).
add_tiers_ <- function(m, new, at, items = NULL) {
  count <- tabulate(m$tiers$grid, length(m$grids$file))
  at <- pmin(rep_len(as.double(at), length(new$grid)), count[new$grid] + 1)
  # a new tier numbered k goes before the tier that has k now
  order_key <- c(as.double(m$tiers$tier), at - 0.5)
  cols <- names(m$tiers)
  m$tiers <- lapply(cols, function(col) c(m$tiers[[col]], new[[col]]))
  names(m$tiers) <- cols
  m$tiers$order <- order_key
  if (!is.null(items)) m$items <- bind_items_(m$items, items[c("grid", "tier", "xmin", "xmax", "label", "row")])
  m
}
