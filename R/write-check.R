# What the writer refuses (errors) and what it writes as given but will read
# back otherwise (warnings), for the grids of write-grid.R, each message
# naming the grid, the tier and the item.

# --- Places ------------------------------------------------------------------------

# The place of item `i` (a row of `grid$items`): grid, tier, and the row of
# `x`; `indexed` adds the item's number in its tier (once the items are in
# order), a filled gap having no row.
item_place_ <- function(grid, i, indexed = TRUE) {
  items <- grid$items
  t <- items$tier[i]
  tiers <- grid$tiers
  row <- items$row[i]
  item <- if (indexed) {
    kind <- if (is_point_tier_(tiers$tier_class[t])) "point" else "interval"
    paste0(item_text_(kind, items$index[i]), if (row > 0L) sprintf(" (%s)", row_text_(row)) else "")
  } else {
    row_text_(row)
  }
  join_place_(grid$grids$file[items$grid[i]], tier_text_(tiers$tier[t], tiers$tier_name[t]), item)
}

# The place of item `i` before the items are in order: grid, tier, row.
row_place_ <- function(grid, i) item_place_(grid, i, indexed = FALSE)

tier_place_ <- function(grid, t) {
  tiers <- grid$tiers
  join_place_(grid$grids$file[tiers$grid[t]], tier_text_(tiers$tier[t], tiers$tier_name[t]))
}

more_ <- function(n, what = "in all") if (n > 1L) sprintf(" (%d %s)", n, what) else ""

# --- Errors --------------------------------------------------------------------------

# Times that are NA or not finite, named by their row of `x` (they have no
# place in their tier's order).
check_times_ <- function(grid) {
  a <- grid$items$xmin
  b <- grid$items$xmax
  bad <- which_in_pieces_(1L, length(a), function(lo, hi) !(is.finite(a[lo:hi]) & is.finite(b[lo:hi])))
  if (length(bad) == 0L) return(invisible())
  i <- bad[1L]
  what <- if (is.finite(a[i])) sprintf("xmax is %s", b[i]) else sprintf("xmin is %s", a[i])
  abort_place_(row_place_(grid, i), paste0(what, "; expected a finite number"))
}

# Items in order that cannot be written: xmin > xmax, a point whose xmin
# and xmax differ. One pass finds whether there is any; only then are the
# kinds told apart, in this order.
check_item_order_ <- function(grid) {
  items <- grid$items
  a <- items$xmin
  b <- items$xmax
  point <- is_point_tier_(grid$tiers$tier_class)
  bad <- which_in_pieces_(1L, length(a), function(lo, hi) {
    x <- a[lo:hi]
    y <- b[lo:hi]
    ok <- x <= y
    if (any(point)) ok <- ok & !(point[items$tier[lo:hi]] & x != y)
    !ok
  })
  if (length(bad) == 0L) return(invisible())
  fail <- function(bad, what) {
    i <- which(bad)
    if (length(i)) abort_place_(item_place_(grid, i[1L]), what(i[1L]))
  }
  fail(a > b, function(i) sprintf("xmin %s is greater than xmax %s", number_text_(a[i]), number_text_(b[i])))
  fail(point[items$tier] & a != b, function(i) {
    sprintf("a point's xmin and xmax must be equal, found %s and %s", number_text_(a[i]), number_text_(b[i]))
  })
}

# Errors for what a grid's format cannot hold. The binary format: texts
# longer than 65,534 characters, where Praat cuts an ASCII text short and
# writes a wrong length for any other. The chronological format: items
# that start after 1e308 s, which Praat's writer leaves out; and a warning
# for tier names with a line break, which end the "! name:" comment line
# before each item, so that the file reads otherwise (in Praat too).
check_formats_ <- function(grid) {
  format <- grid$grids$format
  tiers <- grid$tiers
  items <- grid$items
  if (any(format == "binary")) {
    limit <- 65534L
    binary <- format == "binary"
    long <- function(s, owner) which(binary[owner] & nchar(s, "chars") > limit)
    bad <- long(tiers$tier_name, tiers$grid)
    if (length(bad)) {
      abort_place_(tier_place_(grid, bad[1L]), sprintf("the tier name has %d characters, more than the binary format holds (65,534)",
                                                     nchar(tiers$tier_name[bad[1L]], "chars")))
    }
    bad <- long(items$label, items$grid)
    if (length(bad)) {
      abort_place_(item_place_(grid, bad[1L]), sprintf("the label has %d characters, more than the binary format holds (65,534)",
                                                     nchar(items$label[bad[1L]], "chars")))
    }
  }
  if (any(format == "chronological")) {
    chronological <- format == "chronological"
    bad <- which(chronological[items$grid] & items$xmin > 1e308)
    if (length(bad)) {
      i <- bad[1L]
      abort_place_(item_place_(grid, i), sprintf("starts at %s, after 1e+308 s, which the chronological format cannot hold",
                                              number_text_(items$xmin[i])))
    }
    broken <- which(chronological[tiers$grid] & grepl("[\r\n]", tiers$tier_name) & tiers$size > 0L)
    if (length(broken)) {
      pelmora_warn_(sprintf("%s: a tier name with a line break breaks the comment line before each of its items in the chronological format; the file will not read as written%s.",
                           tier_place_(grid, broken[1L]), more_(length(broken), "such tiers")))
    }
  }
}

