# Reader of Praat's binary TextGrid format ("ooBinaryFile"): the bytes of
# one file -> the readers' shape. A fault ends the walk through the file
# (a condition raised inside, caught at the top) and becomes a fault record
# with the byte offset where it stands.

# Layout, as Praat 6.3 writes and reads it (numbers big-endian):
#   "ooBinaryFile", class name "TextGrid" (1-byte length + bytes),
#   xmin, xmax (8-byte doubles), tiers flag (1 byte), tier count (4 bytes),
#   per tier: class name (1-byte length), name (string), xmin, xmax, count,
#     per interval: xmin, xmax, text; per point: time, mark.
# A string is a 2-byte length and that many Latin-1 bytes, or the length
# 0xFFFF, a 2-byte count of characters (not code units: a surrogate pair
# counts once) and UTF-16BE text.
# Byte offsets in messages count from 0, as hex dumps do.

# Reads the binary file `bytes`, source number `id`: the readers' shape.
read_binary_ <- function(bytes, id) {
  grid <- tryCatch(binary_grid_(bytes), pelmora_binary_fault = identity)
  if (inherits(grid, "pelmora_binary_fault")) {
    return(new_grids_(faults = do.call(new_faults_, c(list(file = id), grid$record))))
  }
  items <- grid$items
  tiers <- grid$tiers
  new_grids_(
    items = list(file = rep.int(id, length(items$tier)), tier = items$tier, tier_name = tiers$tier_name[items$tier],
                 tier_class = tiers$tier_class[items$tier], index = items$index, xmin = items$xmin,
                 xmax = items$xmax, label = items$label),
    tiers = c(list(file = rep.int(id, length(tiers$tier_name)), tier = seq_along(tiers$tier_name)), tiers,
              list(grid_xmin = rep.int(grid$xmin, length(tiers$tier_name)),
                   grid_xmax = rep.int(grid$xmax, length(tiers$tier_name))))
  )
}

# Raises the fault at byte index `p` (from 1): what was `expected` there
# and what was `found`; `where` (list(tier, tier_name, item_kind, item))
# names the place.
bin_fail_ <- function(p, expected, found, where = list()) {
  record <- c(list(byte = p - 1, expected = expected, found = found), where)
  stop(structure(list(message = expected, call = NULL, record = record),
                 class = c("pelmora_binary_fault", "condition")))
}

# The grid in `bytes`: list(xmin, xmax, tiers (tier_class, tier_name,
# xmin, xmax, size), items (tier, index, xmin, xmax, label)).
binary_grid_ <- function(bytes) {
  b <- as.integer(bytes)
  n <- length(b)
  magic <- charToRaw("ooBinaryFile")
  if (n < length(magic) || !identical(bytes[seq_along(magic)], magic)) {
    bin_fail_(1, "\"ooBinaryFile\"", bin_found_text_(b, 1, length(magic)))
  }
  p <- length(magic) + 1
  cls <- bin_class_name_(b, p, "the object class", list())
  bin_check_class_(cls$name, "TextGrid", p, "the object class", list())
  p <- cls$end
  grid <- bin_bounds_(bytes, b, p, "grid", list())
  p <- p + 16
  bin_need_(n, p, 1, "the flag <exists> before the tiers", list())
  if (b[p] == 0L) {
    # Praat itself crashes on such a file, so there is nothing to match
    bin_fail_(p, "the flag <exists> before the tiers", "0 (a TextGrid without a tier list, which Praat cannot open)")
  }
  p <- p + 1
  bin_need_(n, p, 4, "a number (the number of tiers)", list())
  # Praat reads a negative count as no tiers
  n_tiers <- max(bin_int32_(bytes, p), 0)
  p <- p + 4
  # the smallest tier is a TextTier with an empty name and no points: a
  # count beyond what the bytes left can hold ends in a cut-off tier, and
  # nothing larger than those bytes allow is made room for
  fit <- bin_fit_(n_tiers, 1 + 8 + 2 + 16 + 4, n, p)
  tiers <- vector("list", fit)
  for (t in seq_len(fit)) {
    tiers[[t]] <- bin_tier_(bytes, b, p, t)
    p <- tiers[[t]]$end
  }
  if (fit < n_tiers) bin_need_(n, p, 1, "a string (the tier's class)", list(tier = fit + 1))
  # Bytes after the last tier are ignored, as Praat ignores them.
  size <- vapply(tiers, function(x) length(x$xmin), 0L)
  list(
    xmin = grid[1L], xmax = grid[2L],
    tiers = list(tier_name = vapply(tiers, `[[`, "", "name"), tier_class = vapply(tiers, `[[`, "", "class"),
                 xmin = vapply(tiers, `[[`, 0, "tier_xmin"), xmax = vapply(tiers, `[[`, 0, "tier_xmax"),
                 size = size),
    items = list(tier = rep.int(seq_len(fit), size), index = sequence(size),
                 xmin = as.double(unlist(lapply(tiers, `[[`, "xmin"))),
                 xmax = as.double(unlist(lapply(tiers, `[[`, "xmax"))),
                 label = as.character(unlist(lapply(tiers, `[[`, "label"))))
  )
}

