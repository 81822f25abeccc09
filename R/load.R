# Sources (files, or texts and bytes in memory) -> what the readers take:
# value streams of the text formats, the bytes of binary files. Loading
# only loads: it decodes, scans, and tells each source's kind; what the
# values mean is the readers' business. Most files are long or short text
# files in UTF-8 or ASCII: their texts go into batches of a few megabytes,
# each batch scanned once, and a big file is read a piece at a time from one
# open connection (one version of the file, however it changes meanwhile).
# Any other source (another encoding or format, a text the batches cannot
# take with certainty) is loaded on its own. Both ways give the same value
# stream.

# Bytes of text in a piece and in a batch. Options (for tests) can make
# them small.
piece_bytes_ <- function() getOption("pelmora.piece_bytes", 4 * 2^20)
batch_bytes_ <- function() getOption("pelmora.batch_bytes", 4 * 2^20)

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

# The first lines that the batches take, each holding exactly one value
# (the file type), so that dropping a file's first value drops its first
# line. Other first lines that name the file type are read one by one.
batch_headers <- c("File type = \"ooTextFile\"", "File type = \"ooTextFile short\"", "\"ooTextFile short\"",
                   "\"Praat chronological TextGrid text file\"")
chronological_header <- "\"Praat chronological TextGrid text file\""

# Loads the sources `src` (see file_sources_()). Returns
#   values:   the value streams of the text files (value columns and
#             `file`, the source number; each file's values in one run),
#             from the object class on (the first line left out);
#   kind:     for each source, "text" (long or short), "chronological",
#             "binary", or NA where it could not be loaded;
#   encoding: for each source, the encoding its text was read in (NA for
#             binary files and texts in memory);
#   binary:   the binary files, each as `binary(bytes, source number)`
#             gives it (by default read as TextGrids, in the readers'
#             shape);
#   errors:   conditions of the sources that could not be loaded, with
#             `error_ids`;
#   places:   texts, tokens and values of small texts in memory, by source
#             number, for the messages should they break the layout.
load_sources_ <- function(src, encoding, progress, binary = read_binary_, expected = "a TextGrid") {
  n <- length(src$name)
  alone <- which(is.na(src$fault))
  batched <- NULL
  # Bytes in memory are decoded one by one; files and texts go in batches.
  batchable <- !is.null(src$path) || !is.null(src$text)
  if (identical(encoding, "auto") && batchable && length(alone) > 0L && isTRUE(getOption("pelmora.batched", TRUE))) {
    batched <- load_batched_(src, progress)
    alone <- setdiff(alone, batched$ids)
  }
  single <- load_alone_(src, alone, encoding, progress, binary, expected)
  kind <- rep(NA_character_, n)
  kind[batched$ids] <- batched$kind
  kind[single$ids] <- single$kind
  text_encoding <- rep(NA_character_, n)
  if (!is.null(src$path)) text_encoding[batched$ids] <- "UTF-8"
  text_encoding[single$ids] <- single$encoding
  unopened <- which(!is.na(src$fault))
  list(values = bind_parts_(list(batched$values, single$values), c(names(value_columns), "file")),
       kind = kind, encoding = text_encoding, binary = single$binary,
       errors = c(lapply(unopened, function(k) file_error_(src$name[k], src$fault[k])), single$errors),
       error_ids = c(unopened, single$error_ids), places = single$places)
}

value_columns <- list(kind = integer(), num = double(), status = integer(), text = character(), tok = integer())

file_error_ <- function(name, fault) {
  tryCatch(pelmora_abort_(sprintf("%s: %s", name, fault), class = "pelmora_error_file", file = name,
                         line = NA_integer_),
           pelmora_error = identity)
}

# --- Many at a time ------------------------------------------------------------

