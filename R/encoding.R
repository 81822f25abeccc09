# Bytes of a TextGrid file -> its text as one UTF-8 string, as Praat decides
# the encoding: a byte-order mark, else UTF-8, else Windows-1252. Also tells
# from a file's first bytes whether it is a TextGrid at all.

# --- What a file is -----------------------------------------------------------

# The kind of file that `head`, its first bytes (up to 1024; raw(0) for an
# empty file), shows: "binary" (Praat's binary format), "UTF-16BE" or
# "UTF-16LE" (after a byte-order mark, or without one where the zero bytes
# of the ASCII header show the byte order) or "text" (UTF-8 or 8-bit, told
# apart when decoded). A file that is plainly not a TextGrid (empty, a sound,
# a PDF, an archive, other binary data) is a format error naming `file`,
# saying that `expected` was expected.
file_kind_ <- function(head, file, expected = "a TextGrid") {
  if (length(head) == 0L) abort_not_textgrid_(file, "an empty file", expected)
  if (starts_with_(head, charToRaw("ooBinaryFile"))) return("binary")
  # The UTF-32LE mark begins with the UTF-16LE one.
  if (starts_with_(head, as.raw(c(0xFF, 0xFE, 0, 0))) || starts_with_(head, as.raw(c(0, 0, 0xFE, 0xFF)))) {
    abort_not_textgrid_(file, "UTF-32 text, which Praat does not read", expected)
  }
  if (starts_with_(head, as.raw(c(0xFE, 0xFF)))) return("UTF-16BE")
  if (starts_with_(head, as.raw(c(0xFF, 0xFE)))) return("UTF-16LE")
  seems <- file_signature_(head)
  if (!is.na(seems)) abort_not_textgrid_(file, seems, expected)
  order <- utf16_header_order_(head)
  if (!is.na(order)) return(order)
  control <- first_control_byte_(head)
  if (!is.na(control) && !has_text_header_(head)) {
    abort_not_textgrid_(file, sprintf("a binary file (byte %d is the control byte 0x%02X)",
                                      control, as.integer(head[control])), expected)
  }
  "text"
}

abort_not_textgrid_ <- function(file, found, expected = "a TextGrid") {
  abort_format_(file, "", paste0("expected ", expected, ", found ", found), expected = expected, found = found)
}

starts_with_ <- function(bytes, prefix) {
  length(bytes) >= length(prefix) && identical(bytes[seq_along(prefix)], prefix)
}

# A signature: strings stand for their bytes, numbers for that many bytes of
# any value (NA in the pattern).
signature_ <- function(...) {
  parts <- lapply(list(...), function(p) {
    if (is.numeric(p)) rep(NA_integer_, p) else as.integer(if (is.character(p)) charToRaw(p) else p)
  })
  unlist(parts)
}

# The first bytes of files people keep next to their TextGrids, or mistake
# for them, and what to call such a file.
file_signatures_ <- list(
  list(signature_("RIFF", 4, "WAVE"), "a WAV audio file"),
  list(signature_("RF64", 4, "WAVE"), "a WAV audio file"),
  list(signature_("FORM", 4, "AIFF"), "an AIFF audio file"),
  list(signature_("FORM", 4, "AIFC"), "an AIFF-C audio file"),
  list(signature_("fLaC"), "a FLAC audio file"),
  list(signature_("ID3", as.raw(2)), "an MP3 audio file"),
  list(signature_("ID3", as.raw(3)), "an MP3 audio file"),
  list(signature_("ID3", as.raw(4)), "an MP3 audio file"),
  list(signature_("OggS", as.raw(0)), "an Ogg audio or video file"),
  list(signature_(".snd", as.raw(c(0, 0, 0))), "a NeXT/Sun audio file"),
  list(signature_("NIST_1A\n"), "a NIST audio file"),
  list(signature_("caff", as.raw(c(0, 1))), "a CAF audio file"),
  list(signature_(4, "ftyp"), "an MP4 audio or video file"),
  list(signature_("%PDF-"), "a PDF file"),
  list(signature_("PK", as.raw(c(3, 4))), "a zip file"),
  list(signature_("PK", as.raw(c(5, 6))), "a zip file"),
  list(signature_(as.raw(c(0x1F, 0x8B))), "a gzip file"),
  list(signature_("BZh", 1, "1AY&SY"), "a bzip2 file"),
  list(signature_(as.raw(0xFD), "7zXZ", as.raw(0)), "an xz file"),
  list(signature_("7z", as.raw(c(0xBC, 0xAF, 0x27, 0x1C))), "a 7z file"),
  list(signature_("Rar!", as.raw(c(0x1A, 0x07))), "a RAR file"),
  list(signature_(as.raw(0x89), "PNG"), "a PNG image"),
  list(signature_(as.raw(c(0xFF, 0xD8, 0xFF))), "a JPEG image"),
  list(signature_("GIF8"), "a GIF image"),
  list(signature_(as.raw(c(0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1))), "an old Microsoft Office document")
)

