# Token table of a TextGrid's text -> the grid: its bounds, its tiers and
# their intervals and points. Praat's text reader expects a value of a given
# kind next (a number, a string or a flag such as <exists>) and skips the
# words in between (`xmin =`, `intervals [1]:`), so only the value tokens
# matter, and their kinds must follow the layout of a TextGrid exactly.

kind_word <- 0L
kind_number <- 1L
kind_string <- 2L
kind_flag <- 3L
kind_names <- c("a number", "a string", "a flag")

chronological_header <- "\"Praat chronological TextGrid text file\""

# Reads the grid from the token table `tok` of `text`. Returns
# list(xmin, xmax, tiers, items); tiers and items are lists of columns.
parse_tokens_ <- function(tok, file, text) {
  r <- new_value_reader_(tok, file, text)
  if (startsWith(text, chronological_header)) {
    read_value_(r, kind_string, "", "(the file type)")
    return(parse_chronological_(r))
  }
  # Praat checks only that the first line names the file type, and reads
  # the class from the first string after it.
  first_line <- first_line_(text)
  if (!grepl("ooTextFile", first_line, fixed = TRUE)) {
    abort_format(file, "line 1", sprintf(
      "expected a first line with the file type \"ooTextFile\" or %s, found %s",
      chronological_header, quote_found(first_line)
    ))
  }
  r$pos <- sum(r$v <= length(cpp_tg_scan_tokens(first_line)$tokens))
  object_class <- read_string_(r, "", "(the object class)")
  if (!grepl("^TextGrid(\\s+0)?\\s*$", object_class)) {
    fail_at_(r, r$pos, "", "the object class \"TextGrid\"")
  }
  grid <- read_bounds_(r, "", "grid")
  # Praat writes <exists> before the tiers; it cannot read <absent> at all.
  flag <- tolower(r$tokens[read_value_(r, kind_flag, "", "(<exists> before the tiers)")])
  if (!startsWith(flag, "<exists>")) fail_at_(r, r$pos, "", "the flag <exists> before the tiers")
  n_tiers <- read_count_(r, "", "(the number of tiers)")

  room <- tiers_room_(r, n_tiers)
  tiers <- new_tiers_(room)
  items <- vector("list", room)
  for (t in seq_len(n_tiers)) {
    head <- read_tier_head_(r, t)
    layout <- if (head$class == "IntervalTier") interval_layout else point_layout
    size <- read_count_(r, head$where, sprintf("(the number of %ss)", layout$item))
    block <- read_items_(r, size, layout, head$where)
    if (head$class == "IntervalTier" && size == 0L) block <- list(xmin = head$xmin, xmax = head$xmax, label = "")
    tiers <- set_tier_(tiers, t, head, length(block$xmin))
    items[[t]] <- block
  }
  list(xmin = grid$xmin, xmax = grid$xmax, tiers = tiers, items = bind_items_(items))
}

# The chronological text format: after its header line, the grid's bounds,
# the number of tiers and each tier's class, name and bounds; then the items
# of all tiers in time order, each as its tier number, its times (two for an
# interval, one for a point) and its text.
parse_chronological_ <- function(r) {
  grid <- read_bounds_(r, "", "grid")
  n_tiers <- read_count_(r, "", "(the number of tiers)")
  tiers <- new_tiers_(tiers_room_(r, n_tiers))
  for (t in seq_len(n_tiers)) {
    tiers <- set_tier_(tiers, t, read_tier_head_(r, t), 0L)
  }

  # Each item ends with its text, the only string among the item values.
  rest <- seq.int(r$pos + 1L, length.out = length(r$v) - r$pos)
  item_fail <- function(at, k, expected) fail_at_(r, at, sprintf("item %d", k), expected)
  flags <- rest[r$vk[rest] == kind_flag]
  if (length(flags) > 0L) {
    fail_at_(r, flags[1L], "", "a number or a string (an item of the tiers)")
  }
  ends <- rest[r$vk[rest] == kind_string]
  starts <- c(r$pos + 1L, ends[-length(ends)] + 1L)[seq_along(ends)]
  last <- if (length(ends) > 0L) ends[length(ends)] else r$pos
  if (last < length(r$v)) item_fail(length(r$v) + 1L, length(ends) + 1L, "a string (the item's text)")

  tier_no_at <- r$v[starts]
  check_numbers_(r$tok, tier_no_at, function(k) item_fail(starts[k], k, "a number (the item's tier)"))
  tier <- r$tok$num_value[tier_no_at]
  bad_tier <- which(!(tier %in% seq_len(n_tiers)) | !grepl("^[0-9]+$", r$tokens[tier_no_at]))
  if (length(bad_tier) > 0L) {
    k <- bad_tier[1L]
    item_fail(starts[k], k, sprintf("a tier number from 1 to %d", n_tiers))
  }
  tier <- as.integer(tier)
  is_interval <- tiers$tier_class[tier] == "IntervalTier"
  width <- ends - starts + 1L
  wrong <- which(width != ifelse(is_interval, 4L, 3L))
  if (length(wrong) > 0L) {
    k <- wrong[1L]
    expected <- if (is_interval[k]) "two times and a text for an interval" else "one time and a text for a point"
    item_fail(starts[k] + 1L, k, paste("a string after", expected))
  }
  time1 <- r$v[starts + 1L]
  time2 <- r$v[starts + ifelse(is_interval, 2L, 1L)]
  check_numbers_(r$tok, time1, function(k) item_fail(starts[k] + 1L, k, "a number (the item's time)"))
  check_numbers_(r$tok, time2, function(k) item_fail(starts[k] + 2L, k, "a number (the item's xmax)"))
  check_strings_(r$tok, r$v[ends], function(k) item_fail(ends[k], k, "a string (the item's text)"))
  xmin <- r$tok$num_value[time1]
  xmax <- r$tok$num_value[time2]
  reversed <- which(xmin > xmax)
  if (length(reversed) > 0L) {
    k <- reversed[1L]
    item_fail(starts[k] + 2L, k, sprintf("an xmax not less than the xmin %s", format_number_(xmin[k])))
  }

  ord <- order(tier, seq_along(tier))
  tier <- tier[ord]
  sizes <- tabulate(tier, nbins = n_tiers)
  tiers$size <- sizes
  items <- list(
    tier = tier, index = sequence(sizes),
    xmin = xmin[ord], xmax = xmax[ord], label = unquote_(r$tokens[r$v[ends]])[ord]
  )
  list(xmin = grid$xmin, xmax = grid$xmax, tiers = tiers, items = items)
}