# The value streams of the sources the batches take: `values`, with the
# sources `ids` they are of and their `kind`s. Small sources go into
# batches; a file bigger than a piece is read piece by piece.
load_batched_ <- function(src, progress) {
  usable <- which(is.na(src$fault) & src$size > 0 & src$size <= .Machine$integer.max)
  big <- if (is.null(src$path)) integer() else usable[src$size[usable] > piece_bytes_()]
  small <- setdiff(usable, big)
  batch <- cumsum(src$size[small]) %/% batch_bytes_()
  jobs <- c(unname(split(small, batch)), as.list(-big))
  loaded <- map_progress_(jobs, function(job) {
    if (job[[1L]] < 0L) big_file_values_(src, -job) else batch_values_(src, job)
  }, progress)
  val <- bind_parts_(lapply(loaded, `[[`, "values"), c(names(value_columns), "file"))
  ids <- unlist(lapply(loaded, `[[`, "ids"), use.names = FALSE) %||% integer()
  kind <- unlist(lapply(loaded, `[[`, "kind"), use.names = FALSE) %||% character()
  list(values = val, ids = ids, kind = kind)
}

# The values of the small sources `files`, read and scanned as one text.
batch_values_ <- function(src, files) {
  texts <- if (is.null(src$path)) src$text[files] else read_wholes_(src$path[files], src$size[files])
  texts <- batch_texts_(texts, first = TRUE)
  keep <- which(!is.na(texts))
  if (length(keep) == 0L) return(NULL)
  kind <- batch_kinds_(texts[keep])
  text <- paste0(texts[keep], "\n", piece_marker, seq_along(keep), "\n", collapse = "")
  rm(texts)
  values <- piece_values_(cpp_tg_scan_tokens(text), files[keep], grepl("!", text, fixed = TRUE, useBytes = TRUE))
  taken <- !(files[keep] %in% values$rejected)
  values$rejected <- NULL
  list(values = drop_first_values_(values), ids = files[keep][taken], kind = kind[taken])
}

# Texts as the batches take them, NA where they cannot: valid UTF-8 without
# a \001 byte (the marker's); for the `first` piece of a file without its
# byte-order mark and with a first line of `batch_headers`; LF line ends.
batch_texts_ <- function(texts, first) {
  texts <- as_utf8_texts_(texts)
  texts[grepl("\001", texts, fixed = TRUE, useBytes = TRUE)] <- NA_character_
  texts <- lf_line_ends_(texts)
  if (first) {
    texts <- drop_utf8_bom_(texts)
    header <- Reduce(`|`, lapply(paste0(batch_headers, "\n"), startsWith, x = texts))
    texts[!(header %in% TRUE)] <- NA_character_
  }
  texts
}

# The kind of the texts the batches take, by their first lines (one of
# `batch_headers`).
batch_kinds_ <- function(texts) {
  ifelse(startsWith(texts, chronological_header), "chronological", "text")
}

# The values of the big file `k`, read a piece at a time from one
# connection: each piece ends after a line break, and a piece without one
# runs on to the next (or to the end of the file), so that every byte is
# scanned once. NULL when the file is not one the batches take, or a piece
# was not scanned as if alone (a string runs across its end): the file is
# then loaded on its own.
big_file_values_ <- function(src, k) {
  con <- tryCatch(file(src$path[k], "rb", raw = TRUE), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) return(NULL)
  on.exit(close(con))
  # the size of the file as opened (the path may name another by now)
  seek(con, 0, origin = "end")
  size <- seek(con)
  parts <- list()
  start <- 0
  repeat {
    end <- piece_end_(con, start, piece_bytes_())
    last <- is.na(end)
    if (last) end <- size
    seek(con, start)
    want <- end - start
    text <- tryCatch(readChar(con, want, useBytes = TRUE), warning = function(w) NA_character_,
                     error = function(e) NA_character_)
    if (length(text) == 0L) text <- ""
    if (!is.na(text) && nchar(text, type = "bytes") != want) text <- NA_character_
    first <- start == 0
    text <- batch_texts_(text, first)
    if (is.na(text)) return(NULL)
    if (first) kind <- batch_kinds_(text)
    text <- paste0(text, if (last) "\n" else "", piece_marker, "1\n")
    values <- piece_values_(cpp_tg_scan_tokens(text), k, grepl("!", text, fixed = TRUE, useBytes = TRUE))
    if (length(values$rejected) > 0L) return(NULL)
    values$rejected <- NULL
    parts[[length(parts) + 1L]] <- if (first) drop_first_values_(values) else values
    if (last) break
    start <- end
  }
  list(values = bind_parts_(parts, c(names(value_columns), "file")), ids = k, kind = kind)
}

