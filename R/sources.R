# What to read: files found from the paths given (or texts in memory), the
# checks of the readers' arguments, and the map over batches or files with
# a progress bar where a person watches.

# Sources to read: list(name, path, text, raw, size). `name` is what the
# `file` column shows; a source is a file (`path`), a text in memory
# (`text`) or the bytes of a file in memory (`raw`).
file_sources_ <- function(files) {
  list(name = files, path = files, text = NULL, raw = NULL, size = file.size(files))
}

text_sources_ <- function(text, names) {
  # In UTF-8, whatever their declared encoding: the batches take bytes as
  # they are.
  text <- enc2utf8(text)
  list(name = names, path = NULL, text = text, raw = NULL, size = nchar(text, type = "bytes"))
}

raw_sources_ <- function(bytes, name) {
  list(name = name, path = NULL, text = NULL, raw = list(bytes), size = NA_real_)
}

# The files named by `path`, directories searched for TextGrids. A
# directory without any warns: it is most likely the wrong one.
find_textgrids_ <- function(path) {
  if (!is.character(path) || anyNA(path)) {
    pelmora_abort("`path` must be a character vector of files and directories, without NA.",
                  class = "pelmora_error_argument")
  }
  found <- lapply(path, function(p) {
    if (!dir.exists(p)) return(p)
    files <- sort(list.files(p, pattern = "\\.textgrid$", ignore.case = TRUE, recursive = TRUE, full.names = TRUE))
    if (length(files) == 0L) {
      pelmora_warn(sprintf("%s: the directory holds no files whose names end in .TextGrid", p))
    }
    files
  })
  unlist(found, use.names = FALSE) %||% character()
}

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

check_on_error_ <- function(on_error) {
  if (identical(on_error, c("stop", "warn"))) return("stop")
  if (!is.character(on_error) || length(on_error) != 1L || !on_error %in% c("stop", "warn")) {
    pelmora_abort("`on_error` must be \"stop\" or \"warn\".", class = "pelmora_error_argument")
  }
  on_error
}

check_progress_ <- function(progress) {
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress)) {
    pelmora_abort("`progress` must be TRUE or FALSE.", class = "pelmora_error_argument")
  }
  progress
}

#' Whether pelmora shows a progress bar
#'
#' The default of the `progress` argument of [tg_read()] and [tg_tiers()]:
#' `TRUE` in an interactive session, unless a document is being knitted or
#' a notebook chunk runs; the option `pelmora.progress` overrides it.
#' (cli shows a bar only once reading takes a couple of seconds.)
#'
#' @return `TRUE` or `FALSE`.
#' @export
#' @examples
#' show_progress()
show_progress <- function() {
  option <- getOption("pelmora.progress")
  if (!is.null(option)) return(isTRUE(option))
  interactive() && !isTRUE(getOption("knitr.in.progress")) &&
    !isTRUE(getOption("rstudio.notebook.executing"))
}

# lapply(items, f), with a progress bar when `progress` is TRUE.
map_progress_ <- function(items, f, progress) {
  if (!progress || length(items) <= 1L) return(lapply(items, f))
  out <- vector("list", length(items))
  bar <- cli::cli_progress_bar("Reading TextGrids", total = length(items), clear = TRUE)
  for (k in seq_along(items)) {
    out[[k]] <- f(items[[k]])
    cli::cli_progress_update(id = bar)
  }
  cli::cli_progress_done(id = bar)
  out
}
