# Where a fault is and how it is worded. Every reader reports a fault as a
# record (the file, the place, what was expected, what was found); the
# text readers give only the position of the value, and the line and the
# token found there are looked up here, from the text of the one file
# concerned. One function words every record, for every format.

# --- Records ---------------------------------------------------------------------

# A fault record: `file` (the source's number), `at` (the position of the
# value in the file's value stream, a text reader's place; past the stream's
# end for the end of the file) or `byte` (an offset in a binary file, from
# 0), `line` (the line, once found), the `tier` (number and name) and the
# item (`item_kind` "interval" or "point", and `item`, its number in the
# tier) where it stands (NA where none), what was `expected` and what was
# `found` (NA until the text's token is looked up).
fault_columns <- list(file = integer(), at = double(), byte = double(), line = integer(), tier = integer(),
                      tier_name = character(), item_kind = character(), item = double(),
                      expected = character(), found = character())

# Fault records, each argument one value or one per record.
new_faults_ <- function(file = integer(), ...) {
  new_records_(file, list(...), fault_columns)
}

# Records of numbers read leniently: the place of the first of a file's,
# and `count`, how many the file has.
note_columns <- c(fault_columns[c("file", "at", "line", "tier", "tier_name", "item_kind", "item")],
                  list(count = integer()))

new_notes_ <- function(file = integer(), ...) {
  new_records_(file, list(...), note_columns)
}

new_records_ <- function(file, given, columns) {
  n <- length(file)
  out <- lapply(names(columns), function(name) {
    v <- if (name == "file") file else given[[name]]
    v <- if (is.null(v)) rep.int(NA, n) else rep_len(v, n)
    storage.mode(v) <- typeof(columns[[name]])
    v
  })
  names(out) <- names(columns)
  out
}

# Fault records `parts` (NULL for none) as one set of records.
bind_faults_ <- function(parts, columns = fault_columns) {
  parts <- parts[!vapply(parts, function(p) is.null(p) || length(p$file) == 0L, NA)]
  if (length(parts) == 0L) return(columns)
  if (length(parts) == 1L) return(parts[[1L]])
  bind_parts_(parts, names(columns))
}

# The first fault of each file, in reading order.
first_faults_ <- function(faults) {
  o <- order(faults$file, faults$at, faults$byte, method = "radix")
  o <- o[!duplicated(faults$file[o])]
  lapply(faults, `[`, o)
}

# --- Finding lines ---------------------------------------------------------------

# The faults and notes of text files, with `line` and (for faults) `found`
# filled in: each file concerned is loaded and scanned again, unless
# `places` (by source number) holds its text, tokens and values already.
locate_records_ <- function(faults, notes, src, encoding, places) {
  if (length(faults$file) + length(notes$file) == 0L) return(list(faults = faults, notes = notes))
  todo <- is.na(faults$found) & is.na(faults$byte)
  files <- unique(c(faults$file[todo], notes$file))
  for (k in files) {
    place <- places[[as.character(k)]] %||% located_body_(src, k, encoding)
    f <- which(todo & faults$file == k)
    for (i in f) {
      where <- value_place_(place$body, place$tok, place$val, faults$at[i])
      faults$line[i] <- where$line
      faults$found[i] <- where$found
    }
    n <- which(notes$file == k)
    for (i in n) notes$line[i] <- value_place_(place$body, place$tok, place$val, notes$at[i])$line
    if (length(n) > 0L) notes$token <- replace(notes$token %||% rep(NA_character_, length(notes$file)), n,
                                              value_place_(place$body, place$tok, place$val, notes$at[n[1L]])$token)
  }
  list(faults = faults, notes = notes)
}

# The text after the first line of source `k`, its token table and values.
located_body_ <- function(src, k, encoding) {
  # Loaded a second time: its warnings were given the first time.
  body <- withCallingHandlers(load_one_(src, k, encoding)$body,
                              pelmora_warning = function(w) invokeRestart("muffleWarning"))
  tok <- cpp_tg_scan_tokens(body)
  list(body = body, tok = tok, val = token_values_(tok, TRUE))
}

# list(line, found, token) for value `at` of `val`, the value stream of
# `body` (a file's text after its first line) whose token table is `tok`.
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
    return(paste(quote_found_(token), "(a string with more characters after its closing quote)"))
  }
  if (kind == kind_number && status == status_bad) {
    return(paste(quote_found_(token), "(a number that Praat reads as undefined)"))
  }
  paste0(c("", "the string ", "the flag ")[kind], quote_found_(token))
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

# --- Words -----------------------------------------------------------------------

# The place of records as a message shows it: the line or byte, the tier,
# the item, each part followed by ": ".
place_text_ <- function(line, byte, tier, tier_name, item_kind, item) {
  parts <- cbind(
    ifelse(is.na(line), NA, sprintf("line %s", format_count_(line))),
    ifelse(is.na(byte), NA, sprintf("byte %s", format_count_(byte))),
    ifelse(is.na(tier), NA, tier_text_(tier, tier_name)),
    ifelse(is.na(item), NA, item_text_(item_kind, item))
  )
  apply(parts, 1L, function(p) {
    p <- p[!is.na(p)]
    if (length(p) == 0L) "" else paste0(p, ": ", collapse = "")
  })
}

# The format error of each fault record (located), named by `names` (the
# sources' names), as conditions of class pelmora_error_format.
fault_conditions_ <- function(faults, names) {
  if (length(faults$file) == 0L) return(list())
  place <- place_text_(faults$line, faults$byte, faults$tier, faults$tier_name, faults$item_kind, faults$item)
  lapply(seq_along(faults$file), function(i) {
    file <- names[faults$file[i]]
    message <- sprintf("%s: %sexpected %s, found %s", file, place[i], faults$expected[i], faults$found[i])
    format_condition_(message, file, faults$line[i], faults$tier[i], faults$item[i], faults$expected[i],
                      faults$found[i])
  })
}

# A format error condition with the fields of a problems table row.
format_condition_ <- function(message, file, line = NA, tier = NA, item = NA, expected = NA, found = NA) {
  structure(
    list(message = message, call = NULL, file = file, line = as.integer(line), tier = as.integer(tier),
         item = as.integer(item), expected = as.character(expected), found = as.character(found)),
    class = c("pelmora_error_format", "pelmora_error", "error", "condition")
  )
}

# Warns, for each note (located), that `count` numbers of the file, the
# first at the note's place, had characters after them that Praat ignores,
# and so does pelmora.
warn_lenient_ <- function(notes, names) {
  if (length(notes$file) == 0L) return(invisible())
  place <- place_text_(notes$line, NA, notes$tier, notes$tier_name, notes$item_kind, notes$item)
  for (i in seq_along(notes$file)) {
    token <- notes$token[i]
    start <- cpp_parse_praat_numbers(token)
    praat <- praat_number_values_(token, start[[1L]], start[[2L]])
    count <- notes$count[i]
    more <- if (count > 1L) sprintf(" (and %d more numbers with characters after them)", count - 1L) else ""
    file <- names[notes$file[i]]
    pelmora_warn_(sprintf("%s: %sread %s as %s, ignoring %s as Praat does%s", file, place[i], quote_found_(token),
                         number_text_(praat$value), quote_found_(praat$ignored), more),
                 class = "pelmora_warning_number", file = file, line = notes$line[i])
  }
}
