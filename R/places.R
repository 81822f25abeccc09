# Places in messages: the line on which a value stands and what was found
# there. Only errors and warnings need them, so they are found afresh from
# the text of the one file concerned.

# The format error of `file` at value `at` (NA: past the end) of the value
# stream `val` of `body`, the file's text after its first line, whose token
# table is `tok`. `where` names the place (tier, item), `expected` what
# should be there.
abort_at_ <- function(file, body, tok, val, at, where, expected) {
  place <- value_place_(body, tok, val, at)
  abort_format(file, c(sprintf("line %d", place$line), where),
               sprintf("expected %s, found %s", expected, place$found), line = place$line)
}

# list(line, found, token) for value `at` of `val` (see abort_at_()).
value_place_ <- function(body, tok, val, at) {
  if (is.na(at) || at > length(val$kind)) {
    found <- if (ends_in_string_(body)) "a string that is never closed" else "the end of the file"
    return(list(line = count_lines_(body) + 1L, found = found, token = NA_character_))
  }
  token <- tok$tokens[val$tok[at]]
  list(line = token_line_(body, val$tok[at]) + 1L, found = describe_token_(token, val$kind[at], val$status[at]),
       token = token)
}

describe_token_ <- function(token, kind, status) {
  if (kind == kind_string && status == status_bad) {
    return(paste(quote_found(token), "(a string with more characters after its closing quote)"))
  }
  if (kind == kind_number && status == status_bad) {
    return(paste(quote_found(token), "(a number that Praat reads as undefined)"))
  }
  paste0(c("", "the string ", "the flag ")[kind], quote_found(token))
}

# Whether `text` ends inside a string: a quote put after it then closes that
# string, and the scanner gives one more token.
ends_in_string_ <- function(text) {
  length(cpp_tg_scan_tokens(paste0(text, "\""))$tokens) > length(cpp_tg_scan_tokens(text)$tokens)
}

# The line at the end of `text`: one more than its line breaks.
count_lines_ <- function(text) {
  without <- gsub("\n", "", text, fixed = TRUE, useBytes = TRUE)
  1L + nchar(text, type = "bytes") - nchar(without, type = "bytes")
}

# The line on which token `k` of `text` starts. A marker token is put after
# every line break and the text scanned again (markers inside strings and
# comments stay inside them).
token_line_ <- function(text, k) {
  marker <- "\001\002\003"
  marked <- gsub("\n", paste0("\n", marker, " "), text, fixed = TRUE)
  is_marker <- cpp_tg_scan_tokens(marked)$tokens == marker
  at <- which(!is_marker)[k]
  if (is.na(at)) return(count_lines_(text))
  1L + sum(is_marker[seq_len(at - 1L)])
}

# Warns that `count` numbers of `file`, the first at value `at` of `val`,
# had characters after them that Praat ignores, and so does pelmora.
warn_lenient_ <- function(file, body, tok, val, at, where, count) {
  place <- value_place_(body, tok, val, at)
  token <- place$token
  start <- cpp_parse_praat_numbers(token)
  praat <- praat_number_values_(token, start[[1L]], start[[2L]])
  more <- if (count > 1L) sprintf(" (and %d more numbers with characters after them)", count - 1L) else ""
  pelmora_warn(paste(c(file, sprintf("line %d", place$line), where[nzchar(where)],
                       sprintf("read %s as %s, ignoring %s as Praat does%s", quote_found(token),
                               number_text_(praat$value), quote_found(praat$ignored), more)),
                     collapse = ": "), class = "pelmora_warning_number", file = file, line = place$line)
}
