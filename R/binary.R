# Reader of Praat's binary TextGrid format ("ooBinaryFile"), in plain R.
# tg_parse_binary_() turns the raw bytes of one file into the grid list that
# the text reader also returns; every fault ends in a `pelmora_error_format`.

# Layout, as Praat 6.3 writes and reads it (numbers big-endian):
#   "ooBinaryFile", class name "TextGrid" (1-byte length + bytes),
#   xmin, xmax (8-byte doubles), tiers flag (1 byte), tier count (4 bytes),
#   per tier: class name (1-byte length), name (string), xmin, xmax, count,
#     per interval: xmin, xmax, text; per point: time, mark.
# A string is a 2-byte length and that many Latin-1 bytes, or the length
# 0xFFFF, a 2-byte count of characters (not code units: a surrogate pair
# counts once) and UTF-16BE text.
# Byte offsets in messages count from 0, as hex dumps do.

tg_parse_binary_ <- function(bytes, file) {
  b <- as.integer(bytes)
  n <- length(b)
  magic <- charToRaw("ooBinaryFile")
  if (n < length(magic) || !identical(bytes[seq_along(magic)], magic)) {
    abort_format(file, "", sprintf("expected \"ooBinaryFile\" at byte 0, found %s",
                                   bin_found_text(b, 1, length(magic))))
  }
  p <- length(magic) + 1
  cls <- bin_class_name(b, p, file, "", "the object class")
  bin_check_class(cls$name, "TextGrid", p, file, "", "object class")
  p <- cls$end

  bin_need(n, p, 16, "xmin and xmax of the grid", file, "")
  grid <- bin_doubles(bytes, p, 2)
  bin_check_bounds(grid[1], grid[2], p, file, "", "the grid")
  p <- p + 16

  bin_need(n, p, 1, "the tiers flag", file, "")
  if (b[p] == 0L) {
    # Praat itself crashes on such a file, so there is nothing to match
    abort_format(file, "", sprintf(paste(
      "expected the tiers flag at byte %.0f to be set, found 0",
      "(a TextGrid without a tier list, which Praat cannot open)"), p - 1))
  }
  p <- p + 1
  bin_need(n, p, 4, "the number of tiers", file, "")
  n_tiers <- bin_int32(bytes, p)
  # Praat reads a negative count as no tiers
  n_tiers <- max(n_tiers, 0L)
  p <- p + 4
  # the smallest tier is a TextTier with an empty name and no points
  min_tier <- 1 + 8 + 2 + 16 + 4
  # a count beyond what the bytes left can hold ends in a cut-off tier, but
  # nothing larger than those bytes allow is allocated for it
  fit <- bin_fit(n_tiers, min_tier, n, p)

  tier_class <- character(fit)
  tier_name <- character(fit)
  tier_xmin <- double(fit)
  tier_xmax <- double(fit)
  tier_size <- integer(fit)
  parts <- vector("list", fit)
  for (t in seq_len(fit)) {
    where <- sprintf("tier %d", t)
    cls <- bin_class_name(b, p, file, where, "the tier class")
    tier_class[t] <- bin_check_class(cls$name, c("IntervalTier", "TextTier"), p,
                                     file, where, "tier class")
    p <- cls$end
    name <- bin_string(b, p, file, where, "the tier name")
    tier_name[t] <- name$text
    p <- name$end
    where <- sprintf("tier %d %s", t, quote_found(tier_name[t]))
    bin_need(n, p, 16, "xmin and xmax of the tier", file, where)
    bounds <- bin_doubles(bytes, p, 2)
    bin_check_bounds(bounds[1], bounds[2], p, file, where, "the tier")
    tier_xmin[t] <- bounds[1]
    tier_xmax[t] <- bounds[2]
    p <- p + 16
    bin_need(n, p, 4, "the number of items", file, where)
    count <- bin_int32(bytes, p)
    p <- p + 4
    part <- if (tier_class[t] == "IntervalTier") {
      bin_intervals(bytes, b, p, count, file, where, bounds)
    } else {
      bin_points(bytes, b, p, count, file, where)
    }
    p <- part$end
    tier_size[t] <- length(part$xmin)
    parts[[t]] <- part
  }
  if (fit < n_tiers) bin_need(n, p, min_tier, "a tier", file, sprintf("tier %.0f", fit + 1))
  # Bytes after the last tier are ignored, as Praat ignores them.

  tiers <- data.frame(tier_class = tier_class, tier_name = tier_name,
                      xmin = tier_xmin, xmax = tier_xmax, size = tier_size,
                      stringsAsFactors = FALSE)
  items <- data.frame(
    tier = rep.int(seq_len(fit), tier_size),
    index = sequence(tier_size),
    xmin = as.double(unlist(lapply(parts, `[[`, "xmin"))),
    xmax = as.double(unlist(lapply(parts, `[[`, "xmax"))),
    label = as.character(unlist(lapply(parts, `[[`, "label"))),
    stringsAsFactors = FALSE
  )
  list(xmin = grid[1], xmax = grid[2], tiers = tiers, items = items)
}

