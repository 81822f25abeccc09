# The one reader of Praat's analyses: text files (long or short format, as
# value streams) and binary files (bytes), each class read by its
# description in R/analysis-classes.R. A file is a sequence of units (the
# values of a text file, the bytes of a binary one); a description says how
# many units each field takes and which fields count the rows, and the same
# steps read every class of both kinds of file, all files at once.

# --- Streams ---------------------------------------------------------------------

# A stream: the files of one kind laid end to end, `run` (file: source
# number, start: the unit before the file's first, last: its last unit),
# `class_name` of each run (NA where it cannot be read), `head_at` (the
# first unit of each run's header), `size` (all units), and functions
#   width(types): the units each field of `types` takes;
#   read(pos, type, last): list(ok, value) of the fields of `type` at units
#     `pos` of files ending at `last`; ok FALSE where a field is missing or
#     not a number;
#   fault(r, pos, expected, ...): fault records at units `pos` of runs `r`.

# The value streams `val` of the text files `ids`.
text_stream_ <- function(val, ids) {
  run <- value_runs_(val$file, ids)
  cls <- run$start + 1L
  named <- cls <= run$last
  named[named] <- val$kind[cls[named]] == kind_string & val$status[cls[named]] != status_bad
  list(
    run = run, size = length(val$kind), head_at = run$start + 2L,
    class_name = ifelse(named, val$text[pmin(cls, length(val$kind))], NA_character_),
    class_found = rep(NA_character_, length(run$file)),
    width = function(types) rep.int(1L, length(types)),
    read = function(pos, type, last) {
      ok <- pos <= last
      p <- pos[ok]
      value <- rep.int(NA_real_, length(pos))
      value[ok] <- val$num[p]
      # Praat writes an undefined value as --undefined--, and reads it (and
      # any other number it cannot make sense of) as undefined
      ok[ok] <- val$kind[p] == kind_number
      list(ok = ok, value = value)
    },
    # what stands at a fault is looked up in the file's text when the
    # message is made
    fault = function(r, pos, expected, found = NA_character_, ...) {
      new_faults_(file = run$file[r], at = pos - run$start[r], expected = expected, ...)
    }
  )
}

# The binary files `binary` (list(bytes, id) each), laid end to end, each
# file padded to a multiple of 8 bytes: the fields of one kind in all files
# of a class then lie at the same few offsets modulo 8, where one readBin()
# pass reads them all (see bin_numbers_()).
binary_stream_ <- function(binary) {
  size <- vapply(binary, function(x) length(x$bytes), 0)
  pad <- (-size) %% 8
  bytes <- unlist(Map(c, lapply(binary, `[[`, "bytes"), lapply(pad, raw)), use.names = FALSE) %||% raw()
  start <- cumsum(size + pad) - size - pad
  run <- list(file = vapply(binary, `[[`, 0L, "id"), start = start, last = start + size)
  magic <- nchar("ooBinaryFile")
  # the class name: a one-byte length and its characters
  len_at <- run$start + magic + 1
  len <- rep.int(NA_integer_, length(size))
  there <- len_at <= run$last
  len[there] <- as.integer(bytes[len_at[there]])
  named <- which(!is.na(len) & len_at + len <= run$last)
  # the bytes again, as a connection to read from any offset without a copy
  con <- rawConnection(bytes)
  class_name <- rep.int(NA_character_, length(size))
  chars <- as.integer(bytes[sequence(len[named], from = len_at[named] + 1)])
  class_name[named] <- bin_utf8_(chars, cumsum(len[named]) - len[named] + 1, len[named],
                                 rep.int(FALSE, length(named)))
  list(
    run = run, size = length(bytes), head_at = len_at + 1 + ifelse(is.na(class_name), 0, len),
    class_name = class_name, class_found = ifelse(is.na(class_name), "the end of the file", NA_character_),
    width = function(types) unname(binary_field_bytes[types]),
    read = function(pos, type, last) {
      ok <- pos + binary_field_bytes[[type]] - 1 <= last
      value <- rep.int(NA_real_, length(pos))
      value[ok] <- bin_numbers_(bytes, pos[ok], type, con)
      list(ok = ok, value = value)
    },
    close = function() close(con),
    # a field of a binary file is faulty only when it is cut off by the
    # end of the file, or a count that is out of range (`found`)
    fault = function(r, pos, expected, found = NA_character_, ...) {
      new_faults_(file = run$file[r], at = pos - run$start[r], byte = pmin(pos, run$last[r] + 1) - run$start[r] - 1,
                  expected = expected, found = ifelse(is.na(found), "the end of the file", found), ...)
    }
  )
}

