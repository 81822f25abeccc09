# Items within items: each item of one tier with the interval of another tier
# that holds it (phones in words, words in utterances), in every grid at once.

#' The interval around each item of another tier
#'
#' For every item (interval or point) of the tier `inner`, the interval of
#' the interval tier `outer` of the same grid that holds its midpoint (for a
#' point, its time), found by the rule of [tg_at()] (Praat's "Get interval at
#' time"). Taking the midpoint keeps an inner interval that shares a boundary
#' with its outer one inside it, and does not need the tiers' boundaries to
#' line up exactly.
#'
#' @param x An item table from [tg_read()], of one grid or many.
#' @param inner The tier whose items are looked up: a name or a number. Grids
#'   without such a tier contribute no rows; a name that two tiers of one grid
#'   share is an error (give the number instead).
#' @param outer The interval tier to look in, a name or a number. Every grid
#'   that has the tier `inner` must have it.
#' @return The rows of `x` for the items of `inner`, in the order of `x`,
#'   with four more columns: `outer_index`, `outer_xmin`, `outer_xmax` and
#'   `outer_label`, the interval of `outer` that holds the item's midpoint
#'   (`NA` where none does); of the class of `x` (a tibble stays a tibble),
#'   with its `"tiers"` attribute.
#' @seealso [tg_at()] for the interval at any times.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' phones <- tg_nest(grid, "phones", "words")
#' phones[c("index", "xmin", "xmax", "label", "outer_index", "outer_label")]
#'
#' # the phones of each word
#' tapply(phones$label, phones$outer_index, paste, collapse = " ")
#'
#' # the word at each tone (a point tier)
#' tg_nest(grid, "tones", "words")[c("xmin", "label", "outer_label")]
tg_nest <- function(x, inner, outer) {
  check_items_(x)
  inner_picked <- pick_tier_(x, inner, "inner")
  has_inner <- !is.na(inner_picked$tier)
  if (!any(has_inner)) {
    pelmora_abort_(sprintf("No grid of `x` has a tier %s (`inner`).", tier_asked_(inner)),
                  class = "pelmora_error_argument")
  }
  outer_picked <- pick_tier_(x, outer, "outer")
  outer_picked$tier[!has_inner] <- NA_integer_
  require_tier_(outer_picked[has_inner, , drop = FALSE], outer, "outer", interval = TRUE)

  at <- match(x$file, inner_picked$file)
  rows <- which(x$tier == inner_picked$tier[at])
  mid <- (x$xmin[rows] + x$xmax[rows]) / 2
  sel <- picked_rows_(x, outer_picked)
  hit <- sel$rows[interval_at_(sel$grid, x$xmin[sel$rows], x$xmax[sel$rows], sel$id[at[rows]], mid)]
  out <- lapply(x, `[`, rows)
  outer <- lapply(x[names(outer_columns_())], `[`, hit)
  out[paste0("outer_", names(outer))] <- outer
  out <- new_data_frame_(out, length(rows))
  attr(out, "tiers") <- attr(x, "tiers", exact = TRUE)
  like_input_(out, x)
}

# The item columns that tg_nest() adds for the outer interval, as
# `outer_` plus the name.
outer_columns_ <- function() item_columns[c("index", "xmin", "xmax", "label")]
