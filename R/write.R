# The user's entry for writing: a data frame of items (and the tier table)
# -> TextGrid files. Read downwards: write-input.R checks the columns,
# write-grid.R builds the grids, write-check.R finds what cannot be written
# or will read back otherwise, write-layout.R makes the bytes and
# write-files.R puts them on disk.

#' Write Praat TextGrid files
#'
#' Writes the grids of a data frame as TextGrid files, byte for byte as Praat
#' writes them with "Save as text file", "Save as short text file", "Save as
#' chronological text file" or "Save as binary file" under each of its text
#' writing settings. The items are written as given: gaps and overlaps stay
#' (as Praat reads and writes them) unless `fill_gaps = TRUE`.
#'
#' A grid's bounds, its tiers' bounds, its tiers without items and the
#' format and encoding it was read in come from its tier table: `tiers` when
#' it is given, else the table that [tg_read()] attaches to its result as
#' the attribute `"tiers"`. Base R's `x[, cols]` and `merge()` drop that
#' attribute, and `x[rows, ]` and `rbind()` keep it as it was: the rule for
#' a table and its attribute is in [pelmora-package] ("The tier table").
#' Grids without a tier table span from the smaller of 0 and their first
#' time to their last, every tier spanning its grid.
#'
#' So `tg_write(tg_read(f), f)` writes back the bytes of any file that
#' Praat saved (but for the differences from Praat listed in the README),
#' and a corpus corrected in place keeps the format and encoding of each
#' file.
#'
#' Each file is written into a temporary file in the directory of the file
#' it replaces, named after it (`a.TextGrid.pelmora-unfinished-1f2e3d`);
#' only when every byte of every grid has reached its temporary file is
#' each renamed over its target. A call that fails (a full disk, a bad
#' item) leaves the existing files as they were and removes its temporary
#' files; only a process killed while it writes leaves one behind. A path
#' that is a symbolic link replaces the file the link points to (the link
#' stays), and a replaced file keeps its permission bits. A file without
#' write permission, a directory, a FIFO or a device is not replaced (an
#' error of class `pelmora_error_file`).
#'
#' Bad input is an error of class `pelmora_error_argument` that names the
#' grid, the tier and the item (or the row of `x`): a missing column, a time
#' that is `NA` or not finite, an `NA` label, `xmin > xmax`, a point whose
#' `xmin` and `xmax` differ, a label that is not valid text in its declared
#' encoding, a tier table that does not describe the tiers of `x`, or
#' (binary format) a text longer than 65,534 characters, which Praat would
#' cut short, or (chronological format) an item that starts after 1e308 s,
#' which Praat would leave out. Input that will read back otherwise than
#' written gives a warning of class `pelmora_warning`, and the file is
#' still written as given: intervals of a tier that overlap, two items of a
#' tier at the same time (Praat keeps only one of them when it reads the
#' file), items outside their tier's bounds, and texts whose line breaks
#' or separators read back as a line feed (a carriage return in the text
#' formats; in UTF-16, also a form feed, U+0085, U+2028 and U+2029).
#'
#' @param x A data frame as [tg_read()] returns it, or made by hand. Needed
#'   columns: `tier_name`, `xmin`, `xmax` and `label`. Optional: `file` (the
#'   grid a row belongs to; without it, all rows are one grid), `tier` (the
#'   tier's number in its grid; without it, tiers are numbered in order of
#'   first appearance of `tier_name`) and `tier_class` (`"IntervalTier"` or
#'   `"TextTier"`; without it, a tier whose items all have `xmin == xmax` is a
#'   point tier). Other columns are ignored. Items are written in time order.
#' @param path The files to write: one per grid of `x`, the grids taken in
#'   order of first appearance of `x$file` (then those that appear only in
#'   `tiers$file`).
#' @param tiers `NULL` (the default), to take the tier table attached to `x`
#'   (attribute `"tiers"`) for the grids of `x` it describes; or a data frame
#'   as [tg_tiers()] returns it, which wins over the attribute: it gives the
#'   tiers' order, names, classes and bounds, the grids' bounds (`grid_xmin`,
#'   `grid_xmax`), the tiers that have no items (also of grids that have no
#'   rows in `x`), and the `format` and `encoding` each file was read in.
#' @param format `NULL` (the default) to write each grid in the format it
#'   was read in (the tier table's `format`), and `"long"` where that is not
#'   known; or one of `"long"`, `"short"`, `"chronological"` and `"binary"`
#'   for all grids: the formats of Praat's "Save as text file", "Save as
#'   short text file", "Save as chronological text file" and "Save as binary
#'   file".
#' @param encoding `NULL` (the default) to write each grid's text as it was
#'   read (the tier table's `encoding`): a UTF-8 or ASCII file as `"UTF-8"`,
#'   a UTF-16 file as `"UTF-16"`, a file in an 8-bit encoding (Latin-1,
#'   Windows-1252) as `"try ISO Latin-1, then UTF-16"`, and `"UTF-8"` where
#'   that is not known; or one of Praat's text writing settings for all
#'   grids: `"UTF-8"` (no byte-order mark), `"UTF-16"` (big-endian, with a
#'   byte-order mark), `"try ASCII, then UTF-16"` or `"try ISO Latin-1, then
#'   UTF-16"` (decided for each file as a whole; unlike Praat, a file with a
#'   character U+0080 to U+009F, or whose Latin-1 bytes would read as UTF-8,
#'   is written as UTF-16, so that it reads back as written). The binary
#'   format ignores it.
#' @param fill_gaps If `TRUE`, every gap of an interval tier (also before its
#'   first and after its last interval, up to the tier's bounds) is filled
#'   with an empty interval, as in the grids Praat makes; an interval tier
#'   without intervals gets one empty interval over its bounds.
#' @param cluster `NULL` (the default) to write here, or a cluster made by
#'   [parallel::makeCluster()] or `mirai::make_cluster()` whose workers
#'   write the temporary files of their share of the grids (every worker
#'   must have pelmora, and see the directories of `path`, as on one
#'   machine or a shared file system). Everything is checked here first, and
#'   the files are renamed over their targets here once every worker has
#'   written its share, as without a cluster.
#' @return `x`, invisibly.
#' @export
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' grid$label[grid$label == "sea"] <- "see"
#' out <- tempfile(fileext = ".TextGrid")
#' tg_write(grid, out)                  # bounds, empty tiers, format as read
#' tg_read(out)[c("tier_name", "xmin", "xmax", "label")]
#'
#' # A grid made by hand: one interval tier, with its gaps filled
#' words <- data.frame(tier_name = "words", xmin = c(0.1, 0.5), xmax = c(0.4, 0.9),
#'                     label = c("hello", "world"))
#' tg_write(words, out, format = "short", fill_gaps = TRUE)
#' cat(readLines(out), sep = "\n")
tg_write <- function(x, path, tiers = NULL, format = NULL, encoding = NULL, fill_gaps = FALSE, cluster = NULL) {
  if (!is.null(format)) format <- check_choice_(format, write_formats, "format")
  if (!is.null(encoding)) encoding <- check_choice_(encoding, write_encodings, "encoding")
  if (!is.logical(fill_gaps) || length(fill_gaps) != 1L || is.na(fill_gaps)) {
    pelmora_abort_("`fill_gaps` must be TRUE or FALSE.", class = "pelmora_error_argument")
  }
  cluster <- check_cluster_(cluster)
  grid <- write_grids_(x, tiers, fill_gaps)
  targets <- write_targets_(path, grid$grids)
  grid$grids <- write_settings_(grid$grids, format, encoding)
  check_formats_(grid)
  grid$grids$text_encoding <- grid_encodings_(grid)
  warn_texts_(grid)
  write_files_(grid, targets, cluster)
  invisible(x)
}