# The intervals of one tier, starting at byte index `p`: two times and a
# text each.
bin_intervals <- function(bytes, b, p, count, file, where, bounds) {
  if (count <= 0L) {
    # Praat shows an interval tier without intervals as one empty interval
    # over the whole tier
    return(list(xmin = bounds[1], xmax = bounds[2], label = "", end = p))
  }
  walk <- bin_walk_items(bytes, b, p, count, 16, file, where, "interval")
  times <- bin_doubles(bytes, walk$at, 2)
  xmin <- times[c(TRUE, FALSE)]
  xmax <- times[c(FALSE, TRUE)]
  bin_check_items(xmin, xmax, walk$at, file, where, "interval")
  list(xmin = xmin, xmax = xmax, label = bin_text_decode(b, walk$at + 16, walk$wide, walk$units, walk$slow),
       end = walk$end)
}

# The points of one tier: one time and a text each, and no check of the
# times (Praat accepts any).
bin_points <- function(bytes, b, p, count, file, where) {
  if (count <= 0L) return(list(xmin = double(), xmax = double(), label = character(), end = p))
  walk <- bin_walk_items(bytes, b, p, count, 8, file, where, "point")
  time <- bin_doubles(bytes, walk$at, 1)
  list(xmin = time, xmax = time, label = bin_text_decode(b, walk$at + 8, walk$wide, walk$units, walk$slow),
       end = walk$end)
}

# Walks `count` items of `time_bytes` bytes of times followed by a string,
# from byte index `p`, to find where each starts. Times and texts are decoded
# afterwards in one vectorised pass. Nothing is handed to a function from
# inside the loop except on the way to an error, so that R never copies the
# vectors being filled.
bin_walk_items <- function(bytes, b, p, count, time_bytes, file, where, what) {
  n <- length(b)
  fit <- bin_fit(count, time_bytes + 2, n, p)
  at <- double(fit)  # byte index where each item starts
  wide <- logical(fit)  # UTF-16 text of single code units
  units <- integer(fit)  # its number of code units
  slow <- NULL  # texts decoded one by one (surrogate pairs), else ""
  for (k in seq_len(fit)) {
    if (p + time_bytes + 1 > n) bin_item_fail(bytes, b, at, k, p, time_bytes, file, where, what)
    at[k] <- p
    len <- b[p + time_bytes] * 256 + b[p + time_bytes + 1]
    if (len == 65535) {
      if (p + time_bytes + 3 > n) bin_item_fail(bytes, b, at, k, p, time_bytes, file, where, what)
      chars <- b[p + time_bytes + 2] * 256 + b[p + time_bytes + 3]
      s <- p + time_bytes + 4
      p <- s + 2 * chars
      if (p - 1 > n || any(bitwAnd(b[seq.int(s, by = 2, length.out = chars)], 0xF8L) == 0xD8L)) {
        w <- bin_wide_walk(b, s, chars)
        if (!is.null(w$error)) {
          bin_item_fail(bytes, b, at, k, at[k], time_bytes, file, where, what, w$error)
        }
        if (is.null(slow)) slow <- character(fit)
        slow[k] <- w$text
        p <- w$end
      } else {
        wide[k] <- TRUE
        units[k] <- chars
      }
    } else {
      p <- p + time_bytes + 2 + len
      if (p > n + 1) bin_item_fail(bytes, b, at, k, at[k], time_bytes, file, where, what)
    }
  }
  if (fit < count) bin_item_fail(bytes, b, at, fit + 1, p, time_bytes, file, where, what)
  list(at = at, wide = wide, units = units, slow = slow, end = p)
}

