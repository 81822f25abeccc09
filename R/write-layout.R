# The bytes of TextGrid files as Praat writes them: the long, short,
# chronological and binary layouts and the text encodings.

# Texts with every double quote doubled (only those that have one are
# made anew).
double_quotes_ <- function(x) {
  q <- grep("\"", x, fixed = TRUE)
  if (length(q)) x[q] <- gsub("\"", "\"\"", x[q], fixed = TRUE)
  x
}

# A text between double quotes, every quote inside doubled.
quote_text_ <- function(x) paste0("\"", double_quotes_(x), "\"")

# --- Binary pieces ---------------------------------------------------------------

u16_ <- function(v) as.raw(rbind(v %/% 256L, v %% 256L))
u32_ <- function(v) writeBin(as.integer(v), raw(), size = 4L, endian = "big")
# Praat's binary writer drops the sign of a zero.
f64_ <- function(v) writeBin(as.double(v) + 0, raw(), size = 8L, endian = "big")

# Texts as the binary format holds them: a 16-bit length and the bytes for
# an ASCII text; else 0xFFFF, a 16-bit length in characters (a character
# beyond U+FFFF counts once, as in Praat) and the text in big-endian UTF-16.
# Returns list(bytes, size): all texts one after the other, and the size of
# each.
binary_texts_ <- function(s) {
  n <- length(s)
  nb <- nchar(s, "bytes")
  chars <- nchar(s, "chars")
  ascii <- nb == chars
  body <- nb
  wide <- NULL
  if (!all(ascii)) {
    wide <- iconv(s[!ascii], "UTF-8", "UTF-16BE", toRaw = TRUE)
    body[!ascii] <- lengths(wide)
  }
  head <- ifelse(ascii, 2L, 4L)
  size <- head + body
  start <- cumsum(c(1L, size))[seq_len(n)]
  out <- raw(sum(size))
  marker <- which(!ascii)
  out[c(start[marker], start[marker] + 1L)] <- as.raw(0xFF)
  out[spread_(start + head - 2L, 2L)] <- u16_(chars)
  body_at <- start + head
  out[spread_(body_at[ascii], nb[ascii])] <- charToRaw(paste(s[ascii], collapse = ""))
  if (length(marker)) out[spread_(body_at[marker], body[marker])] <- unlist(wide, use.names = FALSE)
  list(bytes = out, size = size)
}

# The positions of `width` bytes from each of `at`.
spread_ <- function(at, width) {
  if (length(width) == 1L) return(rep(at, each = width) + rep.int(seq_len(width) - 1L, length(at)))
  rep(at, width) + sequence(width) - 1L
}

# --- Records -----------------------------------------------------------------------

# The order in which the parts of the grids are written, as list(kind, id):
# kind 1 a grid's header (id: its grid), 2 a tier's header or line (id: its
# row of `tiers`), 3 an item (id: its row of `items`). Grid by grid; in the
# chronological format the tier lines come first and the items follow in
# time order (ties by tier), else each tier's header precedes its items.
record_order_ <- function(grid, format) {
  g <- grid$grids
  t <- grid$tiers
  i <- grid$items
  ng <- length(g$file)
  nt <- length(t$grid)
  ni <- length(i$grid)
  kind <- rep(1:3, c(ng, nt, ni))
  id <- c(seq_len(ng), seq_len(nt), seq_len(ni))
  owner <- c(seq_len(ng), t$grid, i$grid)
  if (format == "chronological") {
    part <- rep(1:3, c(ng, nt, ni))
    time <- c(rep(0, ng + nt), i$xmin)
    tier <- c(rep(0L, ng), t$tier, t$tier[i$tier])
    o <- order(owner, part, time, tier, c(rep(0L, ng + nt), i$index), method = "radix")
  } else {
    tier <- c(rep(0L, ng), t$tier, t$tier[i$tier])
    sub <- c(rep(0L, ng + nt), i$index)
    o <- order(owner, tier, sub, method = "radix")
  }
  list(kind = kind[o], id = id[o], grid = owner[o])
}

