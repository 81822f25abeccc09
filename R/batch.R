# The common case, read many files at a time: TextGrids in the long or the
# short text format, in UTF-8 or ASCII, with the first line Praat writes.
# Their texts are joined into batches of a few megabytes, each batch is
# scanned once, and the values of all files are checked and taken with
# vector operations over all files together, so that a small file costs
# little more than its scan and a big one is scanned a piece at a time
# (much faster than at once: R's string cache and memory stay small).
#
# Nothing here decides that a file is wrong. A file this path cannot take
# as it stands (another format or encoding, an odd header, a count or a
# value that is not what Praat writes, items out of time order, a broken
# file) is left to the file-by-file reader, which reads it exactly and
# explains its errors.

# Bytes of text in a piece and in a batch. Options (for tests) can make
# them small.
piece_bytes <- function() getOption("pelmora.piece_bytes", 4 * 2^20)
batch_bytes <- function() getOption("pelmora.batch_bytes", 4 * 2^20)

# A token put after every piece of text in a batch, numbered: the marker
# of piece k is "0\001\002k". No text taken here holds a \001 byte, so the
# scan gives a piece's marker as a token of its own when the piece ends
# between tokens, and never when it ends inside a string (which runs on
# into the marker) or inside a token (which the marker joins). A piece
# whose own marker and the one before it are both there was scanned as if
# alone; the tokens between the two are its tokens. After the last piece of
# a file a line break comes first, for what the end of a text closes: a
# comment, or a last bare token.
piece_marker <- "0\001\002"

# The first lines Praat writes (the others are the short format's of old).
text_headers <- c("File type = \"ooTextFile\"\n", "File type = \"ooTextFile short\"\n", "\"ooTextFile short\"\n")

# Reads `files` (of `sizes` bytes) where it can. Returns the item and tier
# columns of the files read (`file` holding their positions in `files`) and
# `done`, which files those are.
read_batched_ <- function(files, sizes, workers) {
  plan <- plan_pieces_(files, sizes)
  batches <- split(seq_along(plan$file), plan$batch)
  values <- map_parts_(batches, function(k) batch_values_(plan, k, files), workers)
  rejected <- unique(unlist(lapply(values, `[[`, "rejected"), use.names = FALSE))
  val <- bind_parts_(values, c("kind", "num", "ok", "text", "file"))
  rm(values)
  if (length(rejected) > 0L) {
    keep <- !(val$file %in% rejected)
    val <- lapply(val, `[`, keep)
  }
  out <- grids_of_values_(val)
  out$done <- seq_along(files) %in% setdiff(out$files, rejected)
  out
}

# --- Pieces and batches ------------------------------------------------------

# The pieces to read: every file of at most `piece_bytes` whole, a bigger one
# cut after the first line break at or past every `piece_bytes`-th byte.
# Files that cannot be read, are empty, or are too big for an R string get
# no pieces. Whole files are numbered into batches of about `batch_bytes`;
# a piece of a big file is a batch of its own.
plan_pieces_ <- function(files, sizes) {
  usable <- which(!is.na(sizes) & sizes > 0 & sizes <= .Machine$integer.max)
  small <- usable[sizes[usable] <= piece_bytes()]
  big <- setdiff(usable, small)
  cuts <- lapply(big, function(k) line_cuts_(files[k], sizes[k]))
  file <- c(small, rep.int(big, lengths(cuts) - 1L))
  from <- c(double(length(small)), unlist(lapply(cuts, function(x) x[-length(x)]), use.names = FALSE))
  to <- c(sizes[small], unlist(lapply(cuts, function(x) x[-1L]), use.names = FALSE))
  ord <- order(file, from)
  plan <- list(file = file[ord], from = from[ord], to = to[ord])
  plan$size <- sizes[plan$file]
  plan$last <- plan$to == plan$size
  plan$part <- !(plan$from == 0 & plan$last)
  n <- length(plan$file)
  group <- cumsum(plan$to - plan$from) %/% batch_bytes()
  plan$batch <- cumsum(c(TRUE, group[-1L] != group[-n] | plan$part[-1L] | plan$part[-n]))[seq_len(n)]
  plan
}

