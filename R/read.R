# The user's entry: TextGrid files (or text) -> one data frame of intervals
# and points, or of tiers.

#' Read Praat TextGrid files
#'
#' `tg_read()` reads TextGrid files into one data frame with a row for every
#' interval and every point; `tg_tiers()` gives one row per tier instead,
#' empty tiers included. Every format Praat writes is read, as Praat reads
#' it: the long and the short text formats (also with the old header
#' `"ooTextFile short"`, or none but the two header strings), the
#' chronological text format and the binary format; UTF-8 (with or without a
#' byte-order mark), UTF-16 (big- or little-endian, with a byte-order mark)
#' and, for files that are not valid UTF-8, Windows-1252 (Latin-1); LF, CRLF
#' or CR line ends.
#'
#' A file that is not a TextGrid Praat can read is an error of class
#' `pelmora_error_format` whose message names the file and the place: the
#' line, the tier, the interval or point, what was expected and what was
#' found. Such a file never contributes rows.
#'
#' @param path A character vector of files and directories. Directories are
#'   searched recursively for files whose names end in `.TextGrid` (in any
#'   case).
#' @param encoding `"auto"` to detect the encoding of each text file as
#'   Praat does, or the name of an encoding (as [iconv()] knows it, such as
#'   `"UTF-8"`, `"latin1"` or `"UTF-16LE"`) that all text files are in.
#' @param on_error What to do with a file that cannot be read: `"stop"` (the
#'   default) signals its error; `"warn"` leaves the file out, warns, and lists
#'   it in the `problems` of the result (see [tg_problems()]).
#' @param workers Number of processes to read the files with (forked with
#'   [parallel::mclapply()]; on Windows files are read one by one). Each
#'   worker takes a share of the files (or of the pieces of one big file);
#'   whether that is faster depends on the machine: a forked worker first
#'   copies each page of memory it shares with R and writes to.
#' @return `tg_read()`: a data frame with one row per interval and point, in
#'   file, tier and time order, and the columns
#'   * `file`: the file, as given or as found in a directory;
#'   * `tier`: the tier's number in its file, from 1;
#'   * `tier_name`, `tier_class` (`"IntervalTier"` or `"TextTier"`);
#'   * `index`: the item's position within its tier, from 1;
#'   * `xmin`, `xmax`: its times in seconds (a point has both equal to its
#'     time);
#'   * `label`: its text, in UTF-8, doubled quotes read as one, line breaks as
#'     `"\n"`.
#'
#'   An interval tier stored without intervals reads, as in Praat, as one
#'   empty interval over the whole tier.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' tg_read(path)
#' tg_tiers(path)
tg_read <- function(path, encoding = "auto", on_error = c("stop", "warn"), workers = 1L) {
  on_error <- match.arg(on_error)
  batch <- read_batch_(path, encoding, on_error, workers)
  items_frame_(batch)
}

#' @rdname tg_read
#' @return `tg_tiers()`: a data frame with one row per tier and the columns
#'   `file`, `tier`, `tier_name`, `tier_class`, `xmin`, `xmax`, `size` (the
#'   number of intervals or points), `grid_xmin` and `grid_xmax` (the bounds
#'   of the whole TextGrid).
#' @export
tg_tiers <- function(path, encoding = "auto", on_error = c("stop", "warn"), workers = 1L) {
  on_error <- match.arg(on_error)
  batch <- read_batch_(path, encoding, on_error, workers)
  tiers_frame_(batch)
}