# --- Reading values ----------------------------------------------------------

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

# A cursor over the value tokens (those that are not words) of `tok`.
new_value_reader_ <- function(tok, file, text) {
  kind <- token_kinds_(tok)
  v <- which(kind != kind_word)
  r <- new.env(parent = emptyenv())
  r$tok <- tok
  r$tokens <- tok$tokens
  r$v <- v
  r$vk <- kind[v]
  r$pos <- 0L
  r$file <- file
  r$text <- text
  r
}

# Signals the format error at value `at` (past the last value: the end of
# the file), with the line where that value stands.
fail_at_ <- function(r, at, where, expected) {
  if (at > length(r$v)) {
    found <- if (ends_in_string_(r$text)) "a string that is never closed" else "the end of the file"
    line <- count_lines_(r$text)
  } else {
    found <- describe_token_(r$tokens[r$v[at]], r$vk[at])
    line <- token_line_(r$text, r$v[at])
  }
  abort_format(r$file, c(sprintf("line %d", line), where), sprintf("expected %s, found %s", expected, found))
}

# Index (into the token table) of the next value, which must be of kind `want`.
read_value_ <- function(r, want, where, what) {
  pos <- r$pos + 1L
  r$pos <- pos
  if (pos > length(r$v) || r$vk[pos] != want) fail_at_(r, pos, where, paste(kind_names[want], what))
  r$v[pos]
}

read_string_ <- function(r, where, what) {
  i <- read_value_(r, kind_string, where, what)
  check_strings_(r$tok, i, function(k) fail_at_(r, r$pos, where, paste("a string", what)))
  unquote_(r$tokens[i])
}

read_number_ <- function(r, where, what) {
  i <- read_value_(r, kind_number, where, what)
  check_numbers_(r$tok, i, function(k) fail_at_(r, r$pos, where, paste("a number", what)))
  r$tok$num_value[i]
}

# A count: a whole number (Praat reads "2.0" and "2e0" as 2, and a negative
# count as none).
read_count_ <- function(r, where, what) {
  n <- read_number_(r, where, what)
  if (n != round(n) || n > .Machine$integer.max) {
    fail_at_(r, r$pos, where, paste("a whole number", what))
  }
  as.integer(max(n, 0))
}

read_bounds_ <- function(r, where, owner) {
  xmin <- read_number_(r, where, sprintf("(the %s's xmin)", owner))
  xmax <- read_number_(r, where, sprintf("(the %s's xmax)", owner))
  if (xmin > xmax) {
    fail_at_(r, r$pos, where, sprintf("a %s xmax not less than its xmin %s", owner, format_number_(xmin)))
  }
  list(xmin = xmin, xmax = xmax)
}