# What `head` seems to be by its signature, or NA.
file_signature_ <- function(head) {
  bytes <- as.integer(head[seq_len(min(length(head), 16L))])
  for (sig in file_signatures_) {
    pattern <- sig[[1L]]
    if (length(bytes) >= length(pattern) &&
        all(is.na(pattern) | bytes[seq_along(pattern)] == pattern)) {
      return(sig[[2L]])
    }
  }
  if (is_mpeg_audio_frame_(bytes)) return("an MP3 audio file")
  NA_character_
}

# An MP3 file without an ID3 tag starts with a frame header: 11 bits set,
# then a version, layer and bit rate that are not the reserved values.
is_mpeg_audio_frame_ <- function(bytes) {
  if (length(bytes) < 3L || bytes[1L] != 0xFFL || bitwAnd(bytes[2L], 0xE0L) != 0xE0L) return(FALSE)
  version <- bitwAnd(bitwShiftR(bytes[2L], 3L), 3L)
  layer <- bitwAnd(bitwShiftR(bytes[2L], 1L), 3L)
  bitrate <- bitwShiftR(bytes[3L], 4L)
  version != 1L && layer != 0L && bitrate != 15L
}

# The byte order of UTF-16 text without a byte-order mark, "UTF-16BE" or
# "UTF-16LE", or NA: the file's first characters (a TextGrid's header) are
# ASCII, so one byte of each of its first code units is zero and the other
# is a printable character or a line end. Sixteen code units are more than
# any other kind of file shows by chance.
utf16_header_order_ <- function(head) {
  n <- min(length(head) %/% 2L, 16L)
  if (n < 2L) return(NA_character_)
  units <- matrix(as.integer(head[seq_len(2L * n)]), nrow = 2L)
  ascii <- function(b) all(b == 9L | b == 10L | b == 13L | (b >= 32L & b <= 126L))
  if (all(units[1L, ] == 0L) && ascii(units[2L, ])) return("UTF-16BE")
  if (all(units[2L, ] == 0L) && ascii(units[1L, ])) return("UTF-16LE")
  NA_character_
}

# The position of the first byte in `head` that no text holds (a control
# character other than tab, line feed, vertical tab, form feed and carriage
# return), or NA.
first_control_byte_ <- function(head) {
  b <- as.integer(head)
  control <- (b < 32L & !(b %in% 9:13)) | b == 127L
  if (!any(control)) return(NA_integer_)
  which(control)[1L]
}

# Whether `head` holds a header of Praat's text formats. Praat reads a text
# file with stray control characters in it (it drops zero bytes with a
# warning), so such a file is left to the text reader.
has_text_header_ <- function(head) {
  head <- head[head != as.raw(0L)]
  length(grepRaw("ooTextFile", head, fixed = TRUE)) > 0L ||
    length(grepRaw("Praat chronological TextGrid text file", head, fixed = TRUE)) > 0L
}

