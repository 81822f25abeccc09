# Reading many files in chunks: the sources dealt into chunks of
# consecutive files of similar total size, each chunk read here or on a
# cluster's worker, and the chunks' tables put together column by column in
# file order, or written as Parquet parts (into.R) instead.

# Bytes of files in a chunk: with `into`, what a chunk's table in memory
# grows from; on a cluster, the smallest share a worker gets at a time.
# An option (for tests and benchmarks) can change it.
chunk_bytes_ <- function() getOption("pelmora.chunk_bytes", 16 * 2^20)

# Every file weighs at least this much when chunks are dealt: a file's
# cost is not only its bytes.
file_weight <- 2048

# Reads the sources `src` (see file_sources_()), with `cluster` and `into`
# as the user gave them (checked here), with `read(src, args,
# progress)`, a function of pelmora's namespace that returns a data frame
# with, where the reader has them, the attributes "problems" (see
# problems_of_(); its warning of class `pelmora_warning_problems`) and
# "tiers" (a second table). Returns
#   * without `cluster` and `into`: what `read` returns for all sources;
#   * with `cluster` (see check_cluster_()): the same data frame, read in
#     chunks on its workers and put together here;
#   * with `into` (see check_into_()): the paths of the Parquet parts it
#     wrote, one per chunk under `into`/`table`/ (and its "tiers" under
#     `into`/tiers/), invisibly, with the attribute "problems" where the
#     reader gives it. On an error, the parts written are removed.
# Either way the result, its problems and what is signalled are those of
# `read` over all sources.
read_chunked_ <- function(src, read, args, cluster, into, table, progress) {
  cluster <- check_cluster_(cluster, if (!is.null(into)) "nanoparquet")
  into <- check_into_(into)
  if (is.null(cluster) && is.null(into)) return(read(src, args, progress))
  # the workers open the files (the names stay as given)
  if (!is.null(cluster) && !is.null(src$path)) src$path <- absolute_paths_(src$path)
  weight <- pmax(src$size, 0, na.rm = TRUE) + file_weight
  total <- sum(weight)
  workers <- if (is.null(cluster)) 1L else length(cluster)
  # whole rounds of chunks, each chunk no bigger than chunk_bytes_() where
  # files allow
  k <- workers * max(1L, ceiling(total / (workers * chunk_bytes_())))
  runs <- deal_runs_(weight, k)
  # no files: one empty chunk, for a table with its columns (and a part)
  ids <- if (length(runs) > 0L) split(seq_along(runs), runs) else list(integer())
  parts <- if (is.null(into)) NULL else part_paths_(into, table, length(ids))
  jobs <- lapply(seq_along(ids), function(j) {
    job <- list(src = sources_subset_(src, ids[[j]]), names = src$name[ids[[j]]])
    if (!is.null(into)) job$parts <- parts[j, ]
    job
  })
  job_args <- list(read = read, args = args)
  if (is.null(into)) {
    done <- run_jobs_(jobs, read_job_, job_args, cluster, progress, drop = "pelmora_warning_problems")
    return(bind_frames_(done))
  }
  finished <- FALSE
  on.exit(if (!finished) unlink(parts))
  done <- run_jobs_(jobs, read_into_job_, job_args, cluster, progress, drop = "pelmora_warning_problems")
  classes <- lapply(done, `[[`, "classes")
  if (!all(vapply(classes, is.null, NA))) {
    check_one_class_(unlist(lapply(classes, `[[`, "class")), unlist(lapply(classes, `[[`, "name")))
  }
  with_tiers <- any(vapply(done, `[[`, NA, "tiers"))
  out <- as.vector(parts[, c(TRUE, with_tiers)])
  problems <- lapply(done, `[[`, "problems")
  if (!all(vapply(problems, is.null, NA))) attr(out, "problems") <- bind_problems_(problems)
  finished <- TRUE
  invisible(out)
}

# One chunk read where it runs, its table packed for the way back.
read_job_ <- function(job, args) pack_frame_(args$read(job$src, args$args, FALSE))

# One chunk read and written as Parquet parts where it runs: returns what
# the main process needs (the problems, whether there was a tier table).
read_into_job_ <- function(job, args) {
  x <- args$read(job$src, args$args, FALSE)
  tiers <- attr(x, "tiers", exact = TRUE)
  write_part_(x, job$parts[[1L]])
  if (!is.null(tiers)) write_part_(tiers, job$parts[[2L]])
  list(problems = attr(x, "problems", exact = TRUE), tiers = !is.null(tiers),
       classes = attr(x, "classes", exact = TRUE))
}