# The text of records (all of one kind) in the text formats, UTF-8.
grid_headers_ <- function(grid, id, format) {
  g <- grid$grids
  ntiers <- tabulate(grid$tiers$grid, length(g$file))[id]
  a <- number_text_(g$xmin[id])
  b <- number_text_(g$xmax[id])
  switch(format,
    long = paste0("File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\nxmin = ", a, " \nxmax = ", b,
                  " \ntiers? <exists> \nsize = ", ntiers, " \nitem []: \n"),
    short = paste0("File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n", a, "\n", b, "\n<exists>\n",
                   ntiers, "\n"),
    chronological = paste0("\"Praat chronological TextGrid text file\"\n", a, " ", b, "   ! Time domain.\n",
                           ntiers, "   ! Number of tiers.\n")
  )
}

tier_headers_ <- function(grid, id, format) {
  t <- grid$tiers
  class <- t$tier_class[id]
  name <- quote_text_(t$tier_name[id])
  a <- number_text_(t$xmin[id])
  b <- number_text_(t$xmax[id])
  switch(format,
    long = paste0("    item [", t$tier[id], "]:\n        class = \"", class, "\" \n        name = ", name,
                  " \n        xmin = ", a, " \n        xmax = ", b, " \n        ",
                  ifelse(is_point_tier_(class), "points", "intervals"), ": size = ", t$size[id], " \n"),
    short = paste0("\"", class, "\"\n", name, "\n", a, "\n", b, "\n", t$size[id], "\n"),
    chronological = paste0("\"", class, "\" ", name, " ", a, " ", b, "\n")
  )
}

# The sprintf() format of one item and its arguments, for the items `id`
# (all points or all intervals): list(fmt, args). Labels and tier names
# go in as arguments, so a "%" in them is only text. The arguments are the
# item's index (long) or its tier's name and number (chronological), its
# times and its label, in this order.
item_format_ <- function(grid, id, point, format) {
  it <- grid$items
  t <- grid$tiers
  tier <- it$tier[id]
  first <- switch(format, long = list(it$index[id]), short = list(), chronological = list(t$tier_name[tier], t$tier[tier]))
  a <- it$xmin[id]
  if (point) {
    fmt <- switch(format,
      long = "        points [%d]:\n            number = <a> \n            mark = \"%s\" \n",
      short = "<a>\n\"%s\"\n",
      chronological = "\n! %s:\n%d <a> \n\"%s\"\n"
    )
    times <- list(a = list(number_digits_(a), a))
  } else {
    fmt <- switch(format,
      long = "        intervals [%d]:\n            xmin = <a> \n            xmax = <b> \n            text = \"%s\" \n",
      short = "<a>\n<b>\n\"%s\"\n",
      chronological = "\n! %s:\n%d <a> <b>\n\"%s\"\n"
    )
    b <- it$xmax[id]
    d <- bounds_digits_(a, b)
    times <- list(a = list(d[[1L]], a), b = list(d[[2L]], b))
  }
  # Each time is "%.*g" with its digits as an argument, or, when all of
  # them have the same digits (as most grids' times, which are short
  # decimals), a fixed "%.15g": sprintf() is faster without the "*".
  args <- first
  for (name in names(times)) {
    digits <- times[[name]][[1L]]
    same <- length(digits) && all(digits == digits[1L])
    fmt <- sub(sprintf("<%s>", name), if (same) sprintf("%%.%dg", digits[1L]) else "%.*g", fmt, fixed = TRUE)
    args <- c(args, if (same) times[[name]][2L] else times[[name]])
  }
  list(fmt = fmt, args = c(args, list(double_quotes_(it$label[id]))))
}