#' Read TextGrid text that is already in memory
#'
#' @param text A character vector, each element the whole text of one
#'   TextGrid; or a raw vector holding the bytes of one TextGrid file in any
#'   format and encoding that [tg_read()] reads.
#' @param encoding As in [tg_read()]; used for raw input only.
#' @return The data frame of [tg_read()]. Its `file` column holds the names
#'   of `text`, or `"<text>"` (`"<text 2>"` and so on where there are more).
#' @export
#' @examples
#' tg_parse('File type = "ooTextFile"
#'   "TextGrid" 0 1 <exists> 1
#'   "IntervalTier" "words" 0 1 2
#'   0 0.4 "hello"  0.4 1 "world"')
tg_parse <- function(text, encoding = "auto") {
  if (is.raw(text)) {
    check_encoding_(encoding)
    grid <- parse_bytes_(text, "<text>", encoding)
    return(items_frame_(grids_batch_("<text>", list(grid))))
  }
  if (!is.character(text) || anyNA(text)) {
    pelmora_abort("`text` must be a character vector without NA, or a raw vector.", class = "pelmora_error_argument")
  }
  names <- names(text)
  if (is.null(names)) {
    names <- if (length(text) == 1L) "<text>" else sprintf("<text %d>", seq_along(text))
  }
  grids <- Map(function(t, name) sort_items_(parse_text_(utf8_text(t), name)), unname(text), names)
  items_frame_(grids_batch_(names, unname(grids)))
}

#' Files that could not be read
#'
#' @param x A data frame from [tg_read()] or [tg_tiers()] called with
#'   `on_error = "warn"`.
#' @return A data frame with columns `file` and `message`, one row per file
#'   that was left out (no rows when every file was read).
#' @export
#' @examples
#' path <- system.file("extdata", package = "pelmora")
#' tg_problems(tg_read(path, on_error = "warn"))
tg_problems <- function(x) {
  problems <- attr(x, "problems", exact = TRUE)
  if (is.null(problems)) problems <- no_problems_()
  problems
}

# --- Reading a batch of files ----------------------------------------------

read_batch_ <- function(path, encoding, on_error, workers) {
  check_encoding_(encoding)
  files <- find_textgrids_(path)
  workers <- check_workers_(workers)
  # Most files are read many at a time; the rest one by one, which also
  # gives the errors.
  batched <- list(items = list(), tiers = list(), done = logical(length(files)))
  if (identical(encoding, "auto") && length(files) > 0L && isTRUE(getOption("pelmora.batched", TRUE))) {
    batched <- read_batched_(files, file.size(files), workers)
  }
  rest <- which(!batched$done)
  results <- read_files_(files[rest], encoding, on_error, workers)
  failed <- vapply(results, inherits, FALSE, what = "error")
  one_by_one <- grids_columns_(results[!failed], rest[!failed])
  batch <- list(
    files = files,
    items = merge_columns_(batched$items, one_by_one$items),
    tiers = merge_columns_(batched$tiers, one_by_one$tiers)
  )
  if (on_error == "warn") {
    problems <- no_problems_()
    if (any(failed)) {
      problems <- data.frame(
        file = files[rest][failed],
        message = vapply(results[failed], conditionMessage, ""),
        stringsAsFactors = FALSE
      )
      warn_problems_(problems)
    }
    batch$problems <- problems
  }
  batch
}

# Reads every file; with on_error = "warn", a file's error is returned in
# place of its grid.
read_files_ <- function(files, encoding, on_error, workers) {
  read_one <- if (on_error == "stop") {
    function(file) read_grid_file_(file, encoding)
  } else {
    function(file) tryCatch(read_grid_file_(file, encoding), pelmora_error = identity)
  }
  map_parts_(files, read_one, workers)
}

