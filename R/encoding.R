# Bytes of a TextGrid file -> its text as one UTF-8 string, as Praat decides
# the encoding: a UTF-16 byte-order mark, else UTF-8, else Windows-1252.

# The kinds of file pelmora tells apart by their first bytes.
file_kind_ <- function(head, file = NULL) {
  if (length(head) >= 12L && identical(head[1:12], charToRaw("ooBinaryFile"))) return("binary")
  if (length(head) >= 2L && head[1] == as.raw(0xFE) && head[2] == as.raw(0xFF)) return("UTF-16BE")
  if (length(head) >= 2L && head[1] == as.raw(0xFF) && head[2] == as.raw(0xFE)) return("UTF-16LE")
  "text"
}

# Reads the text of `path`, of `size` bytes, as a UTF-8 string. `encoding` is
# "auto" or an encoding name that iconv() knows, which then overrides the
# detection (a byte-order mark is still dropped).
read_text_file_ <- function(path, size, kind, encoding) {
  if (identical(encoding, "auto") && kind == "text") {
    # The common case, UTF-8 or ASCII, read straight into a string: no
    # intermediate raw vector and no conversion pass.
    text <- suppressWarnings(readChar(path, size, useBytes = TRUE))
    if (length(text) == 0L) text <- ""
    if (nchar(text, type = "bytes") == size && validUTF8(text)) {
      # Marked first: asked of an unmarked string, startsWith() would
      # translate all of it.
      Encoding(text) <- "UTF-8"
      if (startsWith(text, "\ufeff")) text <- substring(text, 2L) # UTF-8 BOM
      return(text)
    }
  }
  bytes <- readBin(path, "raw", size)
  decode_text_(bytes, kind, encoding, path)
}

# Decodes raw `bytes` (a whole file) to a UTF-8 string; see read_text_file_().
decode_text_ <- function(bytes, kind, encoding, file) {
  if (kind %in% c("UTF-16BE", "UTF-16LE")) {
    bytes <- bytes[-(1:2)]
    if (identical(encoding, "auto")) encoding <- kind
  } else if (length(bytes) >= 3L && all(bytes[1:3] == as.raw(c(0xEF, 0xBB, 0xBF)))) {
    bytes <- bytes[-(1:3)]
    if (identical(encoding, "auto")) encoding <- "UTF-8"
  }
  if (!startsWith(toupper(encoding), "UTF-16")) bytes <- drop_zero_bytes_(bytes, file)
  candidates <- if (identical(encoding, "auto")) c("UTF-8", "WINDOWS-1252", "ISO-8859-1") else encoding
  for (enc in candidates) {
    text <- convert_to_utf8_(bytes, enc)
    if (!is.na(text)) {
      if (startsWith(toupper(enc), "UTF-16")) text <- utf16_line_breaks_(text)
      return(text)
    }
  }
  if (identical(encoding, "auto")) {
    abort_format(file, "", "could not read the file as text in any encoding Praat writes")
  }
  abort_format(file, "", sprintf(
    "could not read the file as %s text (it has bytes that are not valid there)", encoding
  ))
}

# Praat drops zero bytes from 8-bit text files, with a warning; so do we.
drop_zero_bytes_ <- function(bytes, file) {
  if (length(grepRaw(as.raw(0L), bytes, fixed = TRUE)) == 0L) return(bytes)
  zero <- bytes == as.raw(0L)
  pelmora_warn(sprintf("%s: ignored %d zero bytes, as Praat does", file, sum(zero)))
  bytes[!zero]
}

# `bytes` converted from `from` to a UTF-8 string, or NA when they are not
# valid in that encoding or hold a zero character (which no R string can).
convert_to_utf8_ <- function(bytes, from) {
  text <- tryCatch(
    iconv(list(bytes), from = from, to = "UTF-8"),
    error = function(e) NA_character_,
    warning = function(w) NA_character_
  )
  # glibc's iconv lets through forms that are not UTF-8 any more (five-byte
  # sequences, say); what it gives must be valid UTF-8 all the same.
  if (length(text) != 1L || is.na(text) || !validUTF8(text)) return(NA_character_)
  Encoding(text) <- "UTF-8"
  text
}

# Praat reads form feed, NEL, and the Unicode line and paragraph separators
# of a UTF-16 text file as line feeds (in UTF-8 and 8-bit files it keeps
# them).
utf16_line_breaks_ <- function(text) {
  for (brk in c("\f", "\u0085", "\u2028", "\u2029")) {
    if (grepl(brk, text, fixed = TRUE)) text <- gsub(brk, "\n", text, fixed = TRUE)
  }
  text
}
