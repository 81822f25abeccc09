# The R face of the native library: the number parser and the token scanner.

#' Read the number at the start of each string
#'
#' For every element of `x`, tells whether it begins with a number and, if so,
#' how many bytes the number takes and what its value is. A number is what
#' C's `strtod()` reads, provided the string starts with an ASCII digit or with
#' a sign directly followed by one: so `"5e-05"`, `"-0"` and `"12abc"` begin
#' with numbers, while `".5"`, `" 5"` and `"Inf"` do not. Byte counts are taken
#' on the UTF-8 form of each string.
#'
#' @param x A character vector. Its names and other attributes are ignored.
#'   Anything else is an error of class `pelmora_error_argument`.
#' @return A list of two double vectors as long as `x`:
#'   * `prefix_len`: the number of bytes the leading number takes; `0` when
#'     there is none and `NA` for an `NA` element;
#'   * `value`: the value of that number (infinities and negative zero kept),
#'     or `NA` when there is none.
#' @export
#' @examples
#' praat_numbers(c("1.5", "5e-05", "12abc", ".5", "-0", NA))
praat_numbers <- function(x) {
  if (!is.character(x)) {
    pelmora_abort_(sprintf("`x` must be a character vector, not %s.", describe_arg_(x)),
                  class = "pelmora_error_argument")
  }
  cpp_parse_praat_numbers(x)
}

#' Cut TextGrid text into tokens
#'
#' Scans the text of a TextGrid file the way Praat's text reader sees it:
#' values are separated by whitespace (space, tab, CR, LF), `!` starts a
#' comment that runs to the end of the line, and a double-quoted string may
#' hold whitespace, line breaks and doubled quotes (`""`). Nothing is
#' interpreted: quotes stay in the token texts and doubled quotes are not
#' collapsed. It is exported for
#' inspecting files and for building other readers.
#'
#' @param text The whole text of a TextGrid file, as a character vector of
#'   length one, not `NA`. It is scanned as UTF-8 (a string in another
#'   declared encoding is converted first). Anything else is an error of
#'   class `pelmora_error_argument`.
#' @return A data frame with one row per token, in text order:
#'   * `tokens`: the token's exact text, marked UTF-8;
#'   * `is_string`: `TRUE` when the token is a quoted string (it begins with
#'     a quote and its last character is a quote);
#'   * `num_prefix`, `num_value`: the byte length and value of the number the
#'     token begins with, as [praat_numbers()] gives them (`0` and `NA` when
#'     there is none).
#' @export
#' @examples
#' tg_tokens('xmin = 0 ! a comment\nxmax = 1.5\ntext = "say ""hi"""')
tg_tokens <- function(text) {
  if (!is.character(text) || length(text) != 1L || is.na(text)) {
    pelmora_abort_(sprintf("`text` must be one string, not %s.", describe_arg_(text)),
                  class = "pelmora_error_argument")
  }
  table <- cpp_tg_scan_tokens(utf8_text_(text))
  new_data_frame_(table, length(table[[1L]]))
}

# An argument of the wrong kind, as a message shows it.
describe_arg_ <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.list(x)) return("a list")
  if (is.atomic(x) && length(x) == 1L && is.na(x)) return("NA")
  if (is.character(x)) return(sprintf("a character vector of length %d", length(x)))
  if (is.atomic(x)) return(sprintf("a %s vector", if (is.numeric(x)) "numeric" else typeof(x)))
  sprintf("an object of type %s", typeof(x))
}

# `text` marked UTF-8 when it is a single string, so that the native side
# takes its bytes as they are instead of translating them in a full pass.
# Anything else goes through unchanged and meets the entry's own check.
utf8_text_ <- function(text) {
  if (!is.character(text) || length(text) != 1L || is.na(text)) return(text)
  enc <- Encoding(text)
  if (enc == "unknown" && isTRUE(l10n_info()[["UTF-8"]])) {
    Encoding(text) <- "UTF-8"
  } else if (enc != "UTF-8") {
    text <- enc2utf8(text)
  }
  text
}