# --- Decoding -------------------------------------------------------------------

# The header of a text file, by its first line (without the line break):
# "text" for the long and short formats (Praat asks only that the line
# names the file type "ooTextFile"), "chronological", or NA.
header_kind_ <- function(first_line) {
  ifelse(startsWith(first_line, chronological_header), "chronological",
         ifelse(grepl("ooTextFile", first_line, fixed = TRUE), "text", NA_character_))
}

# The strings `texts`, read as bytes, marked UTF-8 where they are valid
# UTF-8 (ASCII needs no mark), NA where they are not.
as_utf8_texts_ <- function(texts) {
  valid <- !is.na(texts) & validUTF8(texts)
  texts[!valid] <- NA_character_
  wide <- which(valid & grepl("[^\\x01-\\x7f]", texts, perl = TRUE, useBytes = TRUE))
  if (length(wide) > 0L) Encoding(texts[wide]) <- "UTF-8"
  texts
}

# UTF-8 texts without a leading byte-order mark.
drop_utf8_bom_ <- function(texts) {
  bom <- which(startsWith(texts, "\ufeff"))
  if (length(bom) > 0L) texts[bom] <- substring(texts[bom], 2L, .Machine$integer.max)
  texts
}

# Decodes the bytes of a whole text file of kind `kind` (from file_kind_())
# to list(text, encoding): the text as one UTF-8 string without its
# byte-order mark, and the encoding it was read in. `encoding` is "auto"
# (a byte-order mark, else UTF-8, else Windows-1252, as Praat decides) or
# an encoding name that iconv() knows; a byte-order mark overrides both.
decode_text_ <- function(bytes, kind, encoding, file) {
  if (kind %in% c("UTF-16BE", "UTF-16LE")) return(decode_utf16_(bytes, kind, encoding, file))
  if (starts_with_(bytes, as.raw(c(0xEF, 0xBB, 0xBF)))) {
    if (!identical(encoding, "auto") && !same_encoding_(encoding, "UTF-8")) {
      warn_mark_over_encoding_(file, "UTF-8", encoding)
    }
    encoding <- "UTF-8"
  }
  if (!startsWith(toupper(encoding), "UTF-16")) bytes <- drop_zero_bytes_(bytes, file)
  candidates <- if (identical(encoding, "auto")) c("UTF-8", "windows-1252", "ISO-8859-1") else encoding
  for (enc in candidates) {
    text <- convert_to_utf8_(bytes, enc)
    if (!is.na(text)) {
      if (startsWith(toupper(enc), "UTF-16")) text <- utf16_line_breaks_(text)
      if (!identical(encoding, "auto") && !is_utf_(enc)) warn_if_utf8_(bytes, file, enc)
      return(list(text = drop_utf8_bom_(text), encoding = enc))
    }
  }
  if (identical(encoding, "auto")) {
    abort_format_(file, "", "could not read the file as text in any encoding Praat writes")
  }
  abort_format_(file, "", sprintf(
    "could not read the file as %s text (it has bytes that are not valid there)", encoding
  ))
}

is_utf_ <- function(encoding) startsWith(gsub("[-_]", "", toupper(encoding)), "UTF")

# A file read in an 8-bit encoding on request whose bytes are valid UTF-8
# with characters beyond ASCII was most likely written in UTF-8: its text
# comes out garbled, so say so.
warn_if_utf8_ <- function(bytes, file, encoding) {
  text <- rawToChar(bytes)
  if (validUTF8(text) && grepl("[^\\x01-\\x7f]", text, perl = TRUE, useBytes = TRUE)) {
    pelmora_warn_(sprintf(
      "%s: read as \"%s\" as asked, but the file looks like UTF-8 (its bytes beyond ASCII are valid UTF-8): its text is likely garbled; read it with encoding = \"auto\"",
      file, encoding
    ))
  }
}

