# Shared by test-properties.R: running tg_parse() on many inputs, judging
# the outcomes, and making random and mutated inputs.

prop_slow <- function() identical(Sys.getenv("PELMORA_SLOW_TESTS"), "1")

# Counts for the report, shown only when PELMORA_REPORT=1.
prop_report <- function(...) {
  if (identical(Sys.getenv("PELMORA_REPORT"), "1")) message(sprintf(...))
}

# Runs `f` over `jobs` in up to two forked processes (one on Windows). The
# workers only compute; the expectations stay in the calling process.
prop_map <- function(jobs, f) {
  cores <- if (.Platform$OS.type == "unix") min(2L, max(1L, parallel::detectCores(), na.rm = TRUE)) else 1L
  if (cores < 2L || length(jobs) < 2L) return(lapply(jobs, f))
  out <- parallel::mclapply(jobs, f, mc.cores = cores, mc.preschedule = TRUE)
  failed <- vapply(out, function(x) inherits(x, "try-error") || is.null(x), FALSE)
  if (any(failed)) stop("a worker failed: ", paste(format(out[failed][[1]]), collapse = " "))
  out
}

zero_bytes_warning <- "^<text>: ignored [0-9]+ zero bytes, as Praat does$"

# tg_parse() of raw `bytes`, never failing: the value (without the file
# column) or the condition, and the messages of any warnings. (Numbers with
# characters after them, which Praat reads too, warn with a class of their
# own and are left out: what they owe is Praat's reading, checked
# elsewhere.)
parse_outcome <- function(bytes) {
  warnings <- character()
  value <- tryCatch(
    withCallingHandlers(tg_parse(bytes)[-1L], warning = function(w) {
      if (!inherits(w, "pelmora_warning_number")) warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) e
  )
  list(value = value, warnings = warnings)
}

# The warning tg_parse() owes for `bytes`: 8-bit text (neither binary nor
# UTF-16 with its byte-order mark) with zero bytes in it, which are dropped.
zero_warning_for <- function(bytes) {
  starts <- function(m) length(bytes) >= length(m) && identical(bytes[seq_along(m)], m)
  if (starts(charToRaw("ooBinaryFile")) || starts(as.raw(c(0xFE, 0xFF))) || starts(as.raw(c(0xFF, 0xFE)))) {
    return(character())
  }
  zeros <- sum(bytes == as.raw(0L))
  if (zeros == 0L) character() else sprintf("<text>: ignored %d zero bytes, as Praat does", zeros)
}

# Problems every outcome is checked for: an error of another class, or a
# warning other than the one about zero bytes (given the input `bytes`,
# exactly the one it owes). NULL when there is none.
outcome_fault <- function(out, bytes = NULL) {
  if (inherits(out$value, "error") && !inherits(out$value, "pelmora_error_format")) {
    return(sprintf("error of class %s: %s", paste(class(out$value), collapse = "/"),
                   conditionMessage(out$value)))
  }
  odd <- out$warnings[!grepl(zero_bytes_warning, out$warnings)]
  if (length(odd) > 0L) return(paste("warning:", odd[1L]))
  # An input refused as no text at all (binary data) is never decoded, so
  # its zero bytes go unmentioned.
  refused <- inherits(out$value, "error") && length(out$warnings) == 0L
  if (!is.null(bytes) && !refused && !identical(out$warnings, zero_warning_for(bytes))) {
    return(sprintf("warnings [%s] where [%s] were due", paste(out$warnings, collapse = "; "),
                   paste(zero_warning_for(bytes), collapse = "; ")))
  }
  NULL
}

item_columns <- c(tier = "integer", tier_name = "character", tier_class = "character",
                  index = "integer", xmin = "double", xmax = "double", label = "character")

# What holds for every table tg_parse() returns: the columns and their types,
# rows in tier order numbered from 1 within each tier, valid tier classes,
# and no item ending before it starts. NULL when it holds.
table_fault <- function(x) {
  if (!is.data.frame(x) || !identical(vapply(x, typeof, ""), item_columns)) {
    return("the table does not have the documented columns and types")
  }
  if (anyNA(x$tier) || anyNA(x$index) || anyNA(x$label) || anyNA(x$tier_name)) return("NA in the table")
  if (is.unsorted(x$tier) || any(x$tier < 1L)) return("rows are not in tier order")
  if (!identical(x$index, sequence(rle(x$tier)$lengths))) return("index is not 1, 2, ... within each tier")
  if (!all(x$tier_class %in% c("IntervalTier", "TextTier"))) return("a tier class that does not exist")
  if (any(x$xmin > x$xmax, na.rm = TRUE)) return("an item with xmin > xmax")
  points <- x$tier_class == "TextTier"
  if (!identical(x$xmin[points], x$xmax[points])) return("a point whose xmin and xmax differ")
  NULL
}

# --- Prefixes ------------------------------------------------------------------

# Keys of the rows of a table, one string per row, exact in the times.
row_keys <- function(x, label = x$label) {
  paste(x$tier, x$tier_name, x$tier_class, sprintf("%a", x$xmin), sprintf("%a", x$xmax), label,
        sep = "\001")
}

# Whether the rows of `part` are those of `full` with some left out (none, for
# `all_rows`), in the same order within each tier, where one of them may
# have a label cut short: a prefix can end right after a quote inside a
# label, and then that quote closes it (`"say ""hi"""` cut after `"say "`
# reads as `say `); its full label then begins with the cut one and a quote.
rows_within <- function(part, full, all_rows = FALSE) {
  if (all_rows && nrow(part) != nrow(full)) return(FALSE)
  if (nrow(part) > nrow(full)) return(FALSE)
  if (!is.null(table_fault(part))) return(FALSE)
  pk <- row_keys(part)
  fk <- row_keys(full)
  at <- 0L
  cut_used <- FALSE
  for (i in seq_along(pk)) {
    rest <- seq.int(at + 1L, length.out = length(fk) - at)
    hit <- rest[fk[rest] == pk[i]]
    if (length(hit) == 0L && !cut_used) {
      same_times <- row_keys(full[rest, ], "") == row_keys(part[i, ], "")
      cut <- rest[same_times & startsWith(full$label[rest], paste0(part$label[i], "\""))]
      hit <- cut
      cut_used <- length(cut) > 0L
    }
    if (length(hit) == 0L) return(FALSE)
    if (all_rows && hit[1L] != i) return(FALSE)
    at <- hit[1L]
  }
  TRUE
}

# Judges tg_parse() of a prefix against the reading of the whole file:
# "same"; "cut label" (the same rows, the last label cut after a quote);
# "subset" (only for chronological files, which are read item by item);
# "format error"; or a description of what is wrong.
judge_prefix <- function(out, full, chronological, bytes = NULL) {
  fault <- outcome_fault(out, bytes)
  if (!is.null(fault)) return(fault)
  x <- out$value
  if (inherits(x, "error")) return("format error")
  if (identical(x, full)) return("same")
  if (rows_within(x, full, all_rows = TRUE)) return("cut label")
  if (chronological && rows_within(x, full)) return("subset")
  sprintf("a table of %d rows that is not %s the full reading of %d rows", nrow(x),
          if (chronological) "a subset, in order, of" else "identical to", nrow(full))
}

# Which prefix lengths of a file of `n` bytes to read: all of them for a file
# of at most `all_up_to` bytes; else those up to `head` bytes, those ending
# at the first line ends after that (about `sample` prefixes in all past
# `head`) and the ones that leave off the last `tail` bytes or fewer. `bytes`
# gives the line ends; in UTF-16 a line end is the whole code unit.
prefix_lengths <- function(bytes, head = 2048L, all_up_to = head, tail = 64L, sample = 300L) {
  n <- length(bytes)
  if (n <= max(head, all_up_to)) return(seq.int(0L, n - 1L))
  le <- length(bytes) >= 2L && bytes[1] == as.raw(0xFF) && bytes[2] == as.raw(0xFE)
  ends <- which(bytes == as.raw(0x0A) | bytes == as.raw(0x0D)) + le
  ends <- ends[ends > head & ends < n - tail]
  tail_start <- max(head, n - tail)
  room <- max(0L, sample - (n - tail_start))
  extra <- utils::head(ends, room)
  if (length(extra) == 0L && n - tail > head) {
    # no line ends (binary): points spread evenly instead
    extra <- unique(round(seq(head, n - tail, length.out = room)))
  }
  sort(unique(c(seq.int(0L, head - 1L), extra, seq.int(tail_start, n - 1L))))
}

# Reads every prefix of `bytes` listed in `lengths` and returns the verdicts
# (named by the prefix length) next to the reading of the whole.
judge_prefixes <- function(bytes, lengths, full, chronological) {
  verdicts <- vapply(lengths, function(k) {
    judge_prefix(parse_outcome(bytes[seq_len(k)]), full, chronological)
  }, "")
  names(verdicts) <- lengths
  verdicts
}

file_bytes <- function(path) readBin(path, "raw", file.size(path))

# Whether the bytes are a chronological TextGrid, in any text encoding.
is_chronological <- function(bytes) {
  text <- praat_decode(bytes)
  !is.na(text) && startsWith(text, "\"Praat chronological TextGrid text file\"")
}

# --- Random inputs ---------------------------------------------------------------

# The text of `bytes` as Praat decodes a text file, or NA: UTF-16 after its
# byte-order mark, with form feed, NEL and the Unicode line and paragraph
# separators read as line feeds; else, with a UTF-8 mark dropped and zero
# bytes left out, UTF-8 when valid, else Windows-1252 (Latin-1 for its five
# unused bytes).
praat_decode <- function(bytes) {
  conv <- function(b, from) {
    out <- suppressWarnings(tryCatch(iconv(list(b), from, "UTF-8"), error = function(e) NA_character_))
    if (length(out) != 1L || !validUTF8(out)) NA_character_ else out
  }
  utf16 <- function(b, from) {
    text <- conv(b, from)
    if (is.na(text)) return(text)
    Encoding(text) <- "UTF-8"
    gsub("[\f\u0085\u2028\u2029]", "\n", text)
  }
  starts <- function(...) {
    m <- as.raw(c(...))
    length(bytes) >= length(m) && identical(bytes[seq_along(m)], m)
  }
  if (starts(0xFE, 0xFF)) return(utf16(bytes[-(1:2)], "UTF-16BE"))
  if (starts(0xFF, 0xFE)) return(utf16(bytes[-(1:2)], "UTF-16LE"))
  if (starts(0xEF, 0xBB, 0xBF)) bytes <- bytes[-(1:3)]
  bytes <- bytes[bytes != as.raw(0L)]
  text <- rawToChar(bytes)
  if (validUTF8(text)) {
    Encoding(text) <- "UTF-8"
    return(text)
  }
  out <- conv(bytes, "WINDOWS-1252")
  if (is.na(out)) out <- conv(bytes, "latin1")
  out
}

# Judges tg_parse() of an arbitrary input: a format error, or a table whose
# labels and tier names are all in the decoded input (doubled quotes read
# as one, CR LF and CR as LF) and whose times are all numbers written in it.
# For binary input only the table's shape is checked.
judge_random <- function(bytes, out = parse_outcome(bytes)) {
  fault <- outcome_fault(out, bytes)
  if (!is.null(fault)) return(fault)
  x <- out$value
  if (inherits(x, "error")) return("format error")
  fault <- table_fault(x)
  if (!is.null(fault)) return(fault)
  if (length(bytes) >= 12L && identical(bytes[1:12], charToRaw("ooBinaryFile"))) return("table (binary)")
  text <- praat_decode(bytes)
  if (is.na(text)) return("a table from bytes that are no text Praat reads")
  plain <- gsub("\"\"", "\"", gsub("\r\n?", "\n", text))
  strings <- unique(c(x$label, x$tier_name))
  missing <- strings[!vapply(strings, grepl, NA, x = plain, fixed = TRUE)]
  if (length(missing) > 0L) return(paste("a label or name not in the input:", encodeString(missing[1L], quote = "\"")))
  # Praat reads CR and CR LF as LF before it reads values, so a CR ends a
  # comment: the numbers written are those of the text with LF line ends.
  # It reads the first line as a line, and the values from the next one on.
  tok <- tg_tokens(sub("^[^\n]*\n?", "", gsub("\r\n?", "\n", text)))
  numbers <- tok$num_value
  # Praat also reads `50%` as 0.5 and `1/2` (or `7/2%`) as a fraction.
  slash <- tok$tokens[grepl("^[-+]?[0-9][^/]*/", tok$tokens)]
  over <- praat_numbers(sub("^[^/]*/", "", slash))$value
  numbers <- c(numbers, numbers / 100, praat_numbers(slash)$value / c(over, over / 100))
  times <- unique(c(x$xmin, x$xmax))
  strays <- times[!times %in% numbers]
  if (length(strays) > 0L) return(paste("a time not written in the input:", format(strays[1L], digits = 17)))
  "table"
}

tg_headers <- c(
  'File type = "ooTextFile"\nObject class = "TextGrid"\n',
  'File type = "ooTextFile short"\n"TextGrid"\n',
  '"ooTextFile"\n"TextGrid"\n',
  '"Praat chronological TextGrid text file"\n',
  "ooTextFile TextGrid\n",
  ""
)

random_number <- function() {
  switch(sample.int(9L, 1L),
    as.character(sample(0:3, 1L)),
    format(round(stats::runif(1L, 0, 3), sample(0:17, 1L)), digits = 17),
    sample(c("-0", "+1", "1e999", "-1e999", "5e-05", "1.", "1e0", "2.0", "-1"), 1L),
    sample(c("1.5abc", ".5", "0x10", "1e", "+", "-", "1,5", "NaN", "Inf"), 1L),
    as.character(sample(c(2147483647, 2147483648, 4294967296, 1e15), 1L)),
    format(stats::runif(1L, -1, 1), digits = sample(1:17, 1L)),
    sprintf("%.0f", stats::runif(1L, 0, 10)),
    sprintf("%g", stats::runif(1L, 0, 1e-3)),
    format(stats::rnorm(1L) * 1e5, scientific = TRUE)
  )
}

random_label <- function() {
  pieces <- c("a", "b", " ", "\"\"", "\n", "\r\n", "\r", "!", "<exists>", "caf\u00e9", "\u0259",
              "\u8a9e", "x y", "\t", "1", "'", "\\", "\u00ff", "\U0001F600",
              "\f", "\u0085", "\u2028", "\u2029")
  paste0("\"", paste(sample(pieces, sample(0:4, 1L), replace = TRUE), collapse = ""), "\"")
}

random_token <- function() {
  switch(sample.int(10L, 1L),
    random_number(), random_number(), random_label(), random_label(),
    sample(c("\"IntervalTier\"", "\"TextTier\"", "\"PointTier\"", "\"TextGrid\""), 1L),
    sample(c("<exists>", "<absent>", "<EXISTS>", "<early>"), 1L),
    sample(c("!", "! comment", "! \"not a string\" 7", "!x"), 1L),
    sample(c("xmin =", "xmax =", "intervals: size =", "item [1]:", "tiers?", "class =", "[2]", "=", "start", "from"), 1L),
    "\"", # a lone quote
    sample(c("\u00e9", "\001", "\u00a0", "\ufeff"), 1L)
  )
}

random_space <- function() sample(c(" ", " ", "\n", "\r\n", "\r", "\t", "  \n"), 1L)

# A text of TextGrid-ish tokens after one of the headers, or after the
# start of a grid (up to its first tier's size, or the tiers of a
# chronological file), so that the soup is read as items now and then.
random_soup <- function() {
  tokens <- replicate(sample(0:40, 1L), random_token())
  if (stats::runif(1L) < 0.5) tokens <- c(tokens, rep(c(random_number(), random_label()), sample(0:4, 1L)))
  spaces <- replicate(length(tokens), random_space())
  front <- switch(sample.int(3L, 1L),
    sample(tg_headers, 1L),
    paste0(tg_headers[1L], "0 2 <exists> 1 \"", sample(c("IntervalTier", "TextTier"), 1L),
           "\" \"w\" 0 2 ", sample(0:3, 1L), "\n"),
    paste0(tg_headers[4L], "0 2 2\n\"IntervalTier\" \"w\" 0 2\n\"TextTier\" \"p\" 0 2\n")
  )
  paste0(front, paste0(tokens, spaces, collapse = ""))
}

# A well-formed TextGrid in the short or the chronological layout with
# random tiers, times and labels: readable as it stands, so that mutations
# of it probe the readers past the header.
random_grid <- function() {
  n_tiers <- sample(0:3, 1L)
  tiers <- lapply(seq_len(n_tiers), function(t) {
    interval <- stats::runif(1L) < 0.6
    size <- sample(0:4, 1L)
    cuts <- sort(round(stats::runif(size + 1L, 0, 2), sample(1:6, 1L)))
    list(class = if (interval) "IntervalTier" else "TextTier", name = random_label(),
         size = size, xmin = cuts[-length(cuts)], xmax = cuts[-1L],
         label = replicate(size, random_label()))
  })
  if (stats::runif(1L) < 0.3) {
    heads <- vapply(tiers, function(t) sprintf("\"%s\" %s 0 2", t$class, t$name), "")
    items <- unlist(lapply(seq_along(tiers), function(k) {
      t <- tiers[[k]]
      times <- if (t$class == "IntervalTier") paste(t$xmin, t$xmax) else t$xmin
      sprintf("%d %s\n%s", rep(k, t$size), times, t$label)
    }))
    items <- items[sample.int(length(items))]
    return(paste(c(tg_headers[4L], sprintf("0 2 %d", n_tiers), heads, items), collapse = "\n"))
  }
  body <- vapply(tiers, function(t) {
    times <- if (t$class == "IntervalTier") paste(t$xmin, t$xmax) else t$xmin
    paste0(sprintf("\"%s\" %s 0 2 %d\n", t$class, t$name, t$size),
           paste(sprintf("%s %s", times, t$label), collapse = "\n"))
  }, "")
  paste0(sample(tg_headers[1:3], 1L), "0 2\n<exists>\n", n_tiers, "\n", paste(body, collapse = "\n"))
}

# The bytes of a text in one of the encodings Praat reads.
encode_randomly <- function(text) {
  switch(sample.int(5L, 1L),
    charToRaw(enc2utf8(text)),
    c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(enc2utf8(text))),
    c(as.raw(c(0xFE, 0xFF)), iconv(text, "UTF-8", "UTF-16BE", toRaw = TRUE)[[1]]),
    c(as.raw(c(0xFF, 0xFE)), iconv(text, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]]),
    {
      latin <- iconv(text, "UTF-8", "latin1", toRaw = TRUE)[[1]]
      if (is.null(latin)) charToRaw(enc2utf8(text)) else latin
    }
  )
}