# The numbers of binary type `type` (big-endian) at byte indices `pos` of
# `bytes` (`con` a raw connection to them). Many numbers are read in one
# readBin() pass over all the bytes for each alignment (position modulo the
# number's size) they stand at; a few are gathered first.
bin_numbers_ <- function(bytes, pos, type, con) {
  if (length(pos) == 0L) return(double())
  size <- binary_field_bytes[[type]]
  what <- if (type == "r64") "double" else "integer"
  if (length(pos) * size * 8 < length(bytes)) {
    at <- rep(pos, each = size) + 0:(size - 1)
    return(as.double(readBin(bytes[at], what, n = length(pos), size = size, signed = TRUE, endian = "big")))
  }
  out <- double(length(pos))
  align <- pos %% size
  for (k in unique(align)) {
    i <- which(align == k)
    first <- if (k == 0) size else k
    m <- (length(bytes) - first + 1) %/% size
    seek(con, first - 1)
    values <- readBin(con, what, n = m, size = size, signed = TRUE, endian = "big")
    out[i] <- values[(pos[i] - first) %/% size + 1]
  }
  out
}

# --- Reading -------------------------------------------------------------------

# Reads the loaded sources `loaded` (see load_sources_(); binary files kept
# as list(bytes, id)) as Praat's analyses. Returns list(class: the class of
# each source, NA where unknown; tables: by class, the columns of the files
# read, `file` holding source numbers; faults; notes of numbers read
# leniently).
read_analyses_ <- function(loaded) {
  n <- length(loaded$kind)
  class <- rep.int(NA_character_, n)
  tables <- list()
  faults <- list()
  chrono <- which(loaded$kind == "chronological")
  if (length(chrono) > 0L) {
    faults$chrono <- new_faults_(file = chrono, at = NA, line = 1L, expected = analysis_expected_(),
                                 found = "a chronological TextGrid")
  }
  streams <- list(text_stream_(loaded$values, which(loaded$kind == "text")),
                  binary_stream_(loaded$binary))
  on.exit(streams[[2L]]$close())
  for (s in streams) {
    k <- match(s$class_name, vapply(analysis_classes, `[[`, "", "class"))
    class[s$run$file] <- names(analysis_classes)[k]
    unknown <- which(is.na(k))
    if (length(unknown) > 0L) {
      faults[[length(faults) + 1L]] <- s$fault(unknown, s$head_at[unknown] - 1L, analysis_expected_(),
                                               found = s$class_found[unknown])
    }
    for (name in unique(names(analysis_classes)[k[!is.na(k)]])) {
      r <- which(names(analysis_classes)[k] %in% name)
      # in chunks of files of about chunk_units_() units: the vectors of a
      # reading stay of a size that does not strain memory
      units <- s$run$last[r] - s$run$start[r]
      for (chunk in split(r, cumsum(units) %/% chunk_units_())) {
        read <- read_layout_(s, chunk, analysis_classes[[name]])
        faults[[length(faults) + 1L]] <- read$faults
        tables[[name]] <- c(tables[[name]], list(read$columns))
      }
    }
  }
  tables <- Map(bind_analysis_columns_, tables, analysis_classes[names(tables)])
  faults <- first_faults_(bind_faults_(faults))
  notes <- lenient_values_(loaded$values)
  notes <- lapply(notes, `[`, !(notes$file %in% faults$file))
  list(class = class, tables = tables, faults = faults, notes = notes)
}

# Notes of the text files that hold numbers with characters after them
# that Praat ignores (`1.5ms`): the first of each file's, and how many.
lenient_values_ <- function(val) {
  soft <- which(val$status == status_lenient)
  if (length(soft) == 0L) return(new_notes_())
  file <- val$file[soft]
  first <- !duplicated(file)
  new_notes_(file = file[first], at = soft[first] - match(file[first], val$file) + 1,
             count = tabulate(match(file, file[first])))
}