# Class, name and bounds of tier `t`; `where` names it for later messages.
read_tier_head_ <- function(r, t) {
  where <- sprintf("tier %d", t)
  class <- read_string_(r, where, "(the tier's class)")
  if (!class %in% tier_classes) {
    fail_at_(r, r$pos, where, "the class \"IntervalTier\" or \"TextTier\"")
  }
  name <- read_string_(r, where, "(the tier's name)")
  where <- sprintf("tier %d \"%s\"", t, name)
  bounds <- read_bounds_(r, where, "tier")
  list(class = class, name = name, xmin = bounds$xmin, xmax = bounds$xmax, where = where)
}

interval_layout <- list(
  kinds = c(kind_number, kind_number, kind_string), item = "interval",
  what = c("(the interval's xmin)", "(the interval's xmax)", "(the interval's text)")
)
point_layout <- list(
  kinds = c(kind_number, kind_string), item = "point",
  what = c("(the point's time)", "(the point's mark)")
)

# Reads `size` items laid out as `layout`, checking all of them at once.
read_items_ <- function(r, size, layout, where) {
  width <- length(layout$kinds)
  pos <- r$pos
  # A count may promise far more items than the file holds: compare in
  # doubles, and read no further than the values that are there.
  need <- as.double(size) * width
  have <- as.integer(min(need, length(r$v) - pos))
  block <- pos + seq_len(have)
  field_fail <- function(k, field) {
    fail_at_(r, pos + (k - 1L) * width + field, c(where, sprintf("%s %d", layout$item, k)),
             paste(kind_names[layout$kinds[field]], layout$what[field]))
  }
  bad <- which(r$vk[block] != rep_len(layout$kinds, have))
  if (length(bad) > 0L || have < need) {
    at <- if (length(bad) > 0L) bad[1L] else have + 1L
    field_fail((at - 1L) %/% width + 1L, (at - 1L) %% width + 1L)
  }
  field_tokens <- function(field) r$v[block[seq.int(field, length.out = size, by = width)]]
  xmin_i <- field_tokens(1L)
  check_numbers_(r$tok, xmin_i, function(k) field_fail(k, 1L))
  xmax_i <- xmin_i
  if (width == 3L) {
    xmax_i <- field_tokens(2L)
    check_numbers_(r$tok, xmax_i, function(k) field_fail(k, 2L))
  }
  text_i <- field_tokens(width)
  check_strings_(r$tok, text_i, function(k) field_fail(k, width))
  out <- list(xmin = r$tok$num_value[xmin_i], xmax = r$tok$num_value[xmax_i],
              label = unquote_(r$tokens[text_i]))
  reversed <- which(out$xmin > out$xmax)
  if (length(reversed) > 0L) {
    k <- reversed[1L]
    fail_at_(r, pos + (k - 1L) * width + 2L, c(where, sprintf("%s %d", layout$item, k)),
             sprintf("an xmax not less than the xmin %s", format_number_(out$xmin[k])))
  }
  r$pos <- pos + have
  out
}

# Checks that the number tokens `i` are whole numbers in Praat's form;
# calls `fail(k)` with the position in `i` of the first that is not.
check_numbers_ <- function(tok, i, fail) {
  ok <- numbers_ok_(tok$tokens[i], tok$num_prefix[i])
  if (!all(ok)) fail(which(!ok)[1L])
  invisible()
}

# Which of `s` are numbers in Praat's form (a sign, digits, a fraction, an
# exponent) and nothing more, given their numeric prefix lengths: not "1e"
# or "1.5abc", which Praat reads as NaN and 1.5 without a word, and not C's
# hexadecimal numbers ("0x1p3").
numbers_ok_ <- function(s, prefix) {
  prefix > 0 & nchar(s, type = "bytes") == prefix &
    !grepl("x", s, fixed = TRUE) & !grepl("X", s, fixed = TRUE)
}

# Checks that the string tokens `i` are one string each; calls `fail(k)`
# for the first that is not.
check_strings_ <- function(tok, i, fail) {
  ok <- strings_ok_(tok$tokens[i], tok$is_string[i])
  if (!all(ok)) fail(which(!ok)[1L])
  invisible()
}

# Which of the tokens `s` (with their quoted-string flags) are one string:
# nothing after the closing quote, no lone quote inside.
strings_ok_ <- function(s, is_string) {
  ok <- is_string
  # Past the opening quote, the first quote of a plain string is its last
  # character; only strings where it is not need a closer look.
  inner <- substring(s, 2L)
  closer <- regexpr("\"", inner, fixed = TRUE)
  look <- which(ok & closer != nchar(inner))
  if (length(look) > 0L) {
    body <- substr(inner[look], 1L, nchar(inner[look]) - 1L)
    ok[look] <- !grepl("\"", gsub("\"\"", "", body, fixed = TRUE), fixed = TRUE)
  }
  ok
}

