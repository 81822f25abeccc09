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
#' byte-order mark), UTF-16 (big- or little-endian, with a byte-order mark,
#' or without one where the header shows the byte order: a warning says that
#' Praat misreads such a file) and, for files that are not valid UTF-8,
#' Windows-1252 (Latin-1); LF, CRLF or CR line ends. Numbers have Praat's
#' value (`50%`, `1/2`, `0x1p-1`); where Praat ignores characters after a
#' number (`1.25ms`), so does pelmora, with a warning of class
#' `pelmora_warning` that names the place.
#'
#' A file that is not a TextGrid Praat can read is an error of class
#' `pelmora_error_format` whose message names the file and the place: the
#' line (in a binary file, the byte), the tier, the interval or point, what
#' was expected and what was found, in the same words for every format; a
#' file that is plainly something else (empty, a sound, a PDF, an archive)
#' says what it seems to be. Such a file never contributes rows. A path that
#' is not a regular file (a directory given where a file is, a FIFO, a
#' device) or a file that cannot be opened is an error of class
#' `pelmora_error_file`; nothing but regular files is ever opened.
#'
#' Each file is read from one open connection, so a file that is replaced
#' while it is read gives the rows of one version.
#'
#' @param path A character vector of files and directories. Directories are
#'   searched recursively for files whose names end in `.TextGrid` (in any
#'   case); each directory is searched once, however many links lead to it
#'   (a link to a directory already searched is left, with a warning).
#' @param encoding `"auto"` to detect the encoding of each text file as
#'   Praat does, or the name of an encoding (as [iconv()] knows it, such as
#'   `"UTF-8"`, `"latin1"` or `"UTF-16LE"`) that all text files are in. A
#'   byte-order mark that says otherwise wins, with a warning.
#' @param on_error What to do with a file that cannot be read: `"stop"` (the
#'   default) signals its error; `"warn"` leaves the file out, warns, and lists
#'   it in the `problems` of the result (see [tg_problems()]).
#' @param progress Whether to show a progress bar while many files are read
#'   (see [show_progress()]: by default only in interactive sessions).
#' @param cluster `NULL` (the default) to read here, or a cluster made by
#'   [parallel::makeCluster()] (PSOCK workers on this machine or on other
#'   hosts, or FORK workers) or by `mirai::make_cluster()`. The files are
#'   dealt to its workers in chunks of consecutive files of similar total
#'   size; each worker reads its chunks with pelmora, and the pieces are put
#'   together here, column by column, in the order of the files. The result,
#'   its [tg_problems()] and its `"tiers"` are those of reading without a
#'   cluster, and so are the errors and warnings. Every worker must have
#'   pelmora (the same version) and see the files under the names given
#'   (on other hosts, a shared file system); else the error is of class
#'   `pelmora_error_argument`. A worker that dies is an error of class
#'   `pelmora_error_file` that names the files it held; no partial table is
#'   returned (stop such a cluster: it is of no more use).
#' @param into `NULL` (the default) to return the table, or a directory
#'   (made when missing; it must not hold Parquet files yet) to write the
#'   table into instead, as Parquet files (with the package nanoparquet),
#'   one per chunk of files: `into/items/part-00001.parquet`, ... for
#'   `tg_read()`, with its tier table beside them in `into/tiers/`, and
#'   `into/tiers/` alone for `tg_tiers()`. No more than a chunk's table
#'   (`getOption("pelmora.chunk_bytes")`, 16 MB of files by default) is
#'   in memory at a time, however big the corpus; with a `cluster`, each
#'   worker writes the parts of its chunks. The parts hold the columns of
#'   the table, texts as UTF-8 strings, times as doubles, numbers of tiers,
#'   items and sizes as integers; read them with
#'   `nanoparquet::read_parquet()`, or all at once with DuckDB or Arrow
#'   (see `vignette("reading-a-corpus")`). Bound in the order of their names,
#'   they equal the table returned without `into`. If reading stops with an
#'   error, the parts written are removed.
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
#'
#'   The table's attribute `"tiers"` holds the table that `tg_tiers()` gives
#'   for the same files: the grids' bounds and tiers (also those without
#'   items), and the format and encoding each file was read in.
#'
#'   With `into`: the paths of the Parquet files written, invisibly (the
#'   parts of the table, then those of the tier table), with the attribute
#'   `"problems"` for [tg_problems()] when `on_error` is `"warn"`.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' tg_read(path)
#' tg_tiers(path)
tg_read <- function(path, encoding = "auto", on_error = c("stop", "warn"), progress = show_progress(),
                    cluster = NULL, into = NULL) {
  read_paths_(path, encoding, on_error, progress, cluster, into, items_reader_, "items")
}