# Units (values of a text file, bytes of a binary one) read at a time; an
# option (for tests) can make it small.
chunk_units_ <- function() getOption("pelmora.chunk_units", 2^21)

# The columns `parts` of class `cls` as one set of columns. Parts may have
# different numbers of numbered columns (F1..Fk): the missing ones are NA,
# and the numbered ones stand in their number's order.
bind_analysis_columns_ <- function(parts, cls) {
  if (length(parts) == 1L) return(parts[[1L]])
  first <- c("file", "frame", "index", "time", names(cls$columns))
  all <- unique(unlist(lapply(parts, names), use.names = FALSE))
  # a numbered column stands with its stem (F1 with F), in its number's order
  stem <- ifelse(all %in% first, all, sub("[0-9]+$", "", all))
  number <- suppressWarnings(as.integer(sub("^.*[^0-9]", "", all)))
  columns <- all[order(match(stem, first), number, na.last = FALSE)]
  parts <- lapply(parts, function(p) {
    n <- length(p$file)
    for (name in setdiff(columns, names(p))) p[[name]] <- rep.int(NA_real_, n)
    p
  })
  bind_parts_(parts, columns)
}

analysis_expected_ <- function() {
  sprintf("the object class of a Praat analysis (%s)",
          paste(vapply(analysis_classes, function(x) quote_shown_(x$class), ""), collapse = ", "))
}