# The text of quoted string tokens: outer quotes dropped, doubled quotes
# collapsed.
unquote_ <- function(s) {
  s <- substr(s, 2L, nchar(s) - 1L)
  q <- grepl("\"", s, fixed = TRUE)
  if (any(q)) s[q] <- gsub("\"\"", "\"", s[q], fixed = TRUE)
  s
}

# --- Assembling --------------------------------------------------------------

# Puts the items of each tier in time order, as Praat keeps them; the sort
# is stable, and items that start at the same time are all kept (Praat
# keeps only the first of them).
sort_items_ <- function(grid) {
  items <- grid$items
  if (length(items$xmin) < 2L) return(grid)
  ends <- cumsum(tabulate(items$tier))
  starts <- c(1L, ends[-length(ends)] + 1L)
  sorted <- vapply(seq_along(ends), function(t) {
    ends[t] <= starts[t] || !is.unsorted(items$xmin[starts[t]:ends[t]])
  }, TRUE)
  if (all(sorted)) return(grid)
  ord <- order(items$tier, items$xmin, method = "radix")
  for (name in c("xmin", "xmax", "label")) items[[name]] <- items[[name]][ord]
  grid$items <- items
  grid
}

# Room for the tiers a count promises, but for no more than the values left
# can describe (each tier takes at least four): reading fails at the first
# tier that is not there, before anything large is allocated.
tiers_room_ <- function(r, n_tiers) {
  as.integer(min(n_tiers, (length(r$v) - r$pos) %/% 4L + 1L))
}

new_tiers_ <- function(n) {
  list(tier_class = character(n), tier_name = character(n),
       xmin = double(n), xmax = double(n), size = integer(n))
}

set_tier_ <- function(tiers, t, head, size) {
  tiers$tier_class[t] <- head$class
  tiers$tier_name[t] <- head$name
  tiers$xmin[t] <- head$xmin
  tiers$xmax[t] <- head$xmax
  tiers$size[t] <- size
  tiers
}

# One list of columns from the items of each tier, with their tier number
# and their index within the tier.
bind_items_ <- function(items) {
  sizes <- vapply(items, function(x) length(x$xmin), 0L)
  column <- function(name, empty) {
    out <- unlist(lapply(items, `[[`, name), use.names = FALSE)
    if (is.null(out)) empty else out
  }
  list(
    tier = rep.int(seq_along(items), sizes), index = sequence(sizes),
    xmin = column("xmin", double()), xmax = column("xmax", double()),
    label = column("label", character())
  )
}

# --- Places in messages ------------------------------------------------------

describe_token_ <- function(token, kind) {
  if (kind == kind_string && !valid_string_(token)) {
    return(paste(quote_found(token), "(a string with more characters after its closing quote)"))
  }
  if (kind == kind_number && !valid_number_(token)) {
    return(paste(quote_found(token), "(not a number in Praat's form, such as 1, -0.25 or 5e-05)"))
  }
  paste0(c("", "the string ", "the flag ")[kind], quote_found(token))
}

valid_string_ <- function(token) {
  strings_ok_(token, startsWith(token, "\"") & endsWith(token, "\"") & nchar(token) >= 2L)
}

valid_number_ <- function(token) {
  numbers_ok_(token, praat_numbers(token)$prefix_len)
}

# The shortest of 15, 16 or 17 significant digits that reads back as `x`,
# as Praat writes numbers.
format_number_ <- function(x) {
  for (digits in 15:17) {
    out <- formatC(x, digits = digits, format = "g")
    if (praat_numbers(out)$value %in% x) break
  }
  trimws(out)
}

# Whether `text` ends inside a string: a quote put after it then closes that
# string, and the scanner gives one more token.
ends_in_string_ <- function(text) {
  length(cpp_tg_scan_tokens(paste0(text, "\""))$tokens) > length(cpp_tg_scan_tokens(text)$tokens)
}

# The first line of `text`, without its line break.
first_line_ <- function(text) {
  head <- substr(text, 1L, 4096L)
  sub("[\r\n].*", "", head)
}

# The line at the end of `text`: one more than its line breaks.
count_lines_ <- function(text) {
  without <- gsub("\n", "", text, fixed = TRUE, useBytes = TRUE)
  1L + nchar(text, type = "bytes") - nchar(without, type = "bytes")
}

# The line on which token `k` of `text` starts. Only errors need it, so it
# is found afresh: a marker token is put after every line break and the
# text scanned again (markers inside strings and comments stay inside them).
token_line_ <- function(text, k) {
  marker <- "\001\002\003"
  marked <- gsub("\n", paste0("\n", marker, " "), text, fixed = TRUE)
  is_marker <- cpp_tg_scan_tokens(marked)$tokens == marker
  at <- which(!is_marker)[k]
  if (is.na(at)) return(count_lines_(text))
  1L + sum(is_marker[seq_len(at - 1L)])
}