# Purely random bytes, sometimes behind a binary magic or a byte-order mark.
random_bytes <- function() {
  body <- as.raw(sample.int(256L, sample(0:200, 1L), replace = TRUE) - 1L)
  front <- switch(sample.int(5L, 1L), raw(), raw(), as.raw(c(0xFE, 0xFF)), as.raw(c(0xFF, 0xFE)),
                  c(charToRaw("ooBinaryFile"), as.raw(8L), charToRaw("TextGrid")))
  c(front, body)
}

# --- Mutations -------------------------------------------------------------------

# Each takes and gives a UTF-8 text.
text_mutations <- list(
  delete_line = function(x) {
    lines <- strsplit(x, "\n", fixed = TRUE)[[1]]
    if (length(lines) < 2L) return(x)
    paste(lines[-sample.int(length(lines), 1L)], collapse = "\n")
  },
  double_line = function(x) {
    lines <- strsplit(x, "\n", fixed = TRUE)[[1]]
    k <- sample.int(length(lines), 1L)
    paste(append(lines, lines[k], after = k), collapse = "\n")
  },
  swap_lines = function(x) {
    lines <- strsplit(x, "\n", fixed = TRUE)[[1]]
    if (length(lines) < 2L) return(x)
    k <- sample.int(length(lines) - 1L, 1L)
    lines[c(k, k + 1L)] <- lines[c(k + 1L, k)]
    paste(lines, collapse = "\n")
  },
  drop_quote = function(x) sub_nth(x, "\"", ""),
  add_quote = function(x) sub_nth(x, "\"", "\"\"\""),
  move_quote = function(x) sub_nth(sub_nth(x, "\"", ""), " ", "\" "),
  replace_number = function(x) sub_nth(x, "-?[0-9][0-9.eE+-]*", random_number(), fixed = FALSE),
  insert_token = function(x) sub_nth(x, " ", paste0(" ", random_token(), " ")),
  flag_for_number = function(x) sub_nth(x, "[0-9]+", "<exists>", fixed = FALSE),
  line_breaks = function(x) gsub("\n", sample(c("\r\n", "\r", " "), 1L), x, fixed = TRUE)
)