# Tier `t`, starting at byte index `p`: its class, name, bounds and items,
# and the index after it.
bin_tier_ <- function(bytes, b, p, t) {
  n <- length(b)
  cls <- bin_class_name_(b, p, "the tier's class", list(tier = t))
  class <- bin_check_class_(cls$name, tier_classes, p, "the tier's class", list(tier = t))
  p <- cls$end
  name <- bin_string_(b, p, "a string (the tier's name)", list(tier = t))
  where <- list(tier = t, tier_name = name$text)
  p <- name$end
  bounds <- bin_bounds_(bytes, b, p, "tier", where)
  p <- p + 16
  interval <- class == interval_tier
  bin_need_(n, p, 4, if (interval) "a number (the number of intervals)" else "a number (the number of points)", where)
  count <- bin_int32_(bytes, p)
  p <- p + 4
  items <- if (interval) bin_intervals_(bytes, b, p, count, where, bounds) else bin_points_(bytes, b, p, count, where)
  c(list(class = class, name = name$text, tier_xmin = bounds[1L], tier_xmax = bounds[2L]), items)
}

# The intervals of one tier, starting at byte index `p`: two times and a
# text each.
bin_intervals_ <- function(bytes, b, p, count, where, bounds) {
  if (count <= 0L) {
    # Praat shows an interval tier without intervals as one empty interval
    # over the whole tier
    return(list(xmin = bounds[1L], xmax = bounds[2L], label = "", end = p))
  }
  walk <- bin_walk_items_(bytes, b, p, count, "interval", where)
  times <- bin_doubles_(bytes, walk$at, 2)
  list(xmin = times[c(TRUE, FALSE)], xmax = times[c(FALSE, TRUE)],
       label = bin_text_decode_(b, walk$at + 16, walk$wide, walk$units, walk$slow), end = walk$end)
}

# The points of one tier: one time and a text each.
bin_points_ <- function(bytes, b, p, count, where) {
  if (count <= 0L) return(list(xmin = double(), xmax = double(), label = character(), end = p))
  walk <- bin_walk_items_(bytes, b, p, count, "point", where)
  time <- bin_doubles_(bytes, walk$at, 1)
  list(xmin = time, xmax = time, label = bin_text_decode_(b, walk$at + 8, walk$wide, walk$units, walk$slow),
       end = walk$end)
}

# The fields of an item of kind `what`, as messages name them.
bin_fields_ <- function(what) {
  if (what == "interval") {
    c("a number (the interval's xmin)", "a number (the interval's xmax)", "a string (the interval's text)")
  } else {
    c("a number (the point's time)", "a string (the point's mark)")
  }
}

# Walks `count` items of kind `what` (times, then a string) from byte index
# `p`, to find where each starts; their times are checked all at once when
# the walk is over, and their texts decoded in one pass. Nothing is handed
# to a function from inside the loop except on the way to a fault, so that
# R never copies the vectors being filled.
bin_walk_items_ <- function(bytes, b, p, count, what, where) {
  n <- length(b)
  time_bytes <- if (what == "interval") 16 else 8
  fit <- bin_fit_(count, time_bytes + 2, n, p)
  at <- double(fit)  # byte index where each item starts
  wide <- logical(fit)  # UTF-16 text of single code units
  units <- integer(fit)  # its number of code units
  slow <- NULL  # texts decoded one by one (surrogate pairs), else ""
  for (k in seq_len(fit)) {
    if (p + time_bytes + 1 > n) bin_item_fail_(bytes, b, at, k, p, what, where)
    at[k] <- p
    len <- b[p + time_bytes] * 256 + b[p + time_bytes + 1]
    if (len == 65535) {
      if (p + time_bytes + 3 > n) bin_item_fail_(bytes, b, at, k, p, what, where)
      chars <- b[p + time_bytes + 2] * 256 + b[p + time_bytes + 3]
      s <- p + time_bytes + 4
      p <- s + 2 * chars
      if (p - 1 > n || any(bitwAnd(b[seq.int(s, by = 2, length.out = chars)], 0xF8L) == 0xD8L)) {
        w <- bin_wide_walk_(b, s, chars)
        if (!is.null(w$fault)) bin_item_fail_(bytes, b, at, k, at[k], what, where, w$fault)
        if (is.null(slow)) slow <- character(fit)
        slow[k] <- w$text
        p <- w$end
      } else {
        wide[k] <- TRUE
        units[k] <- chars
      }
    } else {
      p <- p + time_bytes + 2 + len
      if (p > n + 1) bin_item_fail_(bytes, b, at, k, at[k], what, where)
    }
  }
  if (fit < count) bin_item_fail_(bytes, b, at, fit + 1, p, what, where)
  bin_check_times_(bytes, at, what, where)
  list(at = at, wide = wide, units = units, slow = slow, end = p)
}

