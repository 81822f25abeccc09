# Token table -> value stream. Praat's text reader expects a value of a given
# kind next (a number, a string or a flag such as <exists>) and skips the
# words in between (`xmin =`, `intervals [1]:`), so only the value tokens
# matter. This file decides each token's kind and what value it holds, the
# way Praat reads it; the grammar decides what must come where.

kind_word <- 0L
kind_number <- 1L
kind_string <- 2L
kind_flag <- 3L
kind_names <- c("a number", "a string", "a flag")

# How well a value token reads: as it stands (0), with characters after a
# number that Praat ignores (read, with a warning), or not at all.
status_lenient <- 1L
status_bad <- 2L

# The value tokens of the token table `tok`, in text order: a list of
# equal-length columns
#   kind   (kind_number, kind_string, kind_flag),
#   num    (a number's value, else NA),
#   status (0, status_lenient or status_bad),
#   text   (a string's text, unquoted; a flag as it stands; a number that is
#           more than a plain one, such as `50%` or `1.5ms`, as it stands;
#           else NA),
#   tok    (the token's row in `tok`, for finding its line later).
# `comments` says whether the scanned text holds a `!` at all: only then can
# a comment be glued to a token.
token_values_ <- function(tok, comments = TRUE) {
  if (comments) tok <- split_glued_comments_(tok)
  kind <- token_kinds_(tok)
  v <- which(kind != kind_word)
  kind <- kind[v]
  tokens <- tok$tokens[v]
  num <- tok$num_value[v]
  status <- integer(length(v))
  text <- rep.int(NA_character_, length(v))

  is_number <- which(kind == kind_number)
  prefix <- tok$num_prefix[v[is_number]]
  # The common case: the whole token is a finite number.
  plain <- nchar(tokens[is_number], type = "bytes") == prefix & is.finite(num[is_number])
  if (!all(plain)) {
    odd <- is_number[!plain]
    praat <- praat_number_values_(tokens[odd], tok$num_prefix[v[odd]], num[odd])
    num[odd] <- praat$value
    status[odd] <- praat$status
    # what is more than a plain number keeps its token, for the readers
    # that want a number written plainly
    text[odd] <- tokens[odd]
  }

  is_flag <- which(kind == kind_flag)
  text[is_flag] <- tokens[is_flag]

  is_text <- which(kind == kind_string)
  strings <- tokens[is_text]
  inner <- substr(strings, 2L, nchar(strings) - 1L)
  ok <- tok$is_string[v[is_text]]
  # Only strings with a quote inside need the closer look for a lone quote.
  quoted <- which(grepl("\"", inner, fixed = TRUE, useBytes = TRUE))
  if (length(quoted) > 0L) {
    ok[quoted] <- strings_ok_(strings[quoted], ok[quoted])
    inner[quoted] <- gsub("\"\"", "\"", inner[quoted], fixed = TRUE)
  }
  status[is_text[!ok]] <- status_bad
  text[is_text] <- inner

  list(kind = kind, num = num, status = status, text = text, tok = tok$row[v] %||% v)
}

# Kind of every token, by its first character as Praat's reader decides:
# a digit or a sign starts a number ('+' alone Praat skips), a quote a
# string, '<' a flag; any other word is skipped.
token_kinds_ <- function(tok) {
  tokens <- tok$tokens
  kind <- as.integer(tok$num_prefix > 0)
  kind[tok$is_string] <- kind_string
  # Among the other tokens, few begin with '-', '+', '"' or '<': look closer
  # only at those (sign words, strings with more after them, flags).
  words <- which(kind == kind_word)
  word_tokens <- tokens[words]
  odd <- which(startsWith(word_tokens, "-") | startsWith(word_tokens, "+") |
                 startsWith(word_tokens, "\"") | startsWith(word_tokens, "<"))
  if (length(odd) > 0L) {
    token <- word_tokens[odd]
    first <- substr(token, 1L, 1L)
    kind[words[odd]] <- ifelse(first == "\"", kind_string, ifelse(first == "<", kind_flag,
                               ifelse(token == "+", kind_word, kind_number)))
  }
  kind
}

# --- Comments glued to a token -------------------------------------------------