# The formats and the text writing settings, as Praat names them.
write_formats <- c("long", "short", "chronological", "binary")
write_encodings <- c("UTF-8", "UTF-16", "try ASCII, then UTF-16", "try ISO Latin-1, then UTF-16")

# The grids' `format` and text writing `setting`: as given to tg_write(),
# else as each grid was read (its tier table's `format` and `encoding`,
# `read_format` and `read_encoding` here), else long UTF-8.
write_settings_ <- function(grids, format, encoding) {
  n <- length(grids$file)
  grids$format <- if (is.null(format)) ifelse(is.na(grids$read_format), "long", grids$read_format) else rep(format, n)
  grids$setting <- if (is.null(encoding)) setting_as_read_(grids$read_encoding) else rep(encoding, n)
  grids
}

# The text writing setting that writes a file in the encoding `encoding`
# it was read in: UTF-8 and ASCII as UTF-8, UTF-16 of either byte order as
# UTF-16 (big-endian, as Praat writes it), any 8-bit encoding as Praat's
# Latin-1 setting; UTF-8 where it is not known (NA).
setting_as_read_ <- function(encoding) {
  e <- toupper(encoding)
  out <- rep("try ISO Latin-1, then UTF-16", length(e))
  out[is.na(e) | e %in% c("UTF-8", "UTF8", "ASCII", "US-ASCII")] <- "UTF-8"
  out[e %in% c("UTF-16", "UTF-16BE", "UTF-16LE", "UTF16")] <- "UTF-16"
  out
}