# lapply(items, f) in `workers` forked processes, each taking a run of
# consecutive items, where asked and possible; otherwise here, with a
# progress bar (which cli shows only when it runs for a while).
map_parts_ <- function(items, f, workers) {
  if (workers > 1L && length(items) > 1L && .Platform$OS.type == "unix") {
    runs <- split(items, cut(seq_along(items), min(workers, length(items)), labels = FALSE))
    # A worker's error comes back as a try-error holding the condition,
    # which is signalled again here; mclapply's own warning about it says
    # nothing more.
    parts <- withCallingHandlers(
      parallel::mclapply(runs, function(run) lapply(run, f), mc.cores = workers),
      warning = function(w) {
        if (grepl("encountered error", conditionMessage(w), fixed = TRUE)) invokeRestart("muffleWarning")
      }
    )
    failed <- vapply(parts, inherits, FALSE, what = "try-error")
    if (any(failed)) stop(attr(parts[[which(failed)[1L]]], "condition"))
    return(unlist(parts, recursive = FALSE, use.names = FALSE))
  }
  if (length(items) <= 1L) return(lapply(items, f))
  out <- vector("list", length(items))
  bar <- cli::cli_progress_bar("Reading TextGrids", total = length(items), clear = TRUE)
  for (k in seq_along(items)) {
    out[[k]] <- f(items[[k]])
    cli::cli_progress_update(id = bar)
  }
  cli::cli_progress_done(id = bar)
  out
}

# Reads one file: binary files by their own reader, text files decoded to
# UTF-8 and scanned. A file too large for one R string is refused before it
# is read.
read_grid_file_ <- function(file, encoding, size = file.size(file)) {
  if (is.na(size)) {
    pelmora_abort(sprintf("%s: the file does not exist or cannot be read", file),
                  class = "pelmora_error_file", file = file)
  }
  if (size > .Machine$integer.max) {
    abort_format(file, "", sprintf(
      "the file has %.0f bytes, more than R can hold in one string (%d)", size, .Machine$integer.max
    ))
  }
  head <- readBin(file, "raw", 1024L)
  kind <- file_kind_(head, file)
  grid <- if (kind == "binary") {
    tg_parse_binary_(readBin(file, "raw", size), file)
  } else {
    parse_text_(read_text_file_(file, size, kind, encoding), file)
  }
  sort_items_(grid)
}

parse_bytes_ <- function(bytes, file, encoding) {
  kind <- file_kind_(bytes[seq_len(min(1024L, length(bytes)))], file)
  grid <- if (kind == "binary") {
    tg_parse_binary_(bytes, file)
  } else {
    parse_text_(decode_text_(bytes, kind, encoding, file), file)
  }
  sort_items_(grid)
}

parse_text_ <- function(text, file) {
  text <- lf_line_ends_(text)
  parse_tokens_(cpp_tg_scan_tokens(text), file, text)
}

# Praat reads CR LF and a lone CR as LF everywhere in a text file: in
# labels, and at the end of a `!` comment.
lf_line_ends_ <- function(text) {
  if (!grepl("\r", text, fixed = TRUE, useBytes = TRUE)) return(text)
  text <- gsub("\r\n", "\n", text, fixed = TRUE, useBytes = TRUE)
  text <- gsub("\r", "\n", text, fixed = TRUE, useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}

# --- Result tables ----------------------------------------------------------

# One column of the result from every grid: `f(grid)` concatenated.
grid_column_ <- function(grids, f) unlist(lapply(grids, f), use.names = FALSE)

# The item and tier columns of `grids`, which are those of the files `ids`.
grids_columns_ <- function(grids, ids) {
  n_items <- vapply(grids, function(g) length(g$items$xmin), 0L)
  n_tiers <- vapply(grids, function(g) length(g$tiers$tier_name), 0L)
  column <- function(f) grid_column_(grids, f)
  items <- list(
    file = rep.int(ids, n_items),
    tier = column(function(g) g$items$tier),
    tier_name = column(function(g) g$tiers$tier_name[g$items$tier]),
    tier_class = column(function(g) g$tiers$tier_class[g$items$tier]),
    index = column(function(g) g$items$index),
    xmin = column(function(g) g$items$xmin),
    xmax = column(function(g) g$items$xmax),
    label = column(function(g) g$items$label)
  )
  tiers <- list(
    file = rep.int(ids, n_tiers),
    tier = sequence(n_tiers),
    tier_name = column(function(g) g$tiers$tier_name),
    tier_class = column(function(g) g$tiers$tier_class),
    xmin = column(function(g) g$tiers$xmin),
    xmax = column(function(g) g$tiers$xmax),
    size = column(function(g) g$tiers$size),
    grid_xmin = rep.int(vapply(grids, function(g) g$xmin, 0), n_tiers),
    grid_xmax = rep.int(vapply(grids, function(g) g$xmax, 0), n_tiers)
  )
  list(items = items, tiers = tiers)
}

grids_batch_ <- function(files, grids) {
  columns <- grids_columns_(grids, seq_along(grids))
  list(files = files, items = columns$items, tiers = columns$tiers)
}

# Rows of two sets of columns (with file numbers) together, in file order.
merge_columns_ <- function(a, b) {
  if (length(a$file) == 0L) return(b)
  if (length(b$file) == 0L) return(a)
  in_file_order_(bind_parts_(list(a, b), names(a)))
}

# The columns `names` of `parts` (lists of columns), each part's rows after
# the last's.
bind_parts_ <- function(parts, names) {
  names(names) <- names
  lapply(names, function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE))
}

