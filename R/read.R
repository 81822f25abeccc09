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
#' line, the tier, the interval or point, what was expected and what was
#' found; a file that is plainly something else (empty, a sound, a PDF, an
#' archive) says what it seems to be. Such a file never contributes rows.
#'
#' @param path A character vector of files and directories. Directories are
#'   searched recursively for files whose names end in `.TextGrid` (in any
#'   case).
#' @param encoding `"auto"` to detect the encoding of each text file as
#'   Praat does, or the name of an encoding (as [iconv()] knows it, such as
#'   `"UTF-8"`, `"latin1"` or `"UTF-16LE"`) that all text files are in. A
#'   byte-order mark that says otherwise wins, with a warning.
#' @param on_error What to do with a file that cannot be read: `"stop"` (the
#'   default) signals its error; `"warn"` leaves the file out, warns, and lists
#'   it in the `problems` of the result (see [tg_problems()]).
#' @param progress Whether to show a progress bar while many files are read
#'   (see [show_progress()]: by default only in interactive sessions).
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
tg_read <- function(path, encoding = "auto", on_error = c("stop", "warn"), progress = show_progress()) {
  grids <- read_paths_(path, encoding, on_error, progress)
  items_frame_(grids)
}

#' @rdname tg_read
#' @return `tg_tiers()`: a data frame with one row per tier and the columns
#'   `file`, `tier`, `tier_name`, `tier_class`, `xmin`, `xmax`, `size` (the
#'   number of intervals or points), `grid_xmin` and `grid_xmax` (the bounds
#'   of the whole TextGrid).
#' @export
tg_tiers <- function(path, encoding = "auto", on_error = c("stop", "warn"), progress = show_progress()) {
  grids <- read_paths_(path, encoding, on_error, progress)
  schema_frame_(grids$tiers, tier_columns, grids$problems)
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
      pelmora_abort("`text` must be a character vector without NA, or a raw vector.",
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
    pelmora_abort(paste(
      "`text` starts with a UTF-16 byte-order mark: it holds what readLines() made of a UTF-16 file, which",
      "it cannot read. Read the file with tg_read(path), or its bytes with",
      "tg_parse(readBin(path, \"raw\", file.size(path)))."
    ), class = "pelmora_error_argument")
  }
  header <- "ooTextFile|Praat chronological TextGrid"
  if (length(text) > 1L && grepl(header, text[1L]) && !grepl(header, text[2L]) &&
      !grepl("\n", text[1L])) {
    pelmora_abort(paste0(
      "`text` must hold one whole TextGrid per element, but its ", length(text), " elements look like ",
      "the lines of one file: join them first, as in tg_parse(paste(lines, collapse = \"\\n\"))."
    ), class = "pelmora_error_argument")
  }
}

# --- From sources to columns -------------------------------------------------

read_paths_ <- function(path, encoding, on_error, progress) {
  check_encoding_(encoding)
  on_error <- check_on_error_(on_error)
  check_progress_(progress)
  read_sources_(file_sources_(find_textgrids_(path)), encoding, on_error, progress)
}

# Reads the sources `src`: list(items, tiers, problems), the columns with
# the sources' names in `file`. A source that cannot be read stops the
# reading (`on_error = "stop"`, the first such source in order) or is left
# out and listed in `problems`.
read_sources_ <- function(src, encoding, on_error, progress) {
  loaded <- load_sources_(src, encoding, progress)
  grids <- read_loaded_(loaded)
  located <- locate_records_(grids$faults, grids$notes, src, encoding, loaded$places)
  errors <- c(loaded$errors, fault_conditions_(located$faults, src$name))
  error_ids <- c(loaded$error_ids, located$faults$file)
  warn_lenient_(located$notes, src$name)
  if (on_error == "stop" && length(errors) > 0L) stop(errors[[which.min(error_ids)]])

  items <- in_time_order_(in_file_order_(grids$items))
  tiers <- in_file_order_(grids$tiers)
  tiers$format <- grids$format[tiers$file]
  tiers$encoding <- loaded$encoding[tiers$file]
  items$file <- src$name[items$file]
  tiers$file <- src$name[tiers$file]
  out <- list(items = items, tiers = tiers)
  if (on_error == "warn") out$problems <- problems_of_(src$name, errors, error_ids)
  out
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