# Reads the runs `r` of stream `s`, all of class `cls`: every field checked
# for all files at once. Returns list(columns, faults); the columns hold
# the rows of the files without a fault.
read_layout_ <- function(s, r, cls) {
  last <- s$run$last[r]
  faults <- list()
  fault <- function(bad, rr, pos, expected, found = NA_character_, ...) {
    if (length(bad) == 0L) return(NULL)
    pick <- function(x) if (length(x) == 1L) x else x[bad]
    place <- lapply(list(...), pick)
    # `expected` may be a function that words it for the faults `bad` only
    expected <- if (is.function(expected)) expected(bad) else pick(expected)
    do.call(s$fault, c(list(rr[bad], pos[bad], expected, found = pick(found)), place))
  }

  # The header: fixed fields.
  types <- cls$header
  width <- s$width(types)
  offset <- cumsum(width) - width
  head <- list()
  read_ok <- list()
  for (f in names(types)) {
    pos <- s$head_at[r] + offset[[match(f, names(types))]]
    v <- s$read(pos, types[[f]], last)
    head[[f]] <- v$value
    read_ok[[f]] <- v$ok
    faults[[length(faults) + 1L]] <- fault(which(!v$ok), r, pos, sprintf("a number (%s)", f))
  }
  counted <- unique(c(cls$rows$count, if (is.character(cls$inner$width)) cls$inner$width))
  for (f in counted) {
    pos <- s$head_at[r] + offset[[match(f, names(types))]]
    faults[[length(faults) + 1L]] <- count_checks_(head[[f]], read_ok[[f]], r, pos, f, fault)
  }
  head_end <- s$head_at[r] + sum(width) - 1
  broken <- unique(unlist(lapply(faults, `[[`, "file")))
  n <- Reduce(`*`, head[cls$rows$count])
  n[s$run$file[r] %in% broken | is.na(n)] <- 0

  # The rows.
  rtypes <- cls$rows$fields
  rwidth <- s$width(rtypes)
  roffset <- cumsum(rwidth) - rwidth
  names(roffset) <- names(rtypes)
  row_units <- sum(rwidth)
  # every row takes at least its fixed fields: a count beyond what the
  # units left can hold ends in the end of the file, and allocates nothing
  room <- pmax(last - head_end, 0) %/% row_units
  cap <- pmin(n, room + 1)
  entry <- rep.int(seq_along(r), cap)
  if (is.null(cls$inner)) {
    rpos <- sequence(cap, from = head_end + 1, by = row_units)
  } else {
    itypes <- cls$inner$fields
    iwidth <- s$width(itypes)
    inner_units <- sum(iwidth)
    chain <- row_chain_(s, r, head_end + 1, last, cap, roffset[[cls$inner$count]],
                        rtypes[[cls$inner$count]], row_units, inner_units)
    rpos <- chain$rpos
    present <- rpos <= last[entry]
    # where the rows that are there end before the count says, the next is
    # missing at the end of the file (unless the last one is cut off itself)
    k <- tabulate(entry[present], length(r))
    short <- which(k < n)
    last_row <- (cumsum(cap) - cap)[short] + k[short]
    after <- ifelse(k[short] == 0L, head_end[short] + 1, chain$after[pmax(last_row, 1L)])
    whole <- after <= last[short] + 1
    faults[[length(faults) + 1L]] <- fault(which(whole), r[short], after,
                                           sprintf("a number (%s)", names(rtypes)[1L]),
                                           item_kind = cls$rows$name, item = k[short] + 1)
    rpos <- rpos[present]
    entry <- entry[present]
  }
  item <- sequence(tabulate(entry, length(r)))
  rows <- list()
  for (f in names(rtypes)) {
    pos <- rpos + roffset[[f]]
    v <- s$read(pos, rtypes[[f]], last[entry])
    rows[[f]] <- v$value
    read_ok[[f]] <- v$ok
    faults[[length(faults) + 1L]] <- fault(which(!v$ok), r[entry], pos, sprintf("a number (%s)", f),
                                           item_kind = cls$rows$name, item = item)
  }

  # The group inside each row.
  inner <- NULL
  if (!is.null(cls$inner)) {
    count <- rows[[cls$inner$count]]
    cpos <- rpos + roffset[[cls$inner$count]]
    faults[[length(faults) + 1L]] <- count_checks_(count, read_ok[[cls$inner$count]], r[entry], cpos,
                                                   cls$inner$count, fault,
                                                   item_kind = cls$rows$name, item = item)
    count[!(is_count_(count) & count >= 0)] <- 0
    from <- rpos + row_units
    room <- pmax(last[entry] - from + 1, 0) %/% inner_units
    take <- pmin(count, room + 1)
    owner <- rep.int(seq_along(rpos), take)
    ipos <- sequence(take, from = from, by = inner_units)
    j <- sequence(take)
    ioffset <- cumsum(iwidth) - iwidth
    inner <- list(row = owner, j = j)
    for (f in names(itypes)) {
      pos <- ipos + ioffset[[match(f, names(itypes))]]
      v <- s$read(pos, itypes[[f]], last[entry][owner])
      inner[[f]] <- v$value
      faults[[length(faults) + 1L]] <- fault(
        which(!v$ok), r[entry][owner], pos, function(bad) sprintf("a number (%s of %s %d)", f, cls$inner$name, j[bad]),
        item_kind = cls$rows$name, item = item[owner]
      )
    }
  }

  faults <- first_faults_(bind_faults_(faults))
  good <- !(s$run$file[r] %in% faults$file)
  list(columns = analysis_columns_(cls, s$run$file[r], head, good, entry, item, rows, inner), faults = faults)
}

# Fault records where the counts `n` (the field `f`) that were read (`ok`)
# are not whole numbers of 0 or more within range.
count_checks_ <- function(n, ok, r, pos, f, fault, ...) {
  whole <- !is.na(n) & n == round(n)
  split <- which(ok & !whole)
  range <- which(whole & (n < 0 | n > .Machine$integer.max))
  if (length(split) + length(range) == 0L) return(NULL)
  shown <- rep.int(NA_character_, length(n))
  bad <- c(split, range)
  shown[bad] <- vapply(number_text_(n[bad]), quote_shown_, "", USE.NAMES = FALSE)
  bind_faults_(list(
    fault(split, r, pos, sprintf("a whole number (%s)", f), shown, ...),
    fault(range, r, pos,
          sprintf("a number of 0 or more, at most %d (%s)", .Machine$integer.max, f), shown, ...)
  ))
}