# Replaces the match of `pattern` at a random one of its places.
sub_nth <- function(x, pattern, replacement, fixed = TRUE) {
  at <- gregexpr(pattern, x, fixed = fixed)[[1]]
  if (at[1L] < 0L) return(x)
  k <- if (length(at) == 1L) 1L else sample(length(at), 1L)
  start <- at[k]
  len <- attr(at, "match.length")[k]
  paste0(substr(x, 1L, start - 1L), replacement, substr(x, start + len, nchar(x)))
}

byte_mutations <- list(
  flip = function(b) {
    k <- sample.int(length(b), min(length(b), sample(1:3, 1L)))
    b[k] <- as.raw(sample.int(256L, length(k), replace = TRUE) - 1L)
    b
  },
  zero_bytes = function(b) {
    k <- sort(sample.int(length(b) + 1L, sample(1:3, 1L), replace = TRUE))
    for (at in rev(k)) b <- append(b, as.raw(0L), after = at - 1L)
    b
  },
  flip_bit = function(b) {
    k <- sample.int(length(b), 1L)
    b[k] <- xor(b[k], as.raw(bitwShiftL(1L, sample(0:7, 1L))))
    b
  },
  truncate = function(b) b[seq_len(sample.int(length(b), 1L) - 1L)],
  delete_run = function(b) {
    k <- sample.int(length(b), 1L)
    b[-seq.int(k, min(length(b), k + sample(0:16, 1L)))]
  },
  double_run = function(b) {
    k <- sample.int(length(b), 1L)
    run <- b[seq.int(k, min(length(b), k + sample(0:16, 1L)))]
    append(b, run, after = k - 1L)
  }
)