# How many items (or tiers) of at least `min_size` bytes to make room for:
# `count`, or when the bytes left cannot hold that many, one more than they
# can, at which the reading runs into the end of the file and stops with a
# fault naming the field that is cut off. So a wrong count never makes a
# large allocation.
bin_fit_ <- function(count, min_size, n, p) {
  min(count, floor((n - p + 1) / min_size) + 1)
}

# Raised when item `k`, starting at byte index `p`, is faulty: with `fault`
# (list(p, expected, found)), or else for the first of its fields that is
# cut off. The times of the items before it (and of this one, when they are
# all there) are checked first, because Praat checks each item's times
# before it reads on.
bin_item_fail_ <- function(bytes, b, at, k, p, what, where, fault = NULL) {
  n <- length(b)
  time_bytes <- if (what == "interval") 16 else 8
  checked <- if (p + time_bytes - 1 <= n) k else k - 1
  if (checked > 0) {
    at[k] <- p
    bin_check_times_(bytes, at[seq_len(checked)], what, where)
  }
  where <- c(where, list(item_kind = what, item = k))
  if (!is.null(fault)) bin_fail_(fault$p, fault$expected, fault$found, where)
  fields <- bin_fields_(what)
  bin_need_(n, p, 8, fields[1L], where)
  if (what == "interval") bin_need_(n, p + 8, 8, fields[2L], where)
  s <- p + time_bytes
  bin_need_(n, s, 2, fields[length(fields)], where)
  len <- b[s] * 256 + b[s + 1]
  if (len == 65535) {
    bin_need_(n, s + 2, 2, fields[length(fields)], where)
  } else {
    bin_need_(n, s + 2, len, fields[length(fields)], where)
  }
  bin_fail_(p, "the item to fit in the file", "it cut off", where)
}

# Faults in the times of items (of kind `what`) starting at byte indices
# `at`, in reading order: an undefined or infinite time (which no text
# format can hold either), an interval's xmax less than its xmin.
bin_check_times_ <- function(bytes, at, what, where) {
  interval <- what == "interval"
  times <- matrix(bin_doubles_(bytes, at, if (interval) 2 else 1), nrow = if (interval) 2L else 1L)
  finite <- is.finite(times)
  ok <- colSums(finite) == nrow(times)
  if (interval) ok[ok] <- times[1L, ok] <= times[2L, ok]
  if (all(ok)) return(invisible())
  k <- which(!ok)[1L]
  where <- c(where, list(item_kind = what, item = k))
  fields <- bin_fields_(what)
  for (f in seq_len(nrow(times))) {
    if (!finite[f, k]) bin_fail_(at[k] + 8 * (f - 1), fields[f], bin_odd_number_(times[f, k]), where)
  }
  bin_fail_(at[k] + 8, sprintf("an xmax not less than the xmin %s", number_text_(times[1L, k])),
            quote_shown_(number_text_(times[2L, k])), where)
}

# Reads two bounds at byte index `p` (of the grid or a tier, `owner`):
# numbers, the second not less than the first.
bin_bounds_ <- function(bytes, b, p, owner, where) {
  n <- length(b)
  bin_need_(n, p, 8, sprintf("a number (the %s's xmin)", owner), where)
  bin_need_(n, p + 8, 8, sprintf("a number (the %s's xmax)", owner), where)
  bounds <- bin_doubles_(bytes, p, 2)
  for (k in 1:2) {
    if (!is.finite(bounds[k])) {
      bin_fail_(p + 8 * (k - 1), sprintf("a number (the %s's %s)", owner, c("xmin", "xmax")[k]),
                bin_odd_number_(bounds[k]), where)
    }
  }
  if (bounds[1L] > bounds[2L]) {
    bin_fail_(p + 8, sprintf("a %s xmax not less than its xmin %s", owner, number_text_(bounds[1L])),
              quote_shown_(number_text_(bounds[2L])), where)
  }
  bounds
}

