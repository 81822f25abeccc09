# The bytes of TextGrid files as Praat writes them: the long, short,
# chronological and binary layouts, the text encodings, and the
# files themselves (each written to a temporary file, then renamed).

# Records are written in pieces of this many (option `pelmora.write_piece`,
# for the tests), so that a big grid never has all its text in memory at
# once. Smaller pieces keep less alive when R's collector runs, and so less
# that it promotes to an older generation only to be garbage there: with
# 16,384 records a write of 10^6 intervals peaks about 35 MB lower than
# with 65,536, at the same speed.
write_piece_records_ <- function() getOption("pelmora.write_piece", 16384L)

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
  ng <- length(g$key)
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
  ntiers <- tabulate(grid$tiers$grid, length(g$key))[id]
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
  class <- t$class[id]
  name <- quote_text_(t$name[id])
  a <- number_text_(t$xmin[id])
  b <- number_text_(t$xmax[id])
  switch(format,
    long = paste0("    item [", t$tier[id], "]:\n        class = \"", class, "\" \n        name = ", name,
                  " \n        xmin = ", a, " \n        xmax = ", b, " \n        ",
                  ifelse(class == "TextTier", "points", "intervals"), ": size = ", t$size[id], " \n"),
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
  first <- switch(format, long = list(it$index[id]), short = list(), chronological = list(t$name[tier], t$tier[tier]))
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
  texts[kind == 2L] <- t$name[id[kind == 2L]]
  texts[kind == 3L] <- it$label[id[kind == 3L]]
  w <- binary_texts_(texts[has_text])
  text_size <- integer(n)
  text_size[has_text] <- w$size
  class <- character(n)
  class[kind == 2L] <- t$class[id[kind == 2L]]
  point <- logical(n)
  point[kind == 3L] <- t$class[it$tier[id[kind == 3L]]] == "TextTier"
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
    out[spread_(at + 38L, 4L)] <- u32_(tabulate(t$grid, length(g$key))[gid])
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

# The encoding each grid's text is written in under Praat's text writing
# setting `encoding`: "UTF-8", "UTF-16", "ASCII" or "latin1", decided from
# all the grid's texts at once.
grid_encodings_ <- function(grid, encoding) {
  n <- length(grid$grids$key)
  fixed <- c("UTF-8" = "UTF-8", "UTF-16" = "UTF-16")[encoding]
  if (!is.na(fixed)) return(rep(unname(fixed), n))
  s <- c(grid$tiers$name, grid$items$label)
  owner <- c(grid$tiers$grid, grid$items$grid)
  wide <- nchar(s, "bytes") != nchar(s, "chars")
  if (encoding == "try ASCII, then UTF-16") {
    return(ifelse(tabulate(owner[wide], n) > 0L, "UTF-16", "ASCII"))
  }
  beyond <- wide
  beyond[wide] <- is.na(iconv(s[wide], "UTF-8", "latin1"))
  ifelse(tabulate(owner[beyond], n) > 0L, "UTF-16", "latin1")
}

# Writes the UTF-8 strings `text`, one after the other, to the open
# connection `con` in `encoding`. writeLines() with useBytes = TRUE writes
# each string's bytes as they are; the other encodings are converted
# string by string.
write_text_ <- function(con, text, encoding) {
  if (encoding %in% c("UTF-8", "ASCII")) {
    writeLines(text, con, sep = "", useBytes = TRUE)
  } else {
    to <- if (encoding == "UTF-16") "UTF-16BE" else "latin1"
    writeBin(unlist(iconv(text, "UTF-8", to, toRaw = TRUE), use.names = FALSE), con)
  }
}

# --- Files -----------------------------------------------------------------------

# Writes every grid to its path: piece by piece into a temporary file next
# to the target, then renamed over it. On any failure the temporary files
# are removed and the targets are left as they were.
write_files_ <- function(grid, path, format, encoding) {
  n <- length(path)
  tmp <- vapply(seq_len(n), function(k) {
    tempfile(".pelmora-", tmpdir = dirname(path[k]), fileext = ".tmp")
  }, "")
  done <- FALSE
  on.exit(if (!done) unlink(tmp[file.exists(tmp)]))
  binary <- format == "binary"
  enc <- if (binary) rep("binary", n) else grid_encodings_(grid, encoding)
  rec <- record_order_(grid, format)
  # the last record of each grid: the chronological format ends without LF
  if (format == "chronological") last <- c(rec$grid[-1L] != rec$grid[-length(rec$grid)], TRUE)
  started <- logical(n)
  if (!binary) {
    item_point <- (grid$tiers$class == "TextTier")[grid$items$tier]
    item_alone <- nchar(grid$items$label, "bytes") > 1000L
  }
  total <- length(rec$kind)
  piece_size <- write_piece_records_()
  for (from in seq.int(1L, max(total, 1L), by = piece_size)) {
    if (total == 0L) break
    at <- seq.int(from, min(total, from + piece_size - 1L))
    piece <- list(kind = rec$kind[at], id = rec$id[at], grid = rec$grid[at])
    if (binary) {
      b <- records_binary_(grid, piece)
      ends <- cumsum(b$size)
    } else {
      made <- records_text_(grid, piece, format, item_point, item_alone)
      text <- made$text
      ends <- made$ends
      if (format == "chronological") {
        end <- ends[last[at]]
        text[end] <- substr(text[end], 1L, nchar(text[end]) - 1L)
      }
    }
    # records are in grid order, and every grid has a record (its header)
    first_grid <- piece$grid[1L]
    lengths <- tabulate(piece$grid - (first_grid - 1L))
    stop_at <- cumsum(lengths)
    start_at <- stop_at - lengths + 1L
    for (r in seq_along(lengths)) {
      k <- first_grid + r - 1L
      from_piece <- if (start_at[r] > 1L) ends[start_at[r] - 1L] + 1L else 1L
      upto <- ends[stop_at[r]]
      bom <- !started[k] && enc[k] == "UTF-16"
      append_to_(tmp[k], started[k], path[k], function(con) {
        if (bom) writeBin(as.raw(c(0xFE, 0xFF)), con)
        if (binary) writeBin(b$bytes[seq.int(from_piece, upto)], con) else write_text_(con, text[from_piece:upto], enc[k])
      })
      started[k] <- TRUE
    }
  }
  for (k in which(!started)) append_to_(tmp[k], FALSE, path[k], function(con) NULL)
  moved <- file.rename(tmp, path)
  if (!all(moved)) {
    bad <- which(!moved)[1L]
    pelmora_abort(sprintf("%s: could not replace the file with the one written.", path[bad]),
                  class = "pelmora_error_file", file = path[bad])
  }
  done <- TRUE
  invisible(path)
}

# Opens `file` (to append to it, or anew), lets `write` write to the
# connection and closes it; `target` is the path the user asked for, for
# the message when the file cannot be opened.
append_to_ <- function(file, append, target, write) {
  con <- tryCatch(file(file, if (append) "ab" else "wb"), error = function(e) e, warning = function(w) w)
  if (inherits(con, "condition")) {
    pelmora_abort(sprintf("%s: cannot write the file: %s", target, conditionMessage(con)),
                  class = "pelmora_error_file", file = target)
  }
  on.exit(close(con))
  write(con)
}