# Where the piece of the file `con` that starts at offset `start` ends: just
# past the last line break in its `size` bytes, looked for from the end;
# where there is none, past the first one after them; NA when the rest of
# the file is the piece.
piece_end_ <- function(con, start, size) {
  window <- 4096
  hi <- start + size # the piece may end at most here
  seek(con, hi)
  if (length(readBin(con, "raw", 1L)) == 0L) return(NA)
  lo <- hi
  while (lo > start) {
    lo <- max(start, hi - window)
    seek(con, lo)
    # the byte after `hi` too, to see whether a CR comes before LF
    at <- last_line_break_(readBin(con, "raw", hi - lo + 1))
    if (at > 0L) return(lo + at)
    window <- window * 2
  }
  # no line break in the piece: it runs on to the first one after it
  from <- hi
  repeat {
    seek(con, from)
    bytes <- readBin(con, "raw", window)
    at <- first_line_break_(bytes)
    if (at > 0L) return(from + at)
    if (length(bytes) < window) return(NA)
    from <- from + length(bytes) - 1 # the last byte again: a CR may come before LF
    window <- window * 2
  }
}

# The position just past the last (or the first) line break of `bytes`: a
# LF, or a CR that a byte other than LF follows (a CR that ends `bytes` may
# be half of a CR LF, and does not count); 0 when there is none.
last_line_break_ <- function(bytes) {
  at <- line_breaks_(bytes)
  if (length(at) == 0L) 0L else at[length(at)]
}

first_line_break_ <- function(bytes) {
  at <- line_breaks_(bytes)
  if (length(at) == 0L) 0L else at[1L]
}

line_breaks_ <- function(bytes) {
  n <- length(bytes)
  lf <- which(bytes == as.raw(10L))
  cr <- which(bytes == as.raw(13L))
  cr <- cr[cr < n]
  cr <- cr[bytes[cr + 1L] != as.raw(10L)]
  sort(c(lf, cr))
}

# The whole texts of the files `paths` of `sizes` bytes, NA where a file
# cannot be read as one string of exactly its bytes (a zero byte, say, or
# a file that changed size).
read_wholes_ <- function(paths, sizes) {
  vapply(seq_along(paths), function(i) {
    tryCatch({
      text <- readChar(paths[i], sizes[i] + 1, useBytes = TRUE)
      if (length(text) == 1L && nchar(text, type = "bytes") == sizes[i]) text else NA_character_
    }, warning = function(w) NA_character_, error = function(e) NA_character_)
  }, "")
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
  if (length(rejected) > 0L) {
    kept <- !(val$file %in% rejected)
    val <- lapply(val, `[`, kept)
  }
  val$rejected <- rejected
  val
}

# The value streams `val` without the first value of each file: the file
# type, which the batches take as the whole first line.
drop_first_values_ <- function(val) {
  n <- length(val$file)
  if (n == 0L) return(val)
  first <- c(TRUE, val$file[-1L] != val$file[-n])
  lapply(val, `[`, !first)
}

# --- One at a time -------------------------------------------------------------