# Columns with their rows in file order; a stable sort, so rows of one file
# keep their order.
in_file_order_ <- function(columns) {
  if (!is.unsorted(columns$file)) return(columns)
  ord <- order(columns$file, method = "radix")
  lapply(columns, `[`, ord)
}

items_frame_ <- function(batch) {
  columns <- batch$items
  columns$file <- as.character(batch$files)[columns$file]
  schema_frame_(columns, item_columns, batch$problems)
}

tiers_frame_ <- function(batch) {
  columns <- batch$tiers
  columns$file <- as.character(batch$files)[columns$file]
  schema_frame_(columns, tier_columns, batch$problems)
}

no_problems_ <- function() {
  data.frame(file = character(), message = character(), stringsAsFactors = FALSE)
}

warn_problems_ <- function(problems) {
  n <- nrow(problems)
  shown <- utils::head(problems$file, 5L)
  more <- if (n > 5L) sprintf(" and %d more", n - 5L) else ""
  pelmora_warn(sprintf(
    "%d file%s could not be read and %s left out: %s%s. See tg_problems() for the reasons.",
    n, if (n == 1L) "" else "s", if (n == 1L) "was" else "were",
    paste(shown, collapse = ", "), more
  ))
}

# --- Arguments --------------------------------------------------------------

# The files named by `path`, directories searched for TextGrids.
find_textgrids_ <- function(path) {
  if (!is.character(path) || anyNA(path)) {
    pelmora_abort("`path` must be a character vector of files and directories, without NA.",
                  class = "pelmora_error_argument")
  }
  found <- lapply(path, function(p) {
    if (dir.exists(p)) {
      sort(list.files(p, pattern = "\\.textgrid$", ignore.case = TRUE, recursive = TRUE, full.names = TRUE))
    } else {
      p
    }
  })
  unlist(found, use.names = FALSE) %||% character()
}

`%||%` <- function(x, y) if (is.null(x)) y else x

check_encoding_ <- function(encoding) {
  if (!is.character(encoding) || length(encoding) != 1L || is.na(encoding) || !nzchar(encoding)) {
    pelmora_abort("`encoding` must be \"auto\" or the name of one encoding.", class = "pelmora_error_argument")
  }
  if (encoding != "auto" && !toupper(encoding) %in% toupper(iconvlist())) {
    pelmora_abort(sprintf("`encoding`: iconv() knows no encoding \"%s\".", encoding),
                  class = "pelmora_error_argument")
  }
  invisible()
}

check_workers_ <- function(workers) {
  if (!is.numeric(workers) || length(workers) != 1L || is.na(workers) || workers < 1 || workers != round(workers)) {
    pelmora_abort("`workers` must be a whole number of at least 1.", class = "pelmora_error_argument")
  }
  as.integer(workers)
}
