# The chronological text format, a reader of its own: after its header line,
# the grid's bounds, the number of tiers and each tier's class, name and
# bounds; then the items of all tiers in time order, each as its tier
# number, its times (two for an interval, one for a point) and its text.

# Reads `body` (the file's text after its header line) into a grid:
# list(xmin, xmax, tiers, items).
read_chronological_ <- function(body, file) {
  tok <- cpp_tg_scan_tokens(body)
  val <- token_values_(tok, grepl("!", body, fixed = TRUE, useBytes = TRUE))
  n <- length(val$kind)
  fail <- function(at, where, expected) abort_at_(file, body, tok, val, at, where, expected)
  at <- 0L
  # The next value, which must be of kind `want`.
  next_value <- function(want, where, what) {
    at <<- at + 1L
    if (at > n || val$kind[at] != want || val$status[at] == status_bad) {
      fail(if (at > n) NA else at, where, paste(kind_names[want], what))
    }
    at
  }
  bounds <- function(where, owner) {
    xmin <- val$num[next_value(kind_number, where, sprintf("(the %s's xmin)", owner))]
    xmax <- val$num[next_value(kind_number, where, sprintf("(the %s's xmax)", owner))]
    if (xmin > xmax) fail(at, where, sprintf("a %s xmax not less than its xmin %s", owner, number_text_(xmin)))
    c(xmin, xmax)
  }
  grid <- bounds("", "grid")
  n_tiers <- val$num[next_value(kind_number, "", "(the number of tiers)")]
  if (n_tiers != round(n_tiers)) fail(at, "", "a whole number (the number of tiers)")
  # Each tier takes four values: no room is made for more than are left.
  n_tiers <- min(max(n_tiers, 0), (n - at) %/% 4L + 1L)
  tiers <- list(tier_class = character(n_tiers), tier_name = character(n_tiers),
                xmin = double(n_tiers), xmax = double(n_tiers), size = integer(n_tiers))
  for (t in seq_len(n_tiers)) {
    where <- sprintf("tier %d", t)
    tiers$tier_class[t] <- val$text[next_value(kind_string, where, "(the tier's class)")]
    if (!tiers$tier_class[t] %in% tier_classes) fail(at, where, "the class \"IntervalTier\" or \"TextTier\"")
    tiers$tier_name[t] <- val$text[next_value(kind_string, where, "(the tier's name)")]
    b <- bounds(sprintf("tier %d \"%s\"", t, tiers$tier_name[t]), "tier")
    tiers$xmin[t] <- b[1L]
    tiers$xmax[t] <- b[2L]
  }

  # Each item ends with its text, the only string among the item values.
  rest <- seq.int(at + 1L, length.out = n - at)
  item_fail <- function(i, k, expected) fail(i, sprintf("item %d", k), expected)
  flags <- rest[val$kind[rest] == kind_flag]
  if (length(flags) > 0L) fail(flags[1L], "", "a number or a string (an item of the tiers)")
  ends <- rest[val$kind[rest] == kind_string]
  starts <- c(at + 1L, ends[-length(ends)] + 1L)[seq_along(ends)]
  last <- if (length(ends) > 0L) ends[length(ends)] else at
  if (last < n) item_fail(NA, length(ends) + 1L, "a string (the item's text)")

  number_at <- function(i) val$kind[i] == kind_number & val$status[i] != status_bad
  check <- function(i, expected) {
    bad <- which(!number_at(i))
    if (length(bad) > 0L) item_fail(i[bad[1L]], bad[1L], expected)
  }
  check(starts, "a number (the item's tier)")
  tier <- val$num[starts]
  bad_tier <- which(!(tier %in% seq_len(n_tiers)) | !grepl("^[0-9]+$", tok$tokens[val$tok[starts]]))
  if (length(bad_tier) > 0L) {
    k <- bad_tier[1L]
    item_fail(starts[k], k, sprintf("a tier number from 1 to %d", n_tiers))
  }
  tier <- as.integer(tier)
  is_interval <- tiers$tier_class[tier] == "IntervalTier"
  width <- ends - starts + 1L
  wrong <- which(width != ifelse(is_interval, 4L, 3L))
  if (length(wrong) > 0L) {
    k <- wrong[1L]
    expected <- if (is_interval[k]) "two times and a text for an interval" else "one time and a text for a point"
    item_fail(starts[k] + 1L, k, paste("a string after", expected))
  }
  time1 <- starts + 1L
  time2 <- starts + ifelse(is_interval, 2L, 1L)
  check(time1, "a number (the item's time)")
  check(time2, "a number (the item's xmax)")
  bad_text <- which(val$status[ends] == status_bad)
  if (length(bad_text) > 0L) item_fail(ends[bad_text[1L]], bad_text[1L], "a string (the item's text)")
  xmin <- val$num[time1]
  xmax <- val$num[time2]
  reversed <- which(xmin > xmax)
  if (length(reversed) > 0L) {
    k <- reversed[1L]
    item_fail(starts[k] + 2L, k, sprintf("an xmax not less than the xmin %s", number_text_(xmin[k])))
  }
  soft <- which(val$status[seq_len(last)] == status_lenient)
  if (length(soft) > 0L) warn_lenient_(file, body, tok, val, soft[1L], "", length(soft))

  ord <- order(tier, xmin, method = "radix")
  tier <- tier[ord]
  sizes <- tabulate(tier, nbins = n_tiers)
  tiers$size <- sizes
  items <- list(tier = tier, index = sequence(sizes), xmin = xmin[ord], xmax = xmax[ord],
                label = val$text[ends][ord])
  list(xmin = grid[1L], xmax = grid[2L], tiers = tiers, items = items)
}