# --- Warnings ------------------------------------------------------------------------

# Warnings for items that will read back otherwise than written:
# overlapping intervals, two items of a tier at the same time (Praat keeps
# one), items outside their tier's bounds, tiers outside their grid's.
warn_items_ <- function(grid) {
  items <- grid$items
  tiers <- grid$tiers
  grids <- grid$grids
  tier <- items$tier
  a <- items$xmin
  b <- items$xmax
  n <- length(a)
  interval <- !is_point_tier_(tiers$tier_class)
  # each item against the one before it, the first item of each tier left
  # out (items are in tier order; `tiers$size` counts them)
  firsts <- cumsum(tiers$size) - tiers$size + 1L
  overlap <- which_in_pieces_(2L, n, function(lo, hi) a[lo:hi] < b[(lo - 1L):(hi - 1L)])
  overlap <- overlap[!overlap %in% firsts & interval[tier[overlap]]]
  same <- which_in_pieces_(2L, n, function(lo, hi) a[lo:hi] == a[(lo - 1L):(hi - 1L)])
  same <- same[!same %in% firsts]
  if (length(overlap)) {
    i <- overlap[1L]
    pelmora_warn_(sprintf("%s: starts at %s, before the end of the interval before it (%s); the intervals overlap%s.",
                         item_place_(grid, i), number_text_(a[i]), number_text_(b[i - 1L]),
                         more_(length(overlap), "overlaps in all")))
  }
  if (length(same)) {
    i <- same[1L]
    kind <- if (interval[tier[i]]) "interval" else "point"
    pelmora_warn_(sprintf("%s: at the same time (%s) as the %s before it; Praat keeps only one of them when it reads the file%s.",
                         item_place_(grid, i), number_text_(a[i]), kind, more_(length(same), "such pairs in all")))
  }
  # bounds from the tier table attached to `x` may be out of date
  attached <- function(g) !is.null(grid$source) && grid$source$attached && grids$described[g]
  bounds_from <- function(g) if (attached(g)) paste0(" in ", grid$source$name) else ""
  hint <- function(g) if (attached(g)) grid$source$hint else ""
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
    g <- items$grid[i]
    pelmora_warn_(sprintf("%s: the item (%s to %s) lies outside its tier's bounds (%s to %s)%s%s%s.",
                         item_place_(grid, i), number_text_(a[i]), number_text_(b[i]), number_text_(tiers$xmin[t]),
                         number_text_(tiers$xmax[t]), bounds_from(g), more_(length(out), "items outside in all"),
                         hint(g)))
  }
  g <- tiers$grid
  out <- which(tiers$xmin < grids$xmin[g] | tiers$xmax > grids$xmax[g])
  if (length(out)) {
    t <- out[1L]
    pelmora_warn_(sprintf("%s: the tier (%s to %s) lies outside its grid's bounds (%s to %s)%s%s%s.",
                         tier_place_(grid, t), number_text_(tiers$xmin[t]), number_text_(tiers$xmax[t]),
                         number_text_(grids$xmin[g[t]]), number_text_(grids$xmax[g[t]]), bounds_from(g[t]),
                         more_(length(out), "tiers outside in all"), hint(g[t])))
  }
}

# A warning for texts (labels and tier names) of the text formats that
# will read back otherwise than written, as pelmora and Praat read them: a
# carriage return (alone or before a line feed) reads as a line feed, and
# in UTF-16 so do a form feed, U+0085, U+2028 and U+2029. Counts them all
# and names the first, a label before a tier name. Needs the encoding each
# grid's text is written in (`grids$text_encoding`).
warn_texts_ <- function(grid) {
  text_grid <- grid$grids$format != "binary"
  if (!any(text_grid)) return(invisible())
  utf16 <- grid$grids$text_encoding == "UTF-16"
  changed <- function(s, owner) {
    cr <- grepl("\r", s, fixed = TRUE) & text_grid[owner]
    wide <- which(utf16[owner] & !cr)
    breaks <- logical(length(s))
    if (length(wide)) breaks[wide] <- grepl("[\f\u0085\u2028\u2029]", s[wide])
    list(cr = cr, breaks = breaks, any = which(cr | breaks))
  }
  labels <- changed(grid$items$label, grid$items$grid)
  names <- changed(grid$tiers$tier_name, grid$tiers$grid)
  count <- length(labels$any) + length(names$any)
  if (count == 0L) return(invisible())
  if (length(labels$any)) {
    i <- labels$any[1L]
    place <- item_place_(grid, i)
    text <- sprintf("the label %s", quote_shown_(grid$items$label[i]))
    cr <- labels$cr[i]
  } else {
    t <- names$any[1L]
    place <- tier_place_(grid, t)
    text <- "the tier name"
    cr <- names$cr[t]
  }
  why <- if (cr) {
    "a carriage return reads as a line feed"
  } else {
    "in UTF-16, a form feed, U+0085, U+2028 and U+2029 read as a line feed"
  }
  pelmora_warn_(sprintf("%s: %s will read back otherwise than written: %s%s.", place, text, why,
                       more_(count, "texts in all")))
}