# The text of a piece of records, as strings to be written one after the
# other. Consecutive items of one kind (interval or point) share a string,
# as many as one sprintf() call can format side by side (it takes at most
# 99 arguments): making a new string costs more than formatting the numbers
# in it, so a string per item would make writing about half as fast.
# Headers have a string each, and so has an item with a long label
# (`item_alone`), as sprintf() builds its result by appending to it, in
# time that grows with the square of its length. Since every grid starts
# with its header, no string spans two grids. Returns list(text, ends):
# `ends[i]` is the string that holds record i.
records_text_ <- function(grid, rec, format, item_point, item_alone) {
  n <- length(rec$kind)
  kind <- rec$kind
  items <- which(kind == 3L)
  kind[items] <- 3L + item_point[rec$id[items]]
  long_label <- logical(n)
  long_label[items] <- item_alone[rec$id[items]]
  alone <- which(kind < 3L | long_label)
  # the records of each kind of item, and the format of their items
  of_kind <- list()
  forms <- list()
  per <- c(1L, 1L, 1L, 1L)
  for (k in 3:4) {
    of_kind[[k]] <- which(kind == k)
    if (length(of_kind[[k]]) == 0L) next
    forms[[k]] <- item_format_(grid, rec$id[of_kind[[k]]], k == 4L, format)
    per[k] <- 99L %/% length(forms[[k]]$args)
  }
  # a run: consecutive records of one kind; each record alone is a run
  key <- kind
  key[alone] <- -seq_along(alone)
  starts <- c(TRUE, key[-1L] != key[-n])
  in_run <- seq_len(n) - cummax(seq_len(n) * starts)
  block <- cumsum(in_run %% per[kind] == 0L)
  size <- tabulate(block)
  text <- character(length(size))
  for (k in 1:2) {
    at <- which(kind == k)
    if (length(at)) {
      text[block[at]] <- if (k == 1L) grid_headers_(grid, rec$id[at], format) else tier_headers_(grid, rec$id[at], format)
    }
  }
  for (k in 3:4) {
    at <- of_kind[[k]]
    if (length(at) == 0L) next
    form <- forms[[k]]
    block_size <- size[block[at]]
    for (s in unique(block_size)) {
      # one column per string, its items down the rows
      slots <- matrix(which(block_size == s), nrow = s)
      args <- unlist(lapply(seq_len(s), function(j) lapply(form$args, `[`, slots[j, ])), recursive = FALSE)
      text[block[at[slots[1L, ]]]] <- do.call(sprintf, c(list(strrep(form$fmt, s)), args))
    }
  }
  list(text = text, ends = block)
}

# The bytes of a piece of records in the binary format, in record order;
# returns list(bytes, size) with the size of each record.
records_binary_ <- function(grid, rec) {
  g <- grid$grids
  t <- grid$tiers
  it <- grid$items
  kind <- rec$kind
  id <- rec$id
  n <- length(kind)
  size <- integer(n)
  # texts: tier names and item labels, in record order
  has_text <- kind != 1L
  texts <- character(n)
  texts[kind == 2L] <- t$tier_name[id[kind == 2L]]
  texts[kind == 3L] <- it$label[id[kind == 3L]]
  w <- binary_texts_(texts[has_text])
  text_size <- integer(n)
  text_size[has_text] <- w$size
  class <- character(n)
  class[kind == 2L] <- t$tier_class[id[kind == 2L]]
  point <- logical(n)
  point[kind == 3L] <- is_point_tier_(t$tier_class[it$tier[id[kind == 3L]]])
  size[kind == 1L] <- 42L
  size[kind == 2L] <- 1L + nchar(class[kind == 2L]) + text_size[kind == 2L] + 20L
  size[kind == 3L] <- ifelse(point[kind == 3L], 8L, 16L) + text_size[kind == 3L]
  start <- cumsum(c(1L, size))[seq_len(n)]
  out <- raw(sum(size))
  # grid headers
  at <- start[kind == 1L]
  gid <- id[kind == 1L]
  if (length(at)) {
    out[spread_(at, 21L)] <- rep(c(charToRaw("ooBinaryFile"), as.raw(8L), charToRaw("TextGrid")), length(at))
    out[spread_(at + 21L, 16L)] <- f64_(rbind(g$xmin[gid], g$xmax[gid]))
    out[at + 37L] <- as.raw(1L)
    out[spread_(at + 38L, 4L)] <- u32_(tabulate(t$grid, length(g$file))[gid])
  }
  # tier headers
  tk <- which(kind == 2L)
  if (length(tk)) {
    at <- start[tk]
    tid <- id[tk]
    nc <- nchar(class[tk])
    out[at] <- as.raw(nc)
    out[spread_(at + 1L, nc)] <- charToRaw(paste(class[tk], collapse = ""))
    after <- at + 1L + nc + text_size[tk]
    out[spread_(after, 16L)] <- f64_(rbind(t$xmin[tid], t$xmax[tid]))
    out[spread_(after + 16L, 4L)] <- u32_(t$size[tid])
  }
  # items
  ik <- which(kind == 3L)
  if (length(ik)) {
    iid <- id[ik]
    pt <- point[ik]
    at <- start[ik]
    out[spread_(at[pt], 8L)] <- f64_(it$xmin[iid[pt]])
    out[spread_(at[!pt], 16L)] <- f64_(rbind(it$xmin[iid[!pt]], it$xmax[iid[!pt]]))
  }
  # texts, each at the end of its record (tier names after the class)
  text_at <- ifelse(kind == 2L, start + 1L + nchar(class), ifelse(point, start + 8L, start + 16L))
  out[spread_(text_at[has_text], text_size[has_text])] <- w$bytes
  list(bytes = out, size = size)
}

