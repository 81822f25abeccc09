# The writer's files: the paths checked and resolved, every grid written
# piece by piece into a temporary file beside its target, every byte
# accounted for, and only then the temporary files renamed over the targets.

# --- Targets ---------------------------------------------------------------------

# `path` checked and resolved, one per grid of `grids`: list(path, target,
# mode). `target` is the file to replace (a symbolic link followed to the
# file it points to, so that the link stays); `mode` the permission bits of
# an existing target (NA for a new file). Refused: a directory that is
# missing or cannot be written to, and a target that is a directory, a
# FIFO, a device or a file without write permission.
write_targets_ <- function(path, grids) {
  if (!is.character(path) || anyNA(path) || any(!nzchar(path))) {
    pelmora_abort_("`path` must be a character vector of file names, without NA or empty names.",
                  class = "pelmora_error_argument")
  }
  n <- length(grids$file)
  if (length(path) != n) {
    in_x <- sum(grids$in_x)
    holds <- sprintf("`x` holds %s", count_text_(in_x, "grid"))
    if (in_x < n) holds <- sprintf("%s and `tiers` %d more (grids without rows in `x`)", holds, n - in_x)
    pelmora_abort_(sprintf("`path` has %s, but %s; give one path per grid.", count_text_(length(path), "element"), holds),
                  class = "pelmora_error_argument")
  }
  path <- path.expand(path)
  target <- resolve_links_(path)
  full <- file.path(normalizePath(dirname(target), mustWork = FALSE), basename(target))
  dup <- which(duplicated(full))
  if (length(dup)) {
    k <- dup[1L]
    first <- match(full[k], full)
    pelmora_abort_(sprintf("`path` names the file %s for two grids (elements %d and %d).", quote_shown_(target[k]),
                          first, k), class = "pelmora_error_argument")
  }
  refuse <- function(k, what) pelmora_abort_(sprintf("%s: %s.", path[k], what), class = "pelmora_error_file", file = path[k])
  dirs <- dirname(target)
  missing <- which(!dir.exists(dirs))
  if (length(missing)) refuse(missing[1L], sprintf("the directory %s does not exist", dirs[missing[1L]]))
  locked <- which(file.access(dirs, 2L) != 0L)
  if (length(locked)) refuse(locked[1L], sprintf("the directory %s cannot be written to", dirs[locked[1L]]))
  kind <- file_kinds_(target)
  odd <- which(!kind %in% c("none", "file"))
  if (length(odd)) {
    k <- odd[1L]
    refuse(k, sprintf("%s is %s, not a file; it is not replaced", if (target[k] == path[k]) "the path" else target[k],
                      switch(kind[k], directory = "a directory", fifo = "a FIFO", device = "a device",
                             socket = "a socket", "something else")))
  }
  mode <- rep(NA_integer_, n)
  exists <- kind == "file"
  mode[exists] <- as.integer(file.mode(target[exists]))
  # (root may write any file, so the bits are asked as well as access())
  read_only <- which(exists & (bitwAnd(mode, strtoi("222", 8L)) == 0L | file.access(target, 2L) != 0L))
  if (length(read_only)) refuse(read_only[1L], "the file is read-only; it is not replaced")
  list(path = path, target = target, mode = mode)
}

count_text_ <- function(n, what) sprintf("%d %s%s", n, what, if (n == 1L) "" else "s")

# The files that the symbolic links among `path` lead to, followed link by
# link (a relative link from the link's directory).
resolve_links_ <- function(path) {
  target <- path
  for (depth in 1:40) {
    link <- Sys.readlink(target)
    is_link <- !is.na(link) & nzchar(link)
    if (!any(is_link)) return(target)
    relative <- is_link & !startsWith(link, "/")
    link[relative] <- file.path(dirname(target[relative]), link[relative])
    target[is_link] <- link[is_link]
  }
  k <- which(is_link)[1L]
  pelmora_abort_(sprintf("%s: too many levels of symbolic links.", path[k]), class = "pelmora_error_file", file = path[k])
}

