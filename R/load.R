# Sources (files, or texts in memory) -> value streams, ready for the
# grammar. Most files are long or short text files in UTF-8 or ASCII: their
# texts go into batches of a few megabytes, each batch scanned once, and a
# big file is scanned a piece at a time (much faster than at once: R's
# string cache and memory stay small). Any other file (another encoding or
# format, a text the batches cannot take with certainty) is loaded on its
# own. Both ways give the same value stream; one grammar reads it.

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
# Each holds exactly one value, the file type string.
text_headers <- c("File type = \"ooTextFile\"\n", "File type = \"ooTextFile short\"\n", "\"ooTextFile short\"\n")
chronological_header <- "\"Praat chronological TextGrid text file\""

# Reads the sources `src` (see new_sources_()). Returns
#   values: the value streams of the long and short text files, with
#           `file` (source numbers, ascending) and `body` (TRUE where the
#           stream starts at the object class);
#   grids:  grids of the other formats (binary, chronological), with `ids`;
#   errors: conditions of the sources that could not be loaded, with `ids`.
load_values_ <- function(src, encoding, progress) {
  alone <- seq_along(src$name)
  batched <- NULL
  # Bytes in memory are decoded one by one; files and texts go in batches.
  batchable <- !is.null(src$path) || !is.null(src$text)
  if (identical(encoding, "auto") && batchable && length(alone) > 0L && isTRUE(getOption("pelmora.batched", TRUE))) {
    batched <- load_batched_(src, progress)
    alone <- which(!batched$done)
  }
  single <- load_alone_(src, alone, encoding, progress)
  # The file type is the first value of each batched file (the one-by-one
  # loading starts after the first line): the grammar skips it.
  list(batched = batched$values, batched_ids = which(batched$done %||% logical()), batched_skip = 1L,
       single = single$values, single_ids = single$text_ids,
       grids = single$grids, grid_ids = single$grid_ids,
       errors = single$errors, error_ids = single$error_ids, places = single$places)
}

# --- Many at a time ------------------------------------------------------------

# The value streams of the sources the batches take: `values` (without the
# file type value) and `done`, which sources those are.
load_batched_ <- function(src, progress) {
  plan <- plan_pieces_(src$size, src$path)
  batches <- split(seq_along(plan$file), plan$batch)
  values <- map_progress_(batches, function(k) batch_values_(plan, k, src), progress)
  rejected <- unique(unlist(lapply(values, `[[`, "rejected"), use.names = FALSE))
  val <- bind_parts_(values, c(names(value_columns), "file"))
  rm(values)
  taken <- unique(val$file)
  if (length(rejected) > 0L) {
    keep <- !(val$file %in% rejected)
    val <- lapply(val, `[`, keep)
  }
  done <- seq_along(src$name) %in% setdiff(taken, rejected)
  list(values = val, done = done)
}

value_columns <- list(kind = integer(), num = double(), status = integer(), text = character(), tok = integer())