# --- Encodings -------------------------------------------------------------------

# The encoding each grid's text is written in under its text writing
# setting (`grids$setting`): "UTF-8", "UTF-16", "ASCII" or "latin1",
# decided from all the grid's texts at once; "binary" for the binary
# format. The Latin-1 setting writes UTF-16 where Praat writes Latin-1
# that does not read back as written: a text with U+0080 to U+009F (read
# as Windows-1252, as in pelmora, or as control characters), or a file
# whose non-ASCII bytes happen to be valid UTF-8 (read as UTF-8).
grid_encodings_ <- function(grid) {
  grids <- grid$grids
  n <- length(grids$file)
  setting <- grids$setting
  out <- rep("UTF-8", n)
  out[setting == "UTF-16"] <- "UTF-16"
  try_ascii <- setting == "try ASCII, then UTF-16"
  try_latin1 <- setting == "try ISO Latin-1, then UTF-16"
  if (any(try_ascii | try_latin1)) {
    s <- c(grid$tiers$tier_name, grid$items$label)
    owner <- c(grid$tiers$grid, grid$items$grid)
    wide <- nchar(s, "bytes") != nchar(s, "chars")
    has_wide <- tabulate(owner[wide], n) > 0L
    out[try_ascii] <- ifelse(has_wide[try_ascii], "UTF-16", "ASCII")
    if (any(try_latin1)) {
      at <- which(wide & try_latin1[owner])
      as_latin1 <- iconv(s[at], "UTF-8", "latin1")
      unsound <- is.na(as_latin1) | grepl("\\xC2[\\x80-\\x9F]", s[at], perl = TRUE, useBytes = TRUE)
      lookalike <- !unsound & validUTF8(as_latin1)
      beyond <- tabulate(owner[at[unsound]], n) > 0L
      # every non-ASCII text of the grid reads as UTF-8
      utf8_like <- has_wide & tabulate(owner[at[!lookalike]], n) == 0L
      out[try_latin1] <- ifelse((beyond | utf8_like)[try_latin1], "UTF-16", "latin1")
    }
  }
  out[grids$format == "binary"] <- "binary"
  out
}

# Writes the UTF-8 strings `text`, one after the other, to the open
# connection `con` in `encoding`. writeLines() with useBytes = TRUE writes
# each string's bytes as they are; the other encodings are converted
# string by string. Returns the number of bytes written.
write_text_ <- function(con, text, encoding) {
  if (encoding %in% c("UTF-8", "ASCII")) {
    writeLines(text, con, sep = "", useBytes = TRUE)
    sum(nchar(text, "bytes"))
  } else {
    to <- if (encoding == "UTF-16") "UTF-16BE" else "latin1"
    bytes <- unlist(iconv(text, "UTF-8", to, toRaw = TRUE), use.names = FALSE)
    writeBin(bytes, con)
    length(bytes)
  }
}
