# The user's entry for Praat's analyses: Pitch, Formant, Intensity,
# Harmonicity, the tiers of values and PointProcess files -> one data frame
# of frames or points.

#' Read Praat's analyses: Pitch, Formant, Intensity and more
#'
#' `praat_read()` reads the files Praat saves from its analyses into one
#' data frame with a row for every frame (or point). It reads them with the
#' reader of [tg_read()]: every format Praat saves (text, short text and
#' binary), every encoding [tg_read()] reads, and a file that Praat cannot
#' read is an error of class `pelmora_error_format` that names the file,
#' the line (in a binary file, the byte), the frame or point and the field.
#'
#' All files of one call must be of one class; files of several classes are
#' an error of class `pelmora_error_argument` that names them.
#'
#' @inheritParams tg_read
#' @param path A character vector of files and directories. Directories are
#'   searched recursively for files whose names end in `.Pitch`,
#'   `.Formant`, `.Intensity`, `.Harmonicity`, `.PitchTier`,
#'   `.IntensityTier`, `.DurationTier`, `.AmplitudeTier` or `.PointProcess`
#'   (in any case).
#' @return A data frame with one row per frame or point, in file and time
#'   order. Its first column is `file`, then, by the class of the files:
#'
#'   | class | columns after `file` |
#'   |---|---|
#'   | Pitch | `frame`, `time`, `f0`, `strength`, `intensity` |
#'   | Formant | `frame`, `time`, `intensity`, `F1`..`Fk`, `B1`..`Bk` |
#'   | Intensity | `frame`, `time`, `intensity` |
#'   | Harmonicity | `frame`, `time`, `hnr` |
#'   | PitchTier | `index`, `time`, `f0` |
#'   | IntensityTier | `index`, `time`, `intensity` |
#'   | DurationTier, AmplitudeTier | `index`, `time`, `value` |
#'   | PointProcess | `index`, `time` |
#'
#'   `frame` and `index` count from 1 in each file; the `time` of a frame is
#'   `x1 + (frame - 1) * dx`, as Praat has it. A Pitch's `f0` and `strength`
#'   are those of the first candidate of each frame (the path Praat chose),
#'   `f0` `NA` where the frame is unvoiced (a frequency of 0, or not below
#'   the file's pitch ceiling); `intensity` is the frame's relative
#'   intensity. A Formant has the frequencies `F1`..`Fk` and bandwidths
#'   `B1`..`Bk` of its formants in Hz, `k` the largest number of formants
#'   the files allow, `NA` where a frame has fewer. Intensity is in dB; a
#'   Harmonicity's `hnr` is in dB, `NA` for the frames Praat marks as
#'   silent (-200). Values Praat writes as `--undefined--` are `NA`.
#'
#'   With `on_error = "warn"`, the files that could not be read are listed
#'   in the attribute `"problems"` (see [tg_problems()]).
#'
#'   With `into`, the paths of the Parquet parts instead, invisibly:
#'   `into/analyses/part-00001.parquet`, ..., one per chunk of files. The
#'   parts of a Formant corpus may differ in how many formant columns they
#'   hold (those their files need); readers that bind Parquet files by
#'   column name (DuckDB's `read_parquet(..., union_by_name = true)`) put
#'   them together.
#' @export
#' @examples
#' path <- system.file("extdata", "example.Pitch", package = "pelmora")
#' head(praat_read(path))
#' formants <- praat_read(system.file("extdata", "example.Formant", package = "pelmora"))
#' head(formants[c("time", "F1", "F2", "B1", "B2")])
praat_read <- function(path, encoding = "auto", on_error = c("stop", "warn"), progress = show_progress(),
                       cluster = NULL, into = NULL) {
  out <- read_paths_(path, encoding, on_error, progress, cluster, into, analyses_reader_, "analyses",
                     analysis_extensions)
  attr(out, "classes") <- NULL
  out
}

# The reader of praat_read() for any share of the sources (see
# read_chunked_()).
analyses_reader_ <- function(src, args, progress) {
  praat_read_sources_(src, args$encoding, args$on_error, progress)
}

# Reads the sources `src` (see file_sources_()) as Praat's analyses, all of
# one class: the table of praat_read(), with the attribute "problems" when
# `on_error` is "warn". A source that cannot be read stops the reading
# (`on_error = "stop"`, the first such source in order) or is left out.
praat_read_sources_ <- function(src, encoding, on_error, progress) {
  loaded <- load_sources_(src, encoding, progress, binary = function(bytes, k) list(bytes = bytes, id = k),
                          expected = "a Praat analysis")
  read <- read_analyses_(loaded)
  check_one_class_(read$class, src$name)
  classes <- list(class = read$class[!is.na(read$class)], name = src$name[!is.na(read$class)])
  problems <- settle_faults_(loaded, read, src, encoding, on_error)

  columns <- if (length(read$tables) > 0L) read$tables[[1L]] else list(file = integer())
  columns <- in_file_order_(columns)
  columns$file <- as.character(src$name[columns$file])
  out <- new_data_frame_(columns, length(columns$file))
  attr(out, "problems") <- problems
  # the class of each file read, for the check that the chunks of one call
  # are of one class (read_chunked_())
  attr(out, "classes") <- classes
  out
}

# Stops when the files of `names` are of more than one class (`class`, NA
# where not known), naming the classes and some files of each.
check_one_class_ <- function(class, names) {
  known <- !is.na(class)
  classes <- unique(class[known])
  if (length(classes) < 2L) return(invisible())
  each <- vapply(classes, function(k) {
    files <- names[known & class == k]
    shown <- paste(vapply(path_shown_(utils::head(files, 3L)), quote_shown_, "", width = 60L), collapse = ", ")
    more <- if (length(files) > 3L) sprintf(" and %d more", length(files) - 3L) else ""
    sprintf("%s (%s%s)", k, shown, more)
  }, "")
  pelmora_abort_(sprintf("`path` holds analyses of %d classes, %s: read each class with its own call.",
                        length(classes), paste(each, collapse = "; ")),
                class = "pelmora_error_argument", classes = classes)
}

# Paths shown in a message: a long one by its end, which names the file.
path_shown_ <- function(path, width = 57L) {
  n <- nchar(path, type = "chars", allowNA = TRUE)
  long <- !is.na(n) & n > width
  path[long] <- paste0("...", substr(path[long], n[long] - width + 1L, n[long]))
  path
}