# The pieces to read: every source of at most `piece_bytes` whole, a bigger
# file (of `paths`; texts in memory are not cut) cut after the first line
# break at or past every `piece_bytes`-th byte. Sources that are empty or
# too big for an R string get no pieces. Whole sources are numbered into
# batches of about `batch_bytes`; a piece of a big file is a batch of its
# own.
plan_pieces_ <- function(sizes, paths) {
  usable <- which(!is.na(sizes) & sizes > 0 & sizes <= .Machine$integer.max)
  small <- if (is.null(paths)) usable else usable[sizes[usable] <= piece_bytes()]
  big <- setdiff(usable, small)
  cuts <- lapply(big, function(k) line_cuts_(paths[k], sizes[k]))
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
# the sources they belong to; and the sources that cannot be taken here.
batch_values_ <- function(plan, k, src) {
  file <- plan$file[k]
  ends <- function(last) paste0(ifelse(last, "\n", ""), piece_marker, seq_along(last), "\n")
  part <- length(k) == 1L && plan$part[k]
  if (part) {
    # Read with its marker already after it: no copy of the text to add it.
    texts <- read_part_(src$path[file], plan$from[k], plan$to[k], ends(plan$last[k]))
  } else if (is.null(src$path)) {
    texts <- src$text[file]
  } else {
    texts <- vapply(k, function(i) read_whole_(src$path[plan$file[i]], plan$size[i]), "")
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
  texts[bom] <- substring(texts[bom], 2L, .Machine$integer.max)
  cr <- which(usable & grepl("\r", texts, fixed = TRUE, useBytes = TRUE))
  texts[cr] <- vapply(texts[cr], lf_line_ends_, "", USE.NAMES = FALSE)
  usable[first] <- Reduce(`|`, lapply(text_headers, startsWith, x = texts[first]))

  rejected <- unique(file[!usable])
  keep <- !(file %in% rejected)
  if (!any(keep)) return(list(rejected = rejected))
  text <- if (part) texts else paste0(texts[keep], ends(plan$last[k][keep]), collapse = "")
  rm(texts)
  values <- piece_values_(cpp_tg_scan_tokens(text), file[keep], grepl("!", text, fixed = TRUE, useBytes = TRUE))
  values$rejected <- unique(c(rejected, values$rejected))
  values
}

utf8_marked_ <- function(x) {
  Encoding(x) <- "UTF-8"
  x
}

# The values of a batch's token table `tok`, whose pieces belong to `file`,
# with the file of each; and the files of pieces that were not scanned as
# if alone (`rejected`).
piece_values_ <- function(tok, file, comments) {
  val <- token_values_(tok, comments)
  at <- which(val$kind == kind_number & startsWith(tok$tokens[val$tok], piece_marker))
  piece <- as.integer(substring(tok$tokens[val$tok[at]], nchar(piece_marker) + 1L))
  whole <- piece == c(0L, piece[-length(piece)]) + 1L
  rejected <- unique(file[setdiff(seq_along(file), piece[whole])])
  # Values up to each marker belong to its piece; those after the last
  # marker to none.
  n <- length(val$kind)
  if (length(at) == length(file) && all(whole)) {
    # Every piece was scanned as if alone (the usual case).
    keep <- if (length(at) > 0L) seq_len(at[length(at)])[-at] else integer()
    file <- rep.int(file, diff(c(0L, at)) - 1L)
  } else {
    owner <- rep.int(c(seq_along(at), NA), diff(c(0L, at, n)))
    taken <- !is.na(owner)
    taken[taken] <- whole[owner[taken]]
    taken[at] <- FALSE
    keep <- which(taken)
    file <- file[piece[owner[keep]]]
  }
  if (length(keep) < n) val <- lapply(val, `[`, keep)
  val$file <- file
  val$rejected <- rejected
  val
}

# --- One at a time -------------------------------------------------------------

# Loads the sources `ids` one by one: binary and chronological files become
# grids, long and short text files value streams (from the object class
# on). A source that cannot be loaded gives its error condition.
load_alone_ <- function(src, ids, encoding, progress) {
  loaded <- map_progress_(ids, function(k) {
    tryCatch({
      one <- load_one_(src, k, encoding)
      if (one$format == "text") {
        tok <- cpp_tg_scan_tokens(one$body)
        one$values <- token_values_(tok, grepl("!", one$body, fixed = TRUE, useBytes = TRUE))
        # A small text in memory is kept with its tokens, for the message
        # should it break the layout; a file is loaded again then (keeping
        # every file's tokens would cost a corpus dear).
        if (is.null(src$path) && nchar(one$body, type = "bytes") <= 2^20) {
          one$place <- list(body = one$body, tok = tok, val = one$values)
        }
        one$body <- NULL
      }
      one
    }, pelmora_error = identity)
  }, progress)
  failed <- vapply(loaded, inherits, FALSE, what = "condition")
  is_text <- !failed
  is_text[is_text] <- vapply(loaded[is_text], function(x) x$format == "text", FALSE)
  grid <- !failed & !is_text
  texts <- loaded[is_text]
  values <- bind_parts_(lapply(texts, `[[`, "values"), names(value_columns))
  values$file <- rep.int(ids[is_text], vapply(texts, function(x) length(x$values$kind), 0L))
  places <- lapply(texts, `[[`, "place")
  names(places) <- ids[is_text]
  list(values = values, text_ids = ids[is_text], places = places,
       grids = lapply(loaded[grid], `[[`, "grid"), grid_ids = ids[grid],
       errors = loaded[failed], error_ids = ids[failed])
}

# Loads source `k`: list(format, body) for a text file in the long or short
# format (its text after the first line), list(format, grid) for the
# binary and chronological formats.
load_one_ <- function(src, k, encoding) {
  name <- src$name[k]
  if (!is.null(src$text)) {
    text <- utf8_text(src$text[k])
  } else {
    bytes <- if (!is.null(src$raw)) src$raw[[k]] else NULL
    if (is.null(bytes)) {
      text <- read_file_text_(src$path[k], name, encoding)
    } else {
      text <- bytes_text_(bytes, name, encoding)
    }
    if (is.list(text)) return(text)
  }
  text <- lf_line_ends_(text)
  if (startsWith(text, chronological_header)) {
    return(list(format = "chronological", grid = read_chronological_(text_body_(text), name)))
  }
  first_line <- first_line_(text)
  # Praat checks only that the first line names the file type, and reads
  # the class from the first string after it.
  if (!grepl("ooTextFile", first_line, fixed = TRUE)) {
    abort_format(name, "line 1", sprintf(
      "expected a first line with the file type \"ooTextFile\" or %s, found %s",
      chronological_header, quote_found(first_line)
    ), line = 1L)
  }
  list(format = "text", body = text_body_(text))
}

# Reads the file `path`: its text as one UTF-8 string, or list(format =
# "binary", grid) for a binary file. A file too large for one R string is
# refused before it is read.
read_file_text_ <- function(path, name, encoding, size = file.size(path)) {
  if (is.na(size)) {
    pelmora_abort(sprintf("%s: the file does not exist or cannot be read", name),
                  class = "pelmora_error_file", file = name)
  }
  if (size > .Machine$integer.max) {
    abort_format(name, "", sprintf(
      "the file has %.0f bytes, more than R can hold in one string (%d)", size, .Machine$integer.max
    ))
  }
  kind <- file_kind_(readBin(path, "raw", min(size, 1024)), name)
  if (kind == "binary") return(list(format = "binary", grid = tg_parse_binary_(readBin(path, "raw", size), name)))
  read_text_file_(path, size, kind, encoding)
}

bytes_text_ <- function(bytes, name, encoding) {
  kind <- file_kind_(bytes[seq_len(min(1024L, length(bytes)))], name)
  if (kind == "binary") return(list(format = "binary", grid = tg_parse_binary_(bytes, name)))
  decode_text_(bytes, kind, encoding, name)
}

# Praat reads CR LF and a lone CR as LF everywhere in a text file: in
# labels, and at the end of a `!` comment.
lf_line_ends_ <- function(text) {
  if (!grepl("\r", text, fixed = TRUE, useBytes = TRUE)) return(text)
  text <- gsub("\r\n", "\n", text, fixed = TRUE, useBytes = TRUE)
  text <- gsub("\r", "\n", text, fixed = TRUE, useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}

# The first line of `text`, without its line break.
first_line_ <- function(text) {
  head <- substr(text, 1L, 4096L)
  sub("\n.*", "", head)
}

# `text` after its first line: Praat reads the values from the second line
# on, whatever the first holds.
text_body_ <- function(text) {
  nl <- regexpr("\n", text, fixed = TRUE)
  if (nl < 0L) return("")
  substring(text, nl + 1L, .Machine$integer.max)
}