bin_odd_number_ <- function(x) {
  if (is.nan(x)) "NaN (a number that Praat reads as undefined)" else sprintf("%s (a number that Praat reads as undefined)", x)
}

# Decodes the texts of a tier whose length fields sit at byte indices
# `len_at`; `slow` holds those already decoded one by one.
bin_text_decode_ <- function(b, len_at, wide, units, slow) {
  narrow <- !wide
  units[narrow] <- b[len_at[narrow]] * 256L + b[len_at[narrow] + 1L]
  # only the texts in `slow` still show the UTF-16 mark as their length
  done <- narrow & units == 65535L
  units[done] <- 0L
  out <- bin_utf8_(b, len_at + ifelse(wide, 4, 2), units, wide)
  out[done] <- slow[done]
  out
}

# Builds character vectors from texts given by first byte index, number of
# code units and width (Latin-1 bytes, or UTF-16BE units without surrogates),
# all at once: the code points are encoded as UTF-8 with a NUL after each
# text and read back with readBin(). A NUL inside a text ends it, as in Praat.
bin_utf8_ <- function(b, start, units, wide) {
  m <- length(start)
  if (m == 0L) return(character())
  slots <- units + 1L  # one more for the terminating NUL
  pos <- sequence(slots, from = start, by = 1L + wide)
  cp <- b[pos]
  id <- rep.int(seq_len(m), slots)
  if (any(wide)) {
    w <- wide[id]
    cp[w] <- cp[w] * 256L + b[pos[w] + 1L]
  }
  ends <- cumsum(slots)
  cp[ends] <- 0L
  zero <- cp == 0L
  if (sum(zero) > m) {
    # keep each text up to its first NUL, and that NUL
    z <- cumsum(zero)
    seen <- z - c(0L, z[ends[-m]])[id]
    cp <- cp[seen == 0L | (zero & seen == 1L)]
  }
  big <- which(cp >= 128L)
  if (length(big) == 0L) {
    utf8 <- cp
  } else {
    # only the characters beyond ASCII get more than one byte
    nb <- rep.int(1L, length(cp))
    c1 <- cp[big]
    nb1 <- 2L + (c1 >= 0x800L) + (c1 >= 0x10000L)
    nb[big] <- nb1
    utf8 <- rep.int(cp, nb)
    first <- cumsum(nb)[big] - nb1 + 1L
    k <- sequence(nb1) - 1L
    v <- bitwShiftR(rep.int(c1, nb1), 6L * (rep.int(nb1, nb1) - 1L - k))
    v <- bitwOr(0x80L, bitwAnd(v, 0x3FL))
    lead <- k == 0L
    v[lead] <- bitwOr(c(0xC0L, 0xE0L, 0xF0L)[nb1 - 1L], bitwShiftR(c1, 6L * (nb1 - 1L)))
    utf8[sequence(nb1, from = first)] <- v
  }
  out <- readBin(as.raw(utf8), "character", n = m)
  Encoding(out) <- "UTF-8"
  out
}

# Reads a string (a tier name) at byte index `p`: its text and the index
# after it. `what` names it in a fault.
bin_string_ <- function(b, p, what, where) {
  n <- length(b)
  bin_need_(n, p, 2, what, where)
  len <- b[p] * 256 + b[p + 1]
  if (len != 65535) {
    bin_need_(n, p + 2, len, what, where)
    return(list(text = bin_utf8_(b, p + 2, len, FALSE), end = p + 2 + len))
  }
  bin_need_(n, p + 2, 2, what, where)
  w <- bin_wide_walk_(b, p + 4, b[p + 2] * 256 + b[p + 3])
  if (!is.null(w$fault)) bin_fail_(w$fault$p, w$fault$expected, w$fault$found, where)
  w
}

