# Tables written as Parquet parts (with nanoparquet) instead of returned:
# one part per chunk of files, so that no more than a chunk's table is ever
# in memory, and the parts read back (with nanoparquet, DuckDB or Arrow)
# with plain column types: texts as UTF-8 strings, times as doubles,
# numbers of tiers and items as integers.

# `into` checked: NULL, or the name of a directory (made when missing)
# that holds no Parquet files yet, so that the parts written are the only
# ones there. Returns the directory as an absolute path, or NULL.
check_into_ <- function(into) {
  if (is.null(into)) return(NULL)
  if (!is.character(into) || length(into) != 1L || is.na(into) || !nzchar(into)) {
    pelmora_abort_("`into` must be NULL or the name of a directory.", class = "pelmora_error_argument")
  }
  need_package_("nanoparquet", "`into`")
  if (file.exists(into) && !dir.exists(into)) {
    pelmora_abort_(sprintf("`into`: %s is a file, not a directory.", into), class = "pelmora_error_argument")
  }
  if (!dir.exists(into) && !dir.create(into, recursive = TRUE, showWarnings = FALSE)) {
    pelmora_abort_(sprintf("`into`: the directory %s cannot be made.", into), class = "pelmora_error_file", file = into)
  }
  into <- absolute_paths_(into) # for workers elsewhere
  old <- list.files(into, pattern = "\\.parquet$", recursive = TRUE, ignore.case = TRUE)
  if (length(old) > 0L) {
    pelmora_abort_(sprintf("`into`: the directory %s already holds Parquet files (%s); give an empty or a new directory.",
                          into, utils::head(old, 1L)), class = "pelmora_error_argument")
  }
  into
}

# The paths of `n` parts under `into`: a matrix of two columns, the parts
# of the table `table` (`into`/`table`/part-00001.parquet, ...) and those
# of its tier table (`into`/tiers/...). The numbers are padded, so that
# the names sort in the order of the files read.
part_paths_ <- function(into, table, n) {
  name <- sprintf("part-%0*d.parquet", max(5L, nchar(n)), seq_len(n))
  cbind(file.path(into, table, name), file.path(into, "tiers", name))
}

# Writes the data frame `x` (its columns only) as the Parquet file `path`:
# into a temporary file beside it, then renamed, so that a part is there
# whole or not at all.
write_part_ <- function(x, path) {
  dir.create(dirname(path), recursive = TRUE, showWarnings = FALSE)
  columns <- lapply(x, function(column) if (is.character(column)) enc2utf8(column) else column)
  names(columns) <- names(x)
  tmp <- paste0(path, ".unfinished")
  on.exit(unlink(tmp))
  nanoparquet::write_parquet(new_data_frame_(columns, nrow(x)), tmp)
  if (!file.rename(tmp, path)) {
    pelmora_abort_(sprintf("%s: the part could not be written.", path), class = "pelmora_error_file", file = path)
  }
  invisible(path)
}