# A random mutation of a fixture, given by its bytes and its decoded text
# (NA for binary files), re-encoded as the original was where it was text.
mutate_input <- function(bytes, text, encode) {
  if (!is.na(text) && stats::runif(1L) < 0.6) {
    for (step in seq_len(sample(1:3, 1L))) text <- text_mutations[[sample.int(length(text_mutations), 1L)]](text)
    return(encode(text))
  }
  for (step in seq_len(sample(1:2, 1L))) {
    if (length(bytes) == 0L) break
    bytes <- byte_mutations[[sample.int(length(byte_mutations), 1L)]](bytes)
  }
  bytes
}

# The encoder that gives back bytes in the encoding of `bytes`.
encoder_like <- function(bytes) {
  bom <- function(...) length(bytes) >= 2L && identical(bytes[1:2], as.raw(c(...)))
  if (bom(0xFE, 0xFF)) return(function(t) c(as.raw(c(0xFE, 0xFF)), iconv(t, "UTF-8", "UTF-16BE", toRaw = TRUE)[[1]]))
  if (bom(0xFF, 0xFE)) return(function(t) c(as.raw(c(0xFF, 0xFE)), iconv(t, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]]))
  if (!validUTF8(rawToChar(bytes[bytes != as.raw(0L)]))) {
    return(function(t) {
      out <- iconv(t, "UTF-8", "WINDOWS-1252", toRaw = TRUE)[[1]]
      if (is.null(out)) charToRaw(enc2utf8(t)) else out
    })
  }
  function(t) charToRaw(enc2utf8(t))
}