# Decodes `chars` UTF-16BE characters from byte index `s` one code unit at a
# time. A surrogate pair is one character, as Praat counts them; a broken
# pair is an error in Praat too. Returns the text and the index after it, or
# the fault (list(p, expected, found)) for the caller to raise with its place.
bin_wide_walk_ <- function(b, s, chars) {
  n <- length(b)
  cp <- integer(chars)
  q <- s
  fault <- function(p, expected, found) list(fault = list(p = p, expected = expected, found = found))
  for (j in seq_len(chars)) {
    if (q + 1 > n) return(fault(q, sprintf("character %d of %d of the text", j, chars), bin_cut_found_(n, q, 2)))
    u <- b[q] * 256L + b[q + 1]
    if (u >= 0xDC00L && u <= 0xDFFFL) {
      return(fault(q, "a character", sprintf("0x%04X, the second half of a surrogate pair without its first half", u)))
    }
    if (u >= 0xD800L && u <= 0xDBFFL) {
      if (q + 3 > n) {
        return(fault(q + 2, sprintf("the second half of character %d of %d of the text", j, chars),
                     bin_cut_found_(n, q + 2, 2)))
      }
      u2 <- b[q + 2] * 256L + b[q + 3]
      if (u2 < 0xDC00L || u2 > 0xDFFFL) {
        return(fault(q + 2, sprintf("the second half of the surrogate pair 0x%04X", u), sprintf("0x%04X", u2)))
      }
      u <- 0x10000L + (u - 0xD800L) * 1024L + (u2 - 0xDC00L)
      q <- q + 2
    }
    cp[j] <- u
    q <- q + 2
  }
  if (any(cp == 0L)) cp <- cp[seq_len(match(0L, cp) - 1L)]
  list(text = enc2utf8(intToUtf8(cp)), end = q)
}

# Faults unless `len` bytes starting at byte index `p` are in the file:
# `what` was expected there.
bin_need_ <- function(n, p, len, what, where) {
  if (p + len - 1 <= n) return(invisible())
  bin_fail_(p, what, bin_cut_found_(n, p, len), where)
}

bin_cut_found_ <- function(n, p, len) {
  left <- max(n - p + 1, 0)
  if (left == 0) "the end of the file" else sprintf("the end of the file after %.0f of its %.0f bytes", left, len)
}

# Reads a class name (1-byte length) starting at byte index `p`.
bin_class_name_ <- function(b, p, what, where) {
  n <- length(b)
  bin_need_(n, p, 1, paste("a string", paste0("(", what, ")")), where)
  len <- b[p]
  bin_need_(n, p + 1, len, paste("a string", paste0("(", what, ")")), where)
  list(name = bin_utf8_(b, p + 1, len, FALSE), end = p + 1 + len)
}

# Praat reads a class name as "Name" or "Name version", the version as C's
# atoi() would; a version above 0 is refused as too new, other names as
# unknown. Returns the bare name.
bin_check_class_ <- function(name, allowed, p, what, where) {
  parts <- regmatches(name, regexpr(" ", name, fixed = TRUE), invert = TRUE)[[1L]]
  bare <- parts[1L]
  version <- if (length(parts) > 1L) {
    digits <- regmatches(parts[2L], regexpr("^[[:space:]]*[-+]?[0-9]*", parts[2L]))
    v <- suppressWarnings(as.numeric(gsub("[[:space:]]", "", digits)))
    if (is.na(v)) 0 else v
  } else {
    0
  }
  expected <- sprintf("the %s %s", if (what == "the object class") "object class" else "class",
                      paste0("\"", allowed, "\"", collapse = " or "))
  found <- paste("the string", quote_shown_(name))
  if (!bare %in% allowed) bin_fail_(p, expected, found, where)
  if (version > 0) bin_fail_(p, expected, paste(found, "(a format version newer than Praat reads)"), where)
  bare
}

# Reads `per` big-endian doubles at each of the byte indices `at`.
bin_doubles_ <- function(bytes, at, per) {
  width <- 8L * per
  idx <- rep(at, each = width) + (seq_len(width) - 1L)
  readBin(bytes[idx], "double", n = length(at) * per, size = 8L, endian = "big")
}

# A signed count, as a double: R has no integer for -2^31 (its NA).
bin_int32_ <- function(bytes, p) {
  v <- readBin(bytes[p:(p + 3)], "integer", n = 1L, size = 4L, endian = "big")
  if (is.na(v)) -2147483648 else as.double(v)
}

# What was found in place of some expected bytes, for messages.
bin_found_text_ <- function(b, p, len) {
  if (p > length(b)) return("the end of the file")
  got <- b[p:min(length(b), p + len - 1)]
  got[got == 0L] <- 0x20L  # a NUL would end the text
  quote_shown_(bin_utf8_(got, 1, length(got), FALSE))
}