# The sources `ids` of `src`.
sources_subset_ <- function(src, ids) {
  lapply(src, function(column) if (is.null(column)) NULL else column[ids])
}

# A reader's data frame `x` packed for its way from a worker: list(columns,
# n, tiers, problems), each text column as its distinct values and a code
# for each row (pack_column_()), which is far less to send and to take in
# than a string per row; its "tiers" packed the same way.
pack_frame_ <- function(x) {
  tiers <- attr(x, "tiers", exact = TRUE)
  list(columns = lapply(x, pack_column_), n = nrow(x), tiers = if (!is.null(tiers)) pack_frame_(tiers),
       problems = attr(x, "problems", exact = TRUE), classes = attr(x, "classes", exact = TRUE))
}

pack_column_ <- function(x) {
  if (!is.character(x)) return(x)
  values <- unique(x)
  list(values = values, codes = match(x, values))
}

# The packed frames `frames` (pack_frame_()) as one data frame, column by
# column, the rows of each after those of the one before; with their tier
# tables put together the same way, and their problems (warned about
# once, as the reader warns).
bind_frames_ <- function(frames) {
  frames <- same_columns_(frames)
  first <- frames[[1L]]
  columns <- lapply(seq_along(first$columns), function(j) bind_packed_(lapply(frames, function(f) f$columns[[j]])))
  names(columns) <- names(first$columns)
  out <- new_data_frame_(columns, sum(vapply(frames, `[[`, 0, "n")))
  if (!is.null(first$tiers)) attr(out, "tiers") <- bind_frames_(lapply(frames, `[[`, "tiers"))
  if (!is.null(first$problems)) attr(out, "problems") <- bind_problems_(lapply(frames, `[[`, "problems"))
  out
}

# Packed frames given the same columns. Analyses of one class differ only
# in how many numbered columns their files need (a Formant's F1..Fk): the
# widest frame names them all, in order, and the others get NA columns
# where they have none. The classes of the analyses (the attribute
# "classes" of praat_read()'s chunks) are checked to be one first. Frames
# without rows do not count: an empty chunk knows no columns.
same_columns_ <- function(frames) {
  classes <- lapply(frames, `[[`, "classes")
  if (!all(vapply(classes, is.null, NA))) {
    check_one_class_(unlist(lapply(classes, `[[`, "class")), unlist(lapply(classes, `[[`, "name")))
  }
  wanted <- lapply(frames, function(f) names(f$columns))
  if (length(unique(wanted)) < 2L) return(frames)
  rows <- vapply(frames, `[[`, 0, "n")
  if (any(rows > 0)) frames <- frames[rows > 0]
  widths <- vapply(frames, function(f) length(f$columns), 0L)
  all_names <- names(frames[[which.max(widths)]]$columns)
  lapply(frames, function(f) {
    missing <- setdiff(all_names, names(f$columns))
    f$columns[missing] <- list(rep(NA_real_, f$n))
    f$columns <- f$columns[all_names]
    f
  })
}

# Packed columns (pack_column_()) as one column.
bind_packed_ <- function(parts) {
  if (!is.list(parts[[1L]])) return(unlist(parts, use.names = FALSE) %||% parts[[1L]][0L])
  values <- lapply(parts, `[[`, "values")
  offset <- cumsum(c(0L, lengths(values)))
  codes <- unlist(Map(`+`, lapply(parts, `[[`, "codes"), offset[seq_along(parts)]), use.names = FALSE)
  unlist(values, use.names = FALSE)[codes] %||% character()
}

bind_problems_ <- function(problems) {
  out <- bind_columns_(problems[!vapply(problems, is.null, NA)])
  if (nrow(out) > 0L) warn_problems_(out)
  out
}

# Data frames with the same columns as one: each column bound in one call,
# the rows of each frame after those of the one before.
bind_columns_ <- function(frames) {
  first <- frames[[1L]]
  columns <- lapply(seq_along(first), function(j) {
    unlist(lapply(frames, .subset2, j), use.names = FALSE) %||% first[[j]][0L]
  })
  names(columns) <- names(first)
  new_data_frame_(columns, length(columns[[1L]]))
}