#' @rdname tg_read
#' @return `tg_tiers()`: a data frame with one row per tier and the columns
#'   `file`, `tier`, `tier_name`, `tier_class`, `xmin`, `xmax`, `size` (the
#'   number of intervals or points), `grid_xmin` and `grid_xmax` (the bounds
#'   of the whole TextGrid), `format` (`"long"`, `"short"`, `"chronological"`
#'   or `"binary"`) and `encoding` (the text encoding the file was read in,
#'   such as `"UTF-8"`, `"UTF-16BE"` or `"windows-1252"`; `NA` for binary
#'   files and for texts in memory).
#' @export
tg_tiers <- function(path, encoding = "auto", on_error = c("stop", "warn"), progress = show_progress(),
                     cluster = NULL, into = NULL) {
  read_paths_(path, encoding, on_error, progress, cluster, into, tiers_reader_, "tiers")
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
    src <- raw_sources_(text, "<text>")
  } else {
    if (!is.character(text) || anyNA(text)) {
      pelmora_abort_("`text` must be a character vector without NA, or a raw vector.",
                    class = "pelmora_error_argument")
    }
    check_lines_(text)
    names <- names(text)
    if (is.null(names)) {
      names <- if (length(text) == 1L) "<text>" else sprintf("<text %d>", seq_along(text))
    }
    src <- text_sources_(unname(text), names)
  }
  grids <- read_sources_(src, encoding, "stop", FALSE)
  items_frame_(grids)
}

# The item table of `grids`, with its tier table as the attribute "tiers"
# (and the problems, when there are, as "problems").
items_frame_ <- function(grids) {
  out <- schema_frame_(grids$items, item_columns, grids$problems)
  attr(out, "tiers") <- schema_frame_(grids$tiers, tier_columns)
  out
}

# Elements of `text` that look like the lines of one file (as readLines()
# gives them) are refused, with the way to join them; so is what
# readLines() makes of a UTF-16 file (its byte-order mark, the rest lost at
# the zero bytes), with the way to read the file.
check_lines_ <- function(text) {
  marks <- paste0("^", rawToChar(as.raw(c(0xFE, 0xFF))), "|^", rawToChar(as.raw(c(0xFF, 0xFE))))
  if (length(text) > 0L && grepl(marks, text[1L], useBytes = TRUE)) {
    pelmora_abort_(paste(
      "`text` starts with a UTF-16 byte-order mark: it holds what readLines() made of a UTF-16 file, which",
      "it cannot read. Read the file with tg_read(path), or its bytes with",
      "tg_parse(readBin(path, \"raw\", file.size(path)))."
    ), class = "pelmora_error_argument")
  }
  header <- "ooTextFile|Praat chronological TextGrid"
  if (length(text) > 1L && grepl(header, text[1L]) && !grepl(header, text[2L]) &&
      !grepl("\n", text[1L])) {
    pelmora_abort_(paste0(
      "`text` must hold one whole TextGrid per element, but its ", length(text), " elements look like ",
      "the lines of one file: join them first, as in tg_parse(paste(lines, collapse = \"\\n\"))."
    ), class = "pelmora_error_argument")
  }
}