# A `!` outside a string starts a comment even inside a token (`2.3!note`);
# the scanner keeps such a comment, with its line end and whatever follows
# up to the next separator, inside the token. Praat ends the value at the
# `!` and reads on after the comment's line end, so such a token is split
# into the tokens it holds without its comments. (After a string's closing
# quote Praat refuses a `!`, and so does the string check: such tokens are
# left whole.) Returns the token table
# with a column `row`: each token's row in the table as scanned.
split_glued_comments_ <- function(tok) {
  tokens <- tok$tokens
  has_bang <- which(grepl("!", tokens, fixed = TRUE, useBytes = TRUE) & !startsWith(tokens, "\""))
  if (length(has_bang) == 0L) return(tok)
  # A comment (up to and with its line end) outside the token's strings
  # becomes a line break.
  cleaned <- gsub("\"(?:[^\"]|\"\")*\"(*SKIP)(*F)|![^\n]*\n", "\n", tokens[has_bang], perl = TRUE)
  glued <- which(cleaned != tokens[has_bang])
  if (length(glued) == 0L) return(tok)
  at <- has_bang[glued]
  parts <- regmatches(cleaned[glued], gregexpr("(?:[^\t\n\r \"]|\"(?:[^\"]|\"\")*\")+", cleaned[glued], perl = TRUE))
  parts <- lapply(parts, enc2utf8)
  n <- length(tokens)
  count <- rep.int(1L, n)
  count[at] <- lengths(parts)
  row <- rep.int(seq_len(n), count)
  first <- cumsum(count) - count + 1L
  sub <- unlist(parts, use.names = FALSE)
  into <- sequence(lengths(parts), from = first[at])
  numbers <- cpp_parse_praat_numbers(sub)
  out <- list(tokens = tokens[row], is_string = tok$is_string[row],
              num_prefix = tok$num_prefix[row], num_value = tok$num_value[row])
  out$tokens[into] <- sub
  out$is_string[into] <- startsWith(sub, "\"") & endsWith(sub, "\"") & nchar(sub) >= 2L
  out$num_prefix[into] <- numbers[[1L]]
  out$num_value[into] <- numbers[[2L]]
  out$row <- if (is.null(tok$row)) row else tok$row[row]
  out
}

# --- Numbers -----------------------------------------------------------------

# Praat's value of number tokens `s` that are more than a plain finite
# number, given the native reading of their start (`prefix` bytes, value
# `value`). Praat reads `50%` as 0.5 and `1/2` as 0.5 (the denominator may
# carry a `%` too), C's hexadecimal numbers as C does, and ignores what
# follows a number (`1.25ms` is 1.25). A number that Praat reads as
# undefined is refused: no digits after a sign (`-`, `+.5`), an exponent
# without digits (`1e`), an infinite or undefined result (`1e999`, `1/0`).
# Returns list(value, status, ignored): status_lenient where characters were
# ignored (they are in `ignored`), status_bad where Praat's value is
# undefined.
praat_number_values_ <- function(s, prefix, value) {
  n <- length(s)
  status <- integer(n)
  # A number is ASCII, so its byte count is its character count.
  rest <- substring(s, prefix + 1L, .Machine$integer.max)
  hex <- grepl("^[-+]?0[xX]", s)
  undefined <- prefix == 0 | (!hex & grepl("^[eE]", rest))
  percent <- !hex & !undefined & startsWith(rest, "%")
  value[percent] <- value[percent] / 100
  rest[percent] <- substring(rest[percent], 2L, .Machine$integer.max)
  slash <- which(!hex & !undefined & !percent & startsWith(rest, "/"))
  if (length(slash) > 0L) {
    den_text <- substring(rest[slash], 2L, .Machine$integer.max)
    den <- cpp_parse_praat_numbers(den_text)
    den_rest <- substring(den_text, den[[1L]] + 1L, .Machine$integer.max)
    den_value <- den[[2L]]
    den_bad <- den[[1L]] == 0 | grepl("^[eE]", den_rest) | grepl("^[-+]?0[xX]", den_text)
    den_percent <- startsWith(den_rest, "%")
    den_value[den_percent] <- den_value[den_percent] / 100
    den_rest[den_percent] <- substring(den_rest[den_percent], 2L, .Machine$integer.max)
    value[slash] <- value[slash] / den_value
    undefined[slash] <- undefined[slash] | den_bad
    rest[slash] <- den_rest
  }
  undefined <- undefined | !is.finite(value)
  status[nzchar(rest)] <- status_lenient
  status[undefined] <- status_bad
  value[undefined] <- NA_real_
  list(value = value, status = status, ignored = rest)
}

# --- Strings -----------------------------------------------------------------

# Which of the tokens `s` (with their quoted-string flags) are one string:
# nothing after the closing quote, no lone quote inside.
strings_ok_ <- function(s, is_string) {
  ok <- is_string
  # Past the opening quote, the first quote of a plain string is its last
  # character; only strings where it is not need a closer look.
  inner <- substring(s, 2L, .Machine$integer.max)
  closer <- regexpr("\"", inner, fixed = TRUE)
  look <- which(ok & closer != nchar(inner))
  if (length(look) > 0L) {
    body <- substr(inner[look], 1L, nchar(inner[look]) - 1L)
    ok[look] <- !grepl("\"", gsub("\"\"", "", body, fixed = TRUE), fixed = TRUE)
  }
  ok
}