# How many items (or tiers) of at least `min_size` bytes to make room for:
# `count`, or when the bytes left cannot hold that many, one more than they
# can, at which the reading runs into the end of the file and stops with an
# error naming the field that is cut off. So a wrong count never makes a
# large allocation.
bin_fit <- function(count, min_size, n, p) {
  min(count, floor((n - p + 1) / min_size) + 1)
}

# Decodes the texts of a tier whose length fields sit at byte indices
# `len_at`; `slow` holds those already decoded one by one.
bin_text_decode <- function(b, len_at, wide, units, slow) {
  narrow <- !wide
  units[narrow] <- b[len_at[narrow]] * 256L + b[len_at[narrow] + 1L]
  # only the texts in `slow` still show the UTF-16 mark as their length
  done <- narrow & units == 65535L
  units[done] <- 0L
  out <- bin_utf8(b, len_at + ifelse(wide, 4, 2), units, wide)
  out[done] <- slow[done]
  out
}

# Builds character vectors from texts given by first byte index, number of
# code units and width (Latin-1 bytes, or UTF-16BE units without surrogates),
# all at once: the code points are encoded as UTF-8 with a NUL after each
# text and read back with readBin(). A NUL inside a text ends it, as in Praat.
bin_utf8 <- function(b, start, units, wide) {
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

# Reads a string (a tier name): returns its text and the index after it.
bin_string <- function(b, p, file, where, what) {
  n <- length(b)
  bin_need(n, p, 2, paste("the length of", what), file, where)
  len <- b[p] * 256 + b[p + 1]
  if (len != 65535) {
    bin_need(n, p + 2, len, what, file, where)
    return(list(text = bin_utf8(b, p + 2, len, FALSE), end = p + 2 + len))
  }
  bin_need(n, p + 2, 2, paste("the number of characters of", what), file, where)
  w <- bin_wide_walk(b, p + 4, b[p + 2] * 256 + b[p + 3])
  if (!is.null(w$error)) abort_format(file, where, w$error)
  w
}

# Decodes `chars` UTF-16BE characters from byte index `s` one code unit at a
# time. A surrogate pair is one character, as Praat counts them; a broken
# pair is an error in Praat too. Returns the text and the index after it, or
# the error message for the caller to raise.
bin_wide_walk <- function(b, s, chars) {
  n <- length(b)
  cp <- integer(chars)
  q <- s
  for (j in seq_len(chars)) {
    if (q + 1 > n) {
      return(list(error = bin_cut_message(n, q, 2, sprintf(
        "character %d of %d of the text", j, chars))))
    }
    u <- b[q] * 256L + b[q + 1]
    if (u >= 0xDC00L && u <= 0xDFFFL) {
      return(list(error = sprintf(paste(
        "expected a character at byte %.0f, found 0x%04X,",
        "the second half of a surrogate pair without its first half"), q - 1, u)))
    }
    if (u >= 0xD800L && u <= 0xDBFFL) {
      if (q + 3 > n) {
        return(list(error = bin_cut_message(n, q + 2, 2, sprintf(
          "the second half of character %d of %d of the text", j, chars))))
      }
      u2 <- b[q + 2] * 256L + b[q + 3]
      if (u2 < 0xDC00L || u2 > 0xDFFFL) {
        return(list(error = sprintf(paste(
          "expected the second half of the surrogate pair 0x%04X at byte %.0f,",
          "found 0x%04X"), u, q + 1, u2)))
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

# Raised when item `k`, starting at byte index `p`, is faulty: with `message`,
# or else for the first of its fields that is cut off. Items before it (and
# this one, when its times are all there) are checked for xmin > xmax first,
# because Praat checks each interval's times before it reads on.
bin_item_fail <- function(bytes, b, at, k, p, time_bytes, file, where, what,
                          message = NULL) {
  n <- length(b)
  checked <- if (p + time_bytes - 1 <= n) k else k - 1
  if (what == "interval" && checked > 0) {
    at[k] <- p
    at <- at[seq_len(checked)]
    times <- bin_doubles(bytes, at, 2)
    bin_check_items(times[c(TRUE, FALSE)], times[c(FALSE, TRUE)], at, file, where, what)
  }
  item <- sprintf("%s, %s %.0f", where, what, k)
  if (!is.null(message)) abort_format(file, item, message)
  if (what == "interval") {
    bin_need(n, p, 8, "xmin", file, item)
    bin_need(n, p + 8, 8, "xmax", file, item)
  } else {
    bin_need(n, p, 8, "the time", file, item)
  }
  s <- p + time_bytes
  bin_need(n, s, 2, "the length of the text", file, item)
  len <- b[s] * 256 + b[s + 1]
  if (len == 65535) {
    bin_need(n, s + 2, 2, "the number of characters of the text", file, item)
  } else {
    bin_need(n, s + 2, len, "the text", file, item)
  }
  abort_format(file, item, "expected the item to fit in the file, found it cut off")
}

# Stops unless `len` bytes starting at byte index `p` are in the file.
bin_need <- function(n, p, len, what, file, where) {
  if (p + len - 1 <= n) return(invisible())
  abort_format(file, where, bin_cut_message(n, p, len, what))
}

bin_cut_message <- function(n, p, len, what) {
  left <- max(n - p + 1, 0)
  found <- if (left == 0) "the end of the file" else sprintf("only %.0f", left)
  sprintf("expected %.0f byte%s of %s at byte %.0f, found %s",
          len, if (len == 1) "" else "s", what, p - 1, found)
}

# Reads a class name (1-byte length) starting at byte index `p`.
bin_class_name <- function(b, p, file, where, what) {
  n <- length(b)
  bin_need(n, p, 1, paste("the length of", what), file, where)
  len <- b[p]
  bin_need(n, p + 1, len, what, file, where)
  list(name = bin_utf8(b, p + 1, len, FALSE), end = p + 1 + len)
}

# Praat reads a class name as "Name" or "Name version", the version as C's
# atoi() would; a version above 0 is refused as too new, other names as
# unknown. Returns the bare name.
bin_check_class <- function(name, allowed, p, file, where, what) {
  parts <- regmatches(name, regexpr(" ", name, fixed = TRUE), invert = TRUE)[[1]]
  bare <- parts[1]
  version <- if (length(parts) > 1) {
    digits <- regmatches(parts[2], regexpr("^[[:space:]]*[-+]?[0-9]*", parts[2]))
    v <- suppressWarnings(as.numeric(gsub("[[:space:]]", "", digits)))
    if (is.na(v)) 0 else v
  } else {
    0
  }
  expected <- paste0("\"", allowed, "\"", collapse = " or ")
  if (!bare %in% allowed) {
    abort_format(file, where, sprintf("expected the %s %s at byte %.0f, found %s",
                                      what, expected, p - 1, quote_found(name)))
  }
  if (version > 0) {
    abort_format(file, where, sprintf(
      "expected the %s %s at byte %.0f, found %s, a format version newer than Praat reads",
      what, expected, p - 1, quote_found(name)))
  }
  bare
}

# Stops when xmin > xmax, as Praat does ("Wrong xmin and xmax"); NaN passes.
bin_check_bounds <- function(xmin, xmax, p, file, where, what) {
  if (isTRUE(xmin > xmax)) {
    abort_format(file, where, sprintf(
      "expected xmin <= xmax for %s, found xmin %s at byte %.0f greater than xmax %s",
      what, format(xmin, digits = 15), p - 1, format(xmax, digits = 15)))
  }
}

bin_check_items <- function(xmin, xmax, at, file, where, what) {
  bad <- which(xmin > xmax)
  if (length(bad) == 0L) return(invisible())
  k <- bad[1]
  bin_check_bounds(xmin[k], xmax[k], at[k], file, sprintf("%s, %s %d", where, what, k),
                   paste("the", what))
}

# Reads `per` big-endian doubles at each of the byte indices `at`.
bin_doubles <- function(bytes, at, per) {
  width <- 8L * per
  idx <- rep(at, each = width) + (seq_len(width) - 1L)
  readBin(bytes[idx], "double", n = length(at) * per, size = 8L, endian = "big")
}

# A signed count, as a double: R has no integer for -2^31 (its NA).
bin_int32 <- function(bytes, p) {
  v <- readBin(bytes[p:(p + 3)], "integer", n = 1L, size = 4L, endian = "big")
  if (is.na(v)) -2147483648 else as.double(v)
}

# What was found in place of some expected bytes, for messages.
bin_found_text <- function(b, p, len) {
  if (p > length(b)) return("the end of the file")
  got <- b[p:min(length(b), p + len - 1)]
  got[got == 0L] <- 0x20L  # a NUL would end the text
  quote_found(bin_utf8(got, 1, length(got), FALSE))
}