# Loads the sources `ids` one by one: text files become value streams (from
# the object class on), binary files are handed to `binary` (the binary
# reader). A source that cannot be loaded gives its error condition.
load_alone_ <- function(src, ids, encoding, progress, binary = read_binary_, expected = "a TextGrid") {
  loaded <- map_progress_(ids, function(k) {
    tryCatch({
      one <- load_one_(src, k, encoding, expected)
      if (one$kind == "binary") {
        one$grids <- binary(one$bytes, k)
        one$bytes <- NULL
      } else {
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
  kind <- vapply(loaded, function(x) if (inherits(x, "condition")) NA_character_ else x$kind, "")
  texts <- which(!failed & kind != "binary")
  binary <- which(!failed & kind == "binary")
  values <- bind_parts_(lapply(loaded[texts], `[[`, "values"), names(value_columns))
  values$file <- rep.int(ids[texts], vapply(loaded[texts], function(x) length(x$values$kind), 0L))
  places <- lapply(loaded[texts], `[[`, "place")
  names(places) <- ids[texts]
  ok <- which(!failed)
  list(values = values, ids = ids[ok], kind = kind[ok],
       encoding = vapply(loaded[ok], function(x) x$encoding %||% NA_character_, ""),
       binary = lapply(loaded[binary], `[[`, "grids"),
       places = places[!vapply(places, is.null, FALSE)],
       errors = loaded[failed], error_ids = ids[failed])
}

# Loads source `k`: list(kind, body, encoding) for a text file (`body` its
# text after the first line, which only names the format), list(kind =
# "binary", bytes) for a binary one. A file that is plainly not what the
# reader takes (`expected`) is refused naming it.
load_one_ <- function(src, k, encoding, expected = "a TextGrid") {
  name <- src$name[k]
  if (!is.null(src$text)) {
    text <- list(text = drop_utf8_bom_(utf8_text_(src$text[k])), encoding = NA_character_)
  } else {
    bytes <- if (!is.null(src$raw)) src$raw[[k]] else read_file_bytes_(src$path[k], name, src$size[k])
    kind <- file_kind_(bytes[seq_len(min(1024L, length(bytes)))], name, expected)
    if (kind == "binary") return(list(kind = "binary", bytes = bytes))
    text <- decode_text_(bytes, kind, encoding, name)
  }
  body <- lf_line_ends_(text$text)
  first_line <- first_line_(body)
  kind <- header_kind_(first_line)
  if (is.na(kind)) {
    expected <- sprintf("a first line with the file type \"ooTextFile\" or %s", chronological_header)
    abort_format_(name, "line 1", sprintf("expected %s, found %s", expected, quote_found_(first_line)), line = 1L,
                 expected = expected, found = quote_found_(first_line))
  }
  list(kind = kind, body = text_body_(body), encoding = text$encoding)
}

# All the bytes of the file `path` (of about `size` bytes), read from one
# connection to its end. A file too large for one R string is refused
# before it is read; one that cannot be opened is a file error.
read_file_bytes_ <- function(path, name, size) {
  if (size > .Machine$integer.max) {
    abort_format_(name, "", sprintf(
      "the file has %.0f bytes, more than R can hold in one string (%d)", size, .Machine$integer.max
    ))
  }
  con <- tryCatch(file(path, "rb", raw = TRUE), error = function(e) e, warning = function(w) w)
  if (inherits(con, "condition")) {
    pelmora_abort_(sprintf("%s: the file cannot be opened: %s", name, conditionMessage(con)),
                  class = "pelmora_error_file", file = name, line = NA_integer_)
  }
  on.exit(close(con))
  parts <- list(readBin(con, "raw", min(size + 1, .Machine$integer.max)))
  # A file that grew since its size was taken is read to its end.
  while (length(parts[[length(parts)]]) > 0L && sum(lengths(parts)) > size) {
    parts[[length(parts) + 1L]] <- readBin(con, "raw", 2^20)
  }
  unlist(parts, use.names = FALSE) %||% raw()
}

# The first line of each of `texts`, without its line break.
first_line_ <- function(texts) {
  sub("\n.*", "", substr(texts, 1L, 4096L))
}

# `text` after its first line: Praat reads the values from the second line
# on, whatever the first holds.
text_body_ <- function(text) {
  nl <- regexpr("\n", text, fixed = TRUE)
  if (nl < 0L) return("")
  substring(text, nl + 1L, .Machine$integer.max)
}