# Offsets that cut the file of `size` bytes into pieces of about
# `piece_bytes` ending in a line break: 0, the cuts, and `size`.
line_cuts_ <- function(path, size) {
  con <- file(path, "rb", raw = TRUE)
  on.exit(close(con))
  targets <- seq(piece_bytes(), size - 1, by = piece_bytes())
  cuts <- vapply(targets, function(at) after_line_break_(con, at, size), 0)
  unique(c(0, cuts, size))
}

# The offset just past the first line break at or after offset `at` - 1:
# where a piece ending at or past `at` ends.
after_line_break_ <- function(con, at, size) {
  window <- 4096L
  from <- at - 1
  seek(con, from)
  while (from < size) {
    bytes <- readBin(con, "raw", window)
    if (length(bytes) == 0L) break
    lf <- match(as.raw(10L), bytes)
    if (!is.na(lf)) return(from + lf)
    from <- from + length(bytes)
  }
  size
}

# The text of a whole file, or NA when it cannot be read as one string of
# exactly its bytes (a zero byte, say, or a compressed file).
read_whole_ <- function(path, size) {
  tryCatch({
    text <- readChar(path, size, useBytes = TRUE)
    if (length(text) == 1L && nchar(text, type = "bytes") == size) text else NA_character_
  }, warning = function(w) NA_character_, error = function(e) NA_character_)
}

# Bytes `from` to `to` of a file with `end` after them, as one string; NA
# when they hold a zero byte or a \001.
read_part_ <- function(path, from, to, end) {
  tryCatch({
    con <- file(path, "rb", raw = TRUE)
    on.exit(close(con))
    seek(con, from)
    end <- charToRaw(end)
    n <- to - from
    # The bytes after the piece are read too, where there are, and the
    # marker written over them: no second copy of the piece to append it.
    bytes <- readBin(con, "raw", n + length(end))
    # (A \001 just past the piece is in the next one, which is then not
    # taken: nor is this file, whichever piece finds it.)
    if (length(bytes) < n || length(grepRaw(as.raw(1L), bytes, fixed = TRUE)) > 0L) {
      return(NA_character_)
    }
    if (length(bytes) == n + length(end)) {
      bytes[n + seq_along(end)] <- end
    } else {
      bytes <- c(bytes[seq_len(n)], end)
    }
    rawToChar(bytes)
  }, error = function(e) NA_character_)
}

# The values of the pieces `k` of `plan`, read and scanned as one text, with
# the files they belong to; and the files that cannot be taken here.
batch_values_ <- function(plan, k, files) {
  file <- plan$file[k]
  ends <- function(last) paste0(ifelse(last, "\n", ""), piece_marker, seq_along(last), "\n")
  part <- length(k) == 1L && plan$part[k]
  if (part) {
    # Read with its marker already after it: no copy of the text to add it.
    texts <- read_part_(files[file], plan$from[k], plan$to[k], ends(plan$last[k]))
  } else {
    texts <- vapply(k, function(i) read_whole_(files[plan$file[i]], plan$size[i]), "")
  }
  usable <- !is.na(texts)
  usable[usable] <- validUTF8(texts[usable])
  if (!part) usable[usable] <- !grepl("\001", texts[usable], fixed = TRUE, useBytes = TRUE)
  # ASCII needs no mark; other text is marked UTF-8 so that nothing
  # translates it.
  marked <- which(usable & grepl("[^\\x01-\\x7f]", texts, perl = TRUE, useBytes = TRUE))
  if (length(marked) > 0L) texts[marked] <- utf8_marked_(texts[marked])
  first <- which(usable & plan$from[k] == 0)
  bom <- intersect(first, marked)
  bom <- bom[startsWith(texts[bom], "\ufeff")]
  texts[bom] <- substring(texts[bom], 2L)
  cr <- which(usable & grepl("\r", texts, fixed = TRUE, useBytes = TRUE))
  texts[cr] <- vapply(texts[cr], lf_line_ends_, "", USE.NAMES = FALSE)
  usable[first] <- Reduce(`|`, lapply(text_headers, startsWith, x = texts[first]))

  rejected <- unique(file[!usable])
  keep <- !(file %in% rejected)
  if (!any(keep)) return(list(rejected = rejected))
  text <- if (part) texts else paste0(texts[keep], ends(plan$last[k][keep]), collapse = "")
  rm(texts)
  values <- token_values_(cpp_tg_scan_tokens(text), file[keep])
  values$rejected <- unique(c(rejected, values$rejected))
  values
}