# UTF-16 text in the byte order `kind`, whatever `encoding` asks for: after
# its byte-order mark, or without one, as its header shows. Praat reads a
# UTF-16 file without the mark as 8-bit text with the zero bytes dropped,
# which keeps ASCII and garbles the rest; this reader gets every character
# right, and says so.
decode_utf16_ <- function(bytes, kind, encoding, file) {
  mark <- if (kind == "UTF-16BE") as.raw(c(0xFE, 0xFF)) else as.raw(c(0xFF, 0xFE))
  has_mark <- starts_with_(bytes, mark)
  if (has_mark) bytes <- bytes[-(1:2)]
  text <- convert_to_utf8_(bytes, kind)
  if (is.na(text)) {
    abort_format_(file, "", sprintf(
      "could not read the file as %s text (it has bytes that are not valid there)", kind
    ))
  }
  asked_otherwise <- !identical(encoding, "auto") && !same_encoding_(encoding, kind)
  if (!has_mark) {
    pelmora_warn_(sprintf(
      "%s: read as %s without a byte-order mark, as its header shows%s; Praat misreads such a file (as 8-bit text without its zero bytes)",
      file, kind, if (asked_otherwise) sprintf(", not as \"%s\" as asked", encoding) else ""
    ))
  } else if (asked_otherwise) {
    warn_mark_over_encoding_(file, kind, encoding)
  }
  list(text = utf16_line_breaks_(text), encoding = kind)
}

warn_mark_over_encoding_ <- function(file, mark, encoding) {
  pelmora_warn_(sprintf("%s: read as %s, as its byte-order mark says, not as \"%s\" as asked",
                       file, mark, encoding))
}

# Whether the encoding name `asked` (as iconv() takes it) agrees with the
# byte-order mark of `mark`: "UTF-16" leaves the byte order to the mark.
same_encoding_ <- function(asked, mark) {
  key <- function(x) gsub("[-_]", "", toupper(x))
  key(asked) %in% switch(mark, "UTF-8" = "UTF8", "UTF-16BE" = c("UTF16", "UTF16BE"),
                         "UTF-16LE" = c("UTF16", "UTF16LE"))
}

# Praat drops zero bytes from 8-bit text files, with a warning; so do we.
drop_zero_bytes_ <- function(bytes, file) {
  if (length(grepRaw(as.raw(0L), bytes, fixed = TRUE)) == 0L) return(bytes)
  zero <- bytes == as.raw(0L)
  pelmora_warn_(sprintf("%s: ignored %d zero bytes, as Praat does", file, sum(zero)))
  bytes[!zero]
}

# `bytes` converted from `from` to a UTF-8 string, or NA when they are not
# valid in that encoding or hold a zero character (which no R string can).
convert_to_utf8_ <- function(bytes, from) {
  text <- tryCatch(
    if (same_encoding_(from, "UTF-8")) rawToChar(bytes) else iconv(list(bytes), from = from, to = "UTF-8"),
    error = function(e) NA_character_,
    warning = function(w) NA_character_
  )
  # glibc's iconv lets through forms that are not UTF-8 any more (five-byte
  # sequences, say); what it gives must be valid UTF-8 all the same.
  if (length(text) != 1L) return(NA_character_)
  as_utf8_texts_(text)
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

# Praat reads CR LF and a lone CR as LF everywhere in a text file: in
# labels, and at the end of a `!` comment.
lf_line_ends_ <- function(texts) {
  cr <- which(grepl("\r", texts, fixed = TRUE, useBytes = TRUE))
  if (length(cr) == 0L) return(texts)
  fixed <- gsub("\r", "\n", gsub("\r\n", "\n", texts[cr], fixed = TRUE, useBytes = TRUE),
                fixed = TRUE, useBytes = TRUE)
  Encoding(fixed) <- "UTF-8"
  texts[cr] <- fixed
  texts
}