# What each of `path` is: "none" (nothing there), "file", "directory",
# "fifo", "device", "socket" or "other". R's file.info() cannot tell a FIFO
# or a device from a file, so POSIX sh's `test` tells them, once for all
# paths: the paths reach it as arguments through xargs, never as code.
file_kinds_ <- function(path) {
  kind <- rep("none", length(path))
  kind[dir.exists(path)] <- "directory"
  ask <- which(file.exists(path) & kind == "none")
  if (length(ask) == 0L || .Platform$OS.type != "unix") {
    kind[ask] <- "file"
    return(kind)
  }
  script <- paste(
    "for p do",
    "if [ -f \"$p\" ]; then echo file; elif [ -d \"$p\" ]; then echo directory;",
    "elif [ -p \"$p\" ]; then echo fifo; elif [ -b \"$p\" ] || [ -c \"$p\" ]; then echo device;",
    "elif [ -S \"$p\" ]; then echo socket; else echo other; fi; done"
  )
  list_file <- tempfile("pelmora-paths-")
  on.exit(unlink(list_file))
  writeBin(enc2native(path[ask]), list_file) # each string ends in a NUL byte
  found <- suppressWarnings(system2("xargs", c("-0", "sh", "-c", shQuote(script), "sh"), stdin = list_file,
                                    stdout = TRUE, stderr = FALSE))
  if (length(found) != length(ask)) found <- rep("file", length(ask)) # no sh: take them for files
  kind[ask] <- found
  kind
}

# --- Writing -------------------------------------------------------------------------