utf8_marked_ <- function(x) {
  Encoding(x) <- "UTF-8"
  x
}

# The value tokens of a batch's token table `tok`, whose pieces belong to
# `file`: their kinds, numbers, texts (strings unquoted, flags as they
# stand), whether each is a whole value of its kind, and their files; and
# the files of pieces that were not scanned as if alone (`rejected`).
token_values_ <- function(tok, file) {
  kind <- token_kinds_(tok)
  v <- which(kind != kind_word)
  kind <- kind[v]
  tokens <- tok$tokens[v]
  at <- which(kind == kind_number & startsWith(tokens, piece_marker))
  piece <- as.integer(substring(tokens[at], nchar(piece_marker) + 1L))
  whole <- piece == c(0L, piece[-length(piece)]) + 1L
  rejected <- unique(file[setdiff(seq_along(file), piece[whole])])
  # Values up to each marker belong to its piece; those after the last
  # marker to none.
  if (length(at) == length(file) && all(whole)) {
    # Every piece was scanned as if alone (the usual case).
    keep <- if (length(at) > 0L) seq_len(at[length(at)])[-at] else integer()
    file <- rep.int(file, diff(c(0L, at)) - 1L)
  } else {
    owner <- rep.int(c(seq_along(at), NA), diff(c(0L, at, length(v))))
    taken <- !is.na(owner)
    taken[taken] <- whole[owner[taken]]
    taken[at] <- FALSE
    keep <- which(taken)
    file <- file[piece[owner[keep]]]
  }
  kind <- kind[keep]
  tokens <- tokens[keep]
  v <- v[keep]

  ok <- rep.int(TRUE, length(v))
  text <- rep.int(NA_character_, length(v))
  is_number <- which(kind == kind_number)
  ok[is_number] <- numbers_ok_(tokens[is_number], tok$num_prefix[v[is_number]])
  is_flag <- which(kind == kind_flag)
  text[is_flag] <- tokens[is_flag]
  is_text <- which(kind == kind_string)
  strings <- tokens[is_text]
  inner <- substr(strings, 2L, nchar(strings) - 1L)
  quoted <- which(grepl("\"", inner, fixed = TRUE))
  ok[is_text] <- tok$is_string[v[is_text]]
  if (length(quoted) > 0L) {
    ok[is_text[quoted]] <- strings_ok_(strings[quoted], ok[is_text[quoted]])
    inner[quoted] <- gsub("\"\"", "\"", inner[quoted], fixed = TRUE)
  }
  text[is_text] <- inner
  list(kind = kind, num = tok$num_value[v], ok = ok, text = text, file = file, rejected = rejected)
}

# --- Values to grids ---------------------------------------------------------