# --- From sources to columns -------------------------------------------------

# The files of `path` (directories searched for files with `extensions`)
# read by `read` (items_reader_(), tiers_reader_(), analyses_reader_()),
# here or on `cluster`, or written `into` Parquet parts of the table
# `table` (see read_chunked_()).
read_paths_ <- function(path, encoding, on_error, progress, cluster, into, read, table,
                        extensions = "TextGrid") {
  check_encoding_(encoding)
  on_error <- check_on_error_(on_error)
  check_progress_(progress)
  src <- file_sources_(find_files_(path, extensions))
  read_chunked_(src, read, list(encoding = encoding, on_error = on_error), cluster, into, table, progress)
}

# The readers of tg_read() and tg_tiers() for any share of the sources:
# the item table (with its tier table as the attribute "tiers") or the
# tier table, each with its problems where `on_error` is "warn".
items_reader_ <- function(src, args, progress) {
  items_frame_(read_sources_(src, args$encoding, args$on_error, progress))
}

tiers_reader_ <- function(src, args, progress) {
  grids <- read_sources_(src, args$encoding, args$on_error, progress)
  schema_frame_(grids$tiers, tier_columns, grids$problems)
}

# Reads the sources `src`: list(items, tiers, problems), the columns with
# the sources' names in `file`. A source that cannot be read stops the
# reading (`on_error = "stop"`, the first such source in order) or is left
# out and listed in `problems`.
read_sources_ <- function(src, encoding, on_error, progress) {
  loaded <- load_sources_(src, encoding, progress)
  grids <- read_loaded_(loaded)
  problems <- settle_faults_(loaded, grids, src, encoding, on_error)
  items <- in_time_order_(in_file_order_(grids$items))
  tiers <- in_file_order_(grids$tiers)
  tiers$format <- grids$format[tiers$file]
  tiers$encoding <- loaded$encoding[tiers$file]
  items$file <- src$name[items$file]
  tiers$file <- src$name[tiers$file]
  out <- list(items = items, tiers = tiers)
  out$problems <- problems
  out
}

# The faults of reading the sources `src`: those of loading them (`loaded`)
# and those the reader found (`read$faults`), located and worded; the
# numbers read leniently (`read$notes`) are warned about. With `on_error =
# "stop"`, the first source's error is signalled; with "warn", returns the
# problems table (problems_of_()), else NULL.
settle_faults_ <- function(loaded, read, src, encoding, on_error) {
  located <- locate_records_(read$faults, read$notes, src, encoding, loaded$places)
  errors <- c(loaded$errors, fault_conditions_(located$faults, src$name))
  error_ids <- c(loaded$error_ids, located$faults$file)
  warn_lenient_(located$notes, src$name)
  if (on_error == "stop" && length(errors) > 0L) stop(errors[[which.min(error_ids)]])
  if (on_error == "warn") problems_of_(src$name, errors, error_ids)
}

# The loaded sources read by the reader of their kind: the long and short
# text formats by the grammar, the chronological format by its reader (the
# binary files were read as they were loaded). Returns the readers' shape
# with `format`, the format of each source.
read_loaded_ <- function(loaded) {
  val <- loaded$values
  chrono_ids <- which(loaded$kind == "chronological")
  parts <- list()
  if (length(chrono_ids) > 0L) {
    chronological <- val$file %in% chrono_ids
    parts$chrono <- read_chronological_(lapply(val, `[`, chronological), chrono_ids)
    if (any(chronological)) val <- lapply(val, `[`, !chronological)
  }
  text <- read_textgrids_(val, which(loaded$kind == "text"))
  rm(val)
  grids <- bind_grids_(c(list(text), parts, loaded$binary))
  grids$format <- loaded$kind
  grids$format[text$format_ids] <- text$format
  grids
}