# Writes every grid to its target (write_targets_()): piece by piece into
# a temporary file beside the target, named after it; then, once every
# byte of every grid is in its temporary file, each temporary file takes
# the permission bits of the file it replaces and is renamed over it. On
# any failure the temporary files are removed and no target is replaced.
write_files_ <- function(grid, targets, cluster = NULL) {
  target <- targets$target
  tmp <- temp_names_(target)
  done <- FALSE
  on.exit(if (!done) unlink(tmp[file.exists(tmp)]))
  written <- write_temp_files_(grid, tmp, targets$path, cluster)
  size <- file.size(tmp)
  short <- which(is.na(size) | size != written)
  if (length(short)) {
    k <- short[1L]
    reason <- write_probe_(tmp[k]) %||%
      sprintf("only %.0f of its %.0f bytes reached the disk", if (is.na(size[k])) 0 else size[k], written[k])
    write_failed_(targets$path[k], reason)
  }
  old <- which(!is.na(targets$mode))
  if (length(old)) Sys.chmod(tmp[old], as.octmode(targets$mode[old]), use_umask = FALSE)
  reasons <- character()
  moved <- withCallingHandlers(file.rename(tmp, target), warning = function(w) {
    reasons <<- c(reasons, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  if (!all(moved)) {
    write_failed_(targets$path[which(!moved)[1L]], if (length(reasons)) reasons[1L] else "the temporary file could not be renamed over it",
                  replaced = sum(moved))
  }
  done <- TRUE
  invisible(target)
}

# Writes the grids of `grid` into the temporary files `tmp` (`path`: the
# paths the user gave, for messages) and returns the bytes written to each:
# here, or on the workers of `cluster` (see run_jobs_()), dealt to them in
# runs of grids of similar size. A worker's error is the error it would be
# here.
write_temp_files_ <- function(grid, tmp, path, cluster) {
  if (is.null(cluster)) return(write_grid_files_(grid, tmp, path))
  n <- length(tmp)
  weight <- tabulate(grid$items$grid, n) + tabulate(grid$tiers$grid, n) + 1
  workers <- length(cluster)
  runs <- deal_runs_(weight, workers * max(1L, ceiling(sum(weight) / (workers * write_chunk_rows_()))))
  tmp <- absolute_paths_(tmp) # the workers may have another working directory
  jobs <- lapply(split(seq_len(n), runs), function(ids) {
    list(grid = grid_subset_(grid, seq_len(n) %in% ids), tmp = tmp[ids], path = path[ids], names = path[ids])
  })
  unlist(run_jobs_(jobs, write_job_, NULL, cluster), use.names = FALSE)
}

# Items and tiers in a share of the grids that a worker writes at a time
# (an option, for tests, can make it small).
write_chunk_rows_ <- function() getOption("pelmora.write_chunk_rows", 2e5)

write_job_ <- function(job, args) write_grid_files_(job$grid, job$tmp, job$path)

# The grids of `grid`, each format by its writer; the bytes written to each
# file.
write_grid_files_ <- function(grid, tmp, path) {
  written <- numeric(length(tmp))
  for (format in unique(grid$grids$format)) {
    keep <- grid$grids$format == format
    written[keep] <- write_format_(grid_subset_(grid, keep), tmp[keep], path[keep], format)
  }
  written
}

# Names for temporary files beside `target` that say what they are:
# "a.TextGrid.pelmora-unfinished-1f2e3d" (not a "*.TextGrid" file, so that
# reading a directory never takes one for a grid).
temp_names_ <- function(target) {
  base <- basename(target)
  base[nchar(base, "bytes") > 200L] <- "grid"
  suffix <- basename(tempfile(rep("", length(target))))
  file.path(dirname(target), paste0(base, ".pelmora-unfinished-", suffix))
}

# The error for a file that could not be written: the path as given, the
# system's reason, and what was left as it was.
write_failed_ <- function(path, reason, replaced = 0L) {
  reason <- gsub("\\s+", " ", trimws(reason))
  left <- if (replaced > 0L) {
    sprintf("it is left as it was, but %s of `path` %s replaced", count_text_(replaced, "other file"),
            if (replaced == 1L) "was" else "were")
  } else {
    "no file was replaced"
  }
  pelmora_abort_(sprintf("%s: the file could not be written (%s); %s.", path, reason, left),
                class = "pelmora_error_file", file = path)
}

# Why a file's bytes did not all reach the disk: the error of one more
# write into it, big enough to pass the C library's buffer (a full disk or
# quota says so then), or NULL when that write goes through.
write_probe_ <- function(file) {
  con <- tryCatch(file(file, "ab"), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) return(NULL)
  on.exit(close(con))
  tryCatch({
    writeLines(strrep(" ", 65536L), con, sep = "", useBytes = TRUE)
    flush(con)
    NULL
  }, error = conditionMessage, warning = conditionMessage)
}

# Writes the grids of `grid` (all in `format`) to the files `tmp`, `path`
# being the paths the user gave, for messages. Returns the number of bytes
# written to each.
write_format_ <- function(grid, tmp, path, format) {
  n <- length(tmp)
  binary <- format == "binary"
  enc <- grid$grids$text_encoding
  rec <- record_order_(grid, format)
  # the last record of each grid: the chronological format ends without LF
  if (format == "chronological") last <- c(rec$grid[-1L] != rec$grid[-length(rec$grid)], TRUE)
  started <- logical(n)
  written <- numeric(n)
  if (!binary) {
    item_point <- is_point_tier_(grid$tiers$tier_class)[grid$items$tier]
    item_alone <- nchar(grid$items$label, "bytes") > 1000L
  }
  total <- length(rec$kind)
  piece_size <- piece_size_()
  for (from in seq.int(1L, max(total, 1L), by = piece_size)) {
    if (total == 0L) break
    at <- seq.int(from, min(total, from + piece_size - 1L))
    piece <- list(kind = rec$kind[at], id = rec$id[at], grid = rec$grid[at])
    if (binary) {
      b <- records_binary_(grid, piece)
      ends <- cumsum(b$size)
    } else {
      made <- records_text_(grid, piece, format, item_point, item_alone)
      text <- made$text
      ends <- made$ends
      if (format == "chronological") {
        end <- ends[last[at]]
        text[end] <- substr(text[end], 1L, nchar(text[end]) - 1L)
      }
    }
    # records are in grid order, and every grid has a record (its header)
    first_grid <- piece$grid[1L]
    lengths <- tabulate(piece$grid - (first_grid - 1L))
    stop_at <- cumsum(lengths)
    start_at <- stop_at - lengths + 1L
    for (r in seq_along(lengths)) {
      k <- first_grid + r - 1L
      from_piece <- if (start_at[r] > 1L) ends[start_at[r] - 1L] + 1L else 1L
      upto <- ends[stop_at[r]]
      bom <- !started[k] && enc[k] == "UTF-16"
      written[k] <- written[k] + append_to_(tmp[k], started[k], path[k], function(con) {
        if (bom) writeBin(as.raw(c(0xFE, 0xFF)), con)
        if (binary) {
          writeBin(b$bytes[seq.int(from_piece, upto)], con)
          upto - from_piece + 1 + 2 * bom
        } else {
          write_text_(con, text[from_piece:upto], enc[k]) + 2 * bom
        }
      })
      started[k] <- TRUE
    }
  }
  for (k in which(!started)) append_to_(tmp[k], FALSE, path[k], function(con) 0)
  written
}

# Opens `file` (to append to it, or anew), lets `write` write to the
# connection, flushes and closes it, and returns what `write` returns (the
# bytes it wrote). Any warning or error on the way (R only warns where a
# write or a close fails, mostly without the system's reason) is the error
# of write_failed_() for `target`, the path the user gave, with the reason
# that one more write gives, or else the condition's message.
append_to_ <- function(file, append, target, write) {
  fail <- function(cnd) write_failed_(target, write_probe_(file) %||% conditionMessage(cnd))
  con <- tryCatch(file(file, if (append) "ab" else "wb"), error = fail, warning = fail)
  open <- TRUE
  on.exit(if (open) close(con))
  on_error <- function(e) if (!inherits(e, "pelmora_error")) fail(e)
  bytes <- withCallingHandlers({
    bytes <- write(con)
    flush(con)
    open <- FALSE
    close(con)
    bytes
  }, warning = fail, error = on_error)
  bytes
}