# Reads the values `val` (in file order) of every file by the layout of the
# long and short text formats: after the file type, the object class, the
# grid's bounds, <exists> and the number of tiers; for each tier its class,
# name, bounds and size, then its items. One step reads one field of every
# file at once; a file whose field is not the value it must be drops out of
# `files`. Items of each tier must be in time order.
grids_of_values_ <- function(val) {
  kind <- as.integer(val$kind)
  num <- as.double(val$num)
  ok <- as.logical(val$ok)
  text <- as.character(val$text)
  # The files' runs of values (files come in order).
  file <- as.integer(val$file)
  counts <- tabulate(file, nbins = max(0L, file))
  ids <- which(counts > 0L)
  last <- cumsum(counts[ids])
  pos <- last - counts[ids] + 1L
  good <- rep.int(TRUE, length(ids))

  # Index of the value `offset` past the current one of files `g`, and
  # whether it is a whole value of kind `want` (FALSE past a file's end).
  take <- function(g, offset, want) {
    i <- pos[g] + offset
    inside <- i <= last[g]
    i[!inside] <- last[g][!inside]
    good[g] <<- good[g] & inside & kind[i] == want & ok[i]
    i
  }
  insist <- function(g, condition) good[g] <<- good[g] & !is.na(condition) & condition

  all <- seq_along(ids)
  insist(all, text[take(all, 1L, kind_string)] == "TextGrid")
  grid_xmin <- num[take(all, 2L, kind_number)]
  grid_xmax <- num[take(all, 3L, kind_number)]
  insist(all, grid_xmin <= grid_xmax & text[take(all, 4L, kind_flag)] == "<exists>")
  n_tiers <- num[take(all, 5L, kind_number)]
  # Each tier takes at least five values.
  insist(all, n_tiers == round(n_tiers) & n_tiers >= 0 & n_tiers * 5 <= last - pos)
  n_tiers[!good] <- 0
  pos <- pos + 5L

  tiers <- list()
  items <- list()
  for (t in seq_len(max(0, n_tiers))) {
    g <- which(good & n_tiers >= t)
    if (length(g) == 0L) break
    class <- text[take(g, 1L, kind_string)]
    name <- text[take(g, 2L, kind_string)]
    xmin <- num[take(g, 3L, kind_number)]
    xmax <- num[take(g, 4L, kind_number)]
    size <- num[take(g, 5L, kind_number)]
    is_interval <- class == "IntervalTier"
    width <- ifelse(is_interval, 3L, 2L)
    # An interval tier stored empty is left to the file-by-file reader.
    insist(g, class %in% tier_classes & xmin <= xmax & size == round(size) &
              size >= is_interval & pos[g] + 5 + size * width <= last[g])
    keep <- good[g]
    size <- as.integer(ifelse(keep, size, 0))
    tiers[[t]] <- list(file = ids[g][keep], tier = rep.int(t, sum(keep)), tier_name = name[keep],
                       tier_class = class[keep], xmin = xmin[keep], xmax = xmax[keep], size = size[keep],
                       grid_xmin = grid_xmin[g][keep], grid_xmax = grid_xmax[g][keep])
    for (w in 2:3) {
      these <- which(keep & width == w)
      if (length(these) == 0L) next
      block <- items_of_values_(val, g[these], pos[g[these]] + 6L, size[these], w)
      good[g[these][block$bad]] <- FALSE
      block$items$tier <- rep.int(t, length(block$items$file))
      block$items$file <- ids[block$items$file]
      block$items$tier_name <- rep.int(name[these], size[these])
      block$items$tier_class <- rep.int(class[these], size[these])
      items[[length(items) + 1L]] <- block$items
    }
    pos[g] <- pos[g] + 5L + size * width
  }

  done <- ids[good]
  list(files = done, items = bind_columns_(items, done), tiers = bind_columns_(tiers, done))
}

# The items of files `g` (positions in the value runs), `size[k]` of them
# laid out `width` values each from value `from[k]` on: numbers, then the
# text. `bad` are the positions in `g` of files where they are not.
items_of_values_ <- function(val, g, from, size, width) {
  layout <- if (width == 3L) c(kind_number, kind_number, kind_string) else c(kind_number, kind_string)
  idx <- sequence(size * width, from = from)
  fine <- val$kind[idx] == rep_len(layout, length(idx)) & val$ok[idx]
  owner <- rep.int(seq_along(g), size)
  starts <- idx[seq.int(1L, by = width, length.out = length(owner))]
  xmin <- val$num[starts]
  xmax <- if (width == 3L) val$num[starts + 1L] else xmin
  n <- length(xmin)
  unsorted <- which(xmin[-1L] < xmin[-n] & owner[-1L] == owner[-n])
  bad <- unique(c(rep.int(seq_along(g), size * width)[!fine], owner[which(!(xmin <= xmax))], owner[unsorted]))
  list(bad = bad, items = list(file = g[owner], index = sequence(size), xmin = xmin, xmax = xmax,
                               label = val$text[starts + width - 1L]))
}

# The columns of `parts` (lists of equal-length columns) one after another,
# only rows of the files `done`, ordered by file (and, within a file, as
# they came: by tier, then item).
bind_columns_ <- function(parts, done) {
  if (length(parts) == 0L) return(list())
  out <- bind_parts_(parts, names(parts[[1L]]))
  keep <- out$file %in% done
  if (!all(keep)) out <- lapply(out, `[`, keep)
  in_file_order_(out)
}