# Where the rows of the runs `r` of stream `s` start, when each row holds a
# group whose count (at `offset` in the row, of type `type`) says where the
# next row starts: `cap` rows of each run from `from` (its files ending at
# `last`), each row `row_units` long and `inner_units` for each member of
# its group. Returns list(rpos: where each row starts, Inf where the chain
# broke or ran past its file; after: where the row after each would start,
# Inf where it cannot be told).
#
# Rows can start only at every g-th unit from `from` (g the greatest common
# divisor of the two lengths): at each such slot (and one past each file's
# end) the count of the row that would start there is read, which gives the
# slot of the next. Row k of a file is then k - 1 steps from its first, found for all
# rows at once by doubling the steps: jumps of 1, 2, 4, ... steps.
row_chain_ <- function(s, r, from, last, cap, offset, type, row_units, inner_units) {
  g <- gcd_(row_units, inner_units)
  slots <- ifelse(cap > 0, pmax(last + 1 - from, 0) %/% g + 1, 0)
  base <- cumsum(slots) - slots
  pos <- sequence(slots, from = from, by = g)
  run <- rep.int(seq_along(r), slots)
  end <- last[run]
  count <- s$read(pos + offset, type, end)
  # Only the slots whose count can be read (and their targets, which may
  # be rows whose count cannot) take part: in the other slots stand values
  # that are no count, or a count that runs past the file. (Most slots
  # fail the first test: it is made on them all, the others on the rest.)
  from_slot <- which(count$ok & count$value >= 0)
  value <- count$value[from_slot]
  nxt <- pos[from_slot] + row_units + value * inner_units
  ok <- nxt <= end[from_slot] + 1 & is_count_(value)
  from_slot <- from_slot[ok]
  to_slot <- base[run[from_slot]] + (nxt[ok] - from[run[from_slot]]) %/% g + 1
  nodes <- sort(unique(c(base[slots > 0] + 1, from_slot, to_slot)))
  size <- length(nodes)
  jump <- rep.int(size + 1L, size + 1L)
  jump[match(from_slot, nodes)] <- match(to_slot, nodes)
  step <- jump
  steps <- sequence(cap) - 1L
  slot <- rep.int(match(base + 1, nodes), cap)
  while (any(steps > 0L)) {
    odd <- which(steps %% 2L == 1L)
    slot[odd] <- jump[slot[odd]]
    steps <- steps %/% 2L
    if (any(steps > 0L)) jump <- jump[jump]
  }
  at <- c(pos[nodes], Inf)
  list(rpos = at[slot], after = at[step[slot]])
}

gcd_ <- function(a, b) if (b == 0) a else gcd_(b, a %% b)

# The table's columns of the files `files` of class `cls` that are `good`:
# `file`, the row number (`frame` or `index`), `time` and the value
# columns the class names.
analysis_columns_ <- function(cls, files, head, good, entry, item, rows, inner) {
  keep <- good[entry]
  if (!is.null(cls$first)) keep <- keep & item <= head[[cls$first]][entry]
  at <- which(keep)
  e <- entry[at]
  out <- list(file = files[e])
  index <- as.integer(item[at])
  if (is.null(cls$rows$time)) {
    out$frame <- index
    out$time <- head$x1[e] + (index - 1) * head$dx[e]
  } else {
    out$index <- index
    out$time <- rows[[cls$rows$time]][at]
  }
  width <- cls$inner$width
  if (is.character(width)) {
    width <- max(0, head[[width]][good], rows[[cls$inner$count]][at])
  }
  for (name in names(cls$columns)) {
    field <- cls$columns[[name]]
    if (field %in% names(cls$rows$fields)) {
      out[[name]] <- as.double(rows[[field]][at])
      next
    }
    # a field of the inner group: one column per member, NA where a row has
    # fewer
    names <- if (width == 1) name else paste0(name, seq_len(width))
    values <- matrix(NA_real_, length(at), length(names))
    take <- inner$j <= width & keep[inner$row]
    row_at <- match(inner$row[take], at)
    values[cbind(row_at, inner$j[take])] <- inner[[field]][take]
    for (k in seq_along(names)) out[[names[k]]] <- values[, k]
  }
  for (name in names(cls$undefined)) {
    header <- lapply(head, `[`, e)
    out[[name]][cls$undefined[[name]](out[[name]], header) %in% TRUE] <- NA_real_
  }
  out
}
