# What to read: files found from the paths given (or texts in memory), the
# checks of the readers' arguments, and the map over batches or files with
# a progress bar where a person watches.

# Sources to read: list(name, path, text, raw, size, fault). `name` is what
# the `file` column shows; a source is a file (`path`), a text in memory
# (`text`) or the bytes of a file in memory (`raw`). `fault` says, for a
# file that must not be opened, why: it does not exist, or it is not a
# regular file (a FIFO would block the reader for ever, a device never
# end); NA for the others.
file_sources_ <- function(files) {
  info <- file.info(files, extra_cols = FALSE)
  fault <- rep(NA_character_, length(files))
  fault[is.na(info$size)] <- "the file does not exist or cannot be read"
  fault[info$isdir %in% TRUE] <- "not a regular file (a directory)"
  # Special files (FIFOs, devices, sockets) all show a size of 0.
  maybe <- which(is.na(fault) & info$size == 0)
  fault[maybe[!regular_files_(files[maybe])]] <- "not a regular file (a FIFO, a device or a socket)"
  list(name = files, path = files, text = NULL, raw = NULL, size = info$size, fault = fault)
}

# Which of `paths` are regular files (or links to them), by the shell's
# `test -f`: R's file.info() does not tell a FIFO from an empty file. The
# paths go to the shell as arguments, never as part of its command.
regular_files_ <- function(paths) {
  if (length(paths) == 0L || .Platform$OS.type != "unix") return(rep(TRUE, length(paths)))
  test <- 'for f; do if [ -f "$f" ]; then echo 1; else echo 0; fi; done'
  pieces <- split(paths, ceiling(seq_along(paths) / 500L))
  out <- unlist(lapply(pieces, function(p) {
    system2("sh", c("-c", shQuote(test), "sh", shQuote(p)), stdout = TRUE)
  }), use.names = FALSE)
  out == "1"
}

# `path` as absolute paths (from the working directory; `~` expanded),
# for processes whose working directory may be another, such as a
# cluster's workers. Links are not followed, and nothing is looked up.
absolute_paths_ <- function(path) {
  path <- path.expand(path)
  relative <- !grepl("^(/|\\\\|[A-Za-z]:)", path)
  path[relative] <- file.path(getwd(), path[relative])
  path
}

text_sources_ <- function(text, names) {
  # In UTF-8, whatever their declared encoding: the batches take bytes as
  # they are.
  text <- enc2utf8(text)
  list(name = names, path = NULL, text = text, raw = NULL, size = nchar(text, type = "bytes"),
       fault = rep(NA_character_, length(text)))
}

raw_sources_ <- function(bytes, name) {
  list(name = name, path = NULL, text = NULL, raw = list(bytes), size = length(bytes), fault = NA_character_)
}

# The files named by `path`, directories searched for files whose names end
# in one of `extensions` (without the dot; in any case). A directory
# without any warns: it is most likely the wrong one.
find_files_ <- function(path, extensions) {
  if (!is.character(path) || anyNA(path)) {
    pelmora_abort_("`path` must be a character vector of files and directories, without NA.",
                  class = "pelmora_error_argument")
  }
  pattern <- sprintf("\\.(%s)$", paste(tolower(extensions), collapse = "|"))
  found <- lapply(path, function(p) {
    if (!dir.exists(p)) return(p)
    files <- sort(files_under_(p, pattern))
    if (length(files) == 0L) {
      pelmora_warn_(sprintf("%s: the directory holds no files whose names end in %s", p,
                           paste0(".", extensions, collapse = ", ")))
    }
    files
  })
  unlist(found, use.names = FALSE) %||% character()
}

# The files whose names match `pattern` (in any case) in the directory
# `root` and below, one level of directories at a time. Each real directory
# is searched once: a link to a directory already searched (a loop, or a
# second way to it) is not followed, with a warning.
files_under_ <- function(root, pattern) {
  seen <- normalizePath(root)
  level <- root
  files <- list()
  again <- character()
  while (length(level) > 0L) {
    entries <- list.files(level, full.names = TRUE, no.. = TRUE, include.dirs = TRUE)
    is_dir <- dir.exists(entries)
    files[[length(files) + 1L]] <- entries[!is_dir & grepl(pattern, entries, ignore.case = TRUE)]
    dirs <- entries[is_dir]
    # where a directory is reached both as itself and through a link, the
    # link is the one left out
    dirs <- dirs[order(nzchar(Sys.readlink(dirs)))]
    real <- normalizePath(dirs)
    repeated <- real %in% seen | duplicated(real)
    again <- c(again, dirs[repeated])
    seen <- c(seen, real[!repeated])
    level <- dirs[!repeated]
  }
  if (length(again) > 0L) {
    pelmora_warn_(sprintf(
      "%s: %s leads to a directory already searched (a link back, or a second link to it); its files are read once%s",
      root, again[[1L]], if (length(again) > 1L) sprintf(" (%d such links)", length(again)) else ""
    ), class = "pelmora_warning_directory_loop")
  }
  unlist(files, use.names = FALSE) %||% character()
}

check_encoding_ <- function(encoding) {
  if (!is.character(encoding) || length(encoding) != 1L || is.na(encoding) || !nzchar(encoding)) {
    pelmora_abort_("`encoding` must be \"auto\" or the name of one encoding.", class = "pelmora_error_argument")
  }
  if (encoding != "auto" && !toupper(encoding) %in% toupper(iconvlist())) {
    pelmora_abort_(sprintf("`encoding`: iconv() knows no encoding \"%s\".", encoding),
                  class = "pelmora_error_argument")
  }
  invisible()
}

check_on_error_ <- function(on_error) check_choice_(on_error, c("stop", "warn"), "on_error")

check_progress_ <- function(progress) {
  if (!is.logical(progress) || length(progress) != 1L || is.na(progress)) {
    pelmora_abort_("`progress` must be TRUE or FALSE.", class = "pelmora_error_argument")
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
  bar <- cli::cli_progress_bar("Reading files", total = length(items), clear = TRUE)
  for (k in seq_along(items)) {
    out[[k]] <- f(items[[k]])
    cli::cli_progress_update(id = bar)
  }
  cli::cli_progress_done(id = bar)
  out
}
