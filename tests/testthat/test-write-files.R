# tg_write()'s files: nothing lost when a write fails (a full disk, a bad
# grid, a read-only file system), temporary files that say what they are,
# symbolic links followed, permission bits kept, and what is not a file
# left alone.

file_raw <- function(path) readBin(path, "raw", file.size(path))

# A small tmpfs mounted at a new directory for the rest of the calling
# test (tests run as root in CI); a skip where mount is refused.
local_tmpfs <- function(size = "200k", options = character(), env = parent.frame()) {
  if (.Platform$OS.type != "unix" || !nzchar(Sys.which("mount"))) testthat::skip("no mount here")
  dir <- withr::local_tempdir(.local_envir = env)
  opts <- paste(c(paste0("size=", size), options), collapse = ",")
  status <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", opts, "tmpfs", shQuote(dir)),
                                     stdout = FALSE, stderr = FALSE))
  if (!identical(status, 0L)) testthat::skip("cannot mount a tmpfs here (tests that fill a disk run as root)")
  withr::defer(system2("umount", shQuote(dir)), envir = env)
  dir
}

# Replaces the package's internal function `name` by `value` until the
# calling frame ends; returns the function it replaces.
local_internal <- function(name, value, env = parent.frame()) {
  ns <- asNamespace("pelmora")
  old <- get(name, ns)
  unlockBinding(name, ns)
  assign(name, value, envir = ns)
  withr::defer({
    assign(name, old, envir = ns)
    lockBinding(name, ns)
  }, envir = env)
  old
}

# Fills the file system of `dir` to the last byte.
fill_disk <- function(dir) {
  con <- file(file.path(dir, "filler"), "wb")
  on.exit(close(con))
  for (k in 1:100) {
    ok <- tryCatch({
      writeBin(raw(65536), con)
      flush(con)
      TRUE
    }, warning = function(w) FALSE, error = function(e) FALSE)
    if (!ok) break
  }
}

# A grid of `n` intervals with labels of every kind of character.
grid_of <- function(n) {
  data.frame(tier_name = "w", xmin = (seq_len(n) - 1) / 8, xmax = seq_len(n) / 8,
             label = rep_len(c("a", "caf\u00e9", "\u0259\U0001F600", "\"q\""), n))
}

write_combos <- local({
  combos <- expand.grid(encoding = c("UTF-8", "UTF-16", "try ASCII, then UTF-16", "try ISO Latin-1, then UTF-16"),
                        format = c("long", "short", "chronological", "binary"), stringsAsFactors = FALSE)
  combos[combos$format != "binary" | combos$encoding == "UTF-8", c("format", "encoding")]
})

test_that("a full disk is an error naming the path and the reason, and leaves the old file and nothing else", {
  dir <- local_tmpfs("200k")
  withr::local_locale(c(LC_MESSAGES = "C"))
  old <- file.path(dir, "a.TextGrid")
  tg_write(grid_of(2), old)
  before <- file_raw(old)
  # big writes: more than the disk holds
  big <- grid_of(20000)
  for (k in seq_len(nrow(write_combos))) {
    combo <- write_combos[k, ]
    what <- paste(combo$format, combo$encoding)
    err <- expect_error(tg_write(big, old, format = combo$format, encoding = combo$encoding),
                        class = "pelmora_error_file", label = what)
    expect_match(conditionMessage(err), paste0("^\\Q", old, "\\E: the file could not be written \\(.*No space left on device.*\\); no file was replaced\\.$"),
                 label = what)
    expect_identical(file_raw(old), before, label = what)
    expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "a.TextGrid", label = what)
  }
  # small writes to a disk already full: the C library keeps them in its
  # buffer, and only the file's size shows that they never reached it
  fill_disk(dir)
  for (k in seq_len(nrow(write_combos))) {
    combo <- write_combos[k, ]
    what <- paste("full disk:", combo$format, combo$encoding)
    err <- expect_error(tg_write(grid_of(3), old, format = combo$format, encoding = combo$encoding),
                        class = "pelmora_error_file", label = what)
    expect_match(conditionMessage(err), "No space left on device", fixed = TRUE, label = what)
    expect_identical(file_raw(old), before, label = what)
    expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), c("a.TextGrid", "filler"), label = what)
  }
  # several grids: none is replaced when one of them cannot be written
  unlink(file.path(dir, "filler"))
  two <- file.path(dir, c("a.TextGrid", "b.TextGrid"))
  expect_error(tg_write(rbind(transform(grid_of(2), file = "a"), transform(big, file = "b")), two),
               class = "pelmora_error_file")
  expect_identical(file_raw(old), before)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "a.TextGrid")
})

test_that("a directory that cannot be written to is an error naming the path as given", {
  dir <- local_tmpfs("64k", "ro")
  withr::local_dir(dir)
  expect_snapshot(error = TRUE, tg_write(grid_of(2), "a.TextGrid"))
  expect_error(tg_write(grid_of(2), "a.TextGrid"), class = "pelmora_error_file")
  expect_error(tg_write(grid_of(2), file.path(tempfile(), "x.TextGrid")), "does not exist", class = "pelmora_error_file")
})

test_that("a failed call leaves the existing files as they were and no temporary file", {
  dir <- withr::local_tempdir()
  target <- file.path(dir, c("a.TextGrid", "b.TextGrid"))
  for (f in target) writeLines("old", f)
  x <- data.frame(file = c("a", "b"), tier_name = "w", xmin = 0, xmax = c(1, NA), label = "x")
  expect_error(tg_write(x, target), class = "pelmora_error_argument")
  expect_identical(readLines(target[1]), "old")
  # a failure while the files are being written: the second grid's text
  # cannot be written; the temporary files, seen then, say what they are
  x$xmax <- 1
  calls <- 0L
  seen <- character()
  local({
    write_text <- local_internal("write_text_", function(con, text, encoding) {
      calls <<- calls + 1L
      seen <<- list.files(dir, all.files = TRUE, no.. = TRUE)
      if (calls == 2L) stop("no more room")
      write_text(con, text, encoding)
    })
    expect_error(tg_write(x, target), "b.TextGrid: the file could not be written \\(no more room\\); no file was replaced",
                 class = "pelmora_error_file")
  })
  expect_match(setdiff(seen, basename(target)), "^[ab]\\.TextGrid\\.pelmora-unfinished-[0-9a-f]+$")
  expect_length(setdiff(seen, basename(target)), 2L)
  expect_identical(readLines(target[1]), "old")
  expect_identical(readLines(target[2]), "old")
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), basename(target))
  # a call that succeeds replaces both, leaving nothing else
  tg_write(x, target)
  expect_identical(tg_read(target)$label, c("x", "x"))
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), basename(target))
})

test_that("a file that cannot be replaced at the last step says which others were", {
  dir <- withr::local_tempdir()
  target <- file.path(dir, c("a.TextGrid", "b.TextGrid"))
  x <- data.frame(file = c("a", "b"), tier_name = "w", xmin = 0, xmax = 1, label = "x")
  # while the grids are written, a directory takes the place of the first
  write_format <- local_internal("write_format_", function(...) {
    out <- write_format(...)
    dir.create(target[1])
    file.create(file.path(target[1], "inside"))
    out
  })
  err <- expect_error(tg_write(x, target), class = "pelmora_error_file")
  expect_match(conditionMessage(err), "a.TextGrid: the file could not be written \\(.*\\); it is left as it was, but 1 other file of `path` was replaced\\.$")
  expect_true(dir.exists(target[1]))
  expect_identical(tg_read(target[2])$label, "x")
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), basename(target))
})

test_that("a symbolic link is followed: the file it points to is replaced and the link stays", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  withr::local_dir(dir)
  dir.create("data")
  writeLines("old", "data/a.TextGrid")
  file.symlink("data/a.TextGrid", "link.TextGrid")
  file.symlink("link.TextGrid", "link2.TextGrid")
  tg_write(grid_of(2), "link2.TextGrid")
  expect_identical(Sys.readlink(c("link.TextGrid", "link2.TextGrid")), c("data/a.TextGrid", "link.TextGrid"))
  expect_identical(tg_read("data/a.TextGrid")$label, grid_of(2)$label)
  expect_identical(sort(list.files(".", recursive = TRUE, all.files = TRUE)),
                   c("data/a.TextGrid", "link.TextGrid", "link2.TextGrid"))
  # a link to a file not there yet makes the file
  file.symlink("data/new.TextGrid", "dangling.TextGrid")
  tg_write(grid_of(1), "dangling.TextGrid")
  expect_identical(Sys.readlink("dangling.TextGrid"), "data/new.TextGrid")
  expect_true(file.exists("data/new.TextGrid"))
  # two paths that lead to one file are two grids for one file
  expect_error(tg_write(rbind(transform(grid_of(1), file = "a"), transform(grid_of(1), file = "b")),
                        c("link.TextGrid", "data/a.TextGrid")), "for two grids", class = "pelmora_error_argument")
})

test_that("a replaced file keeps its permission bits; a read-only file, a directory, a FIFO or a device is not replaced", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  withr::local_dir(dir)
  writeLines("old", "shared.TextGrid")
  Sys.chmod("shared.TextGrid", "0640", use_umask = FALSE)
  tg_write(grid_of(2), "shared.TextGrid")
  expect_identical(format(file.mode("shared.TextGrid")), "640")
  expect_identical(tg_read("shared.TextGrid")$label, grid_of(2)$label)
  writeLines("old", "locked.TextGrid")
  Sys.chmod("locked.TextGrid", "0444", use_umask = FALSE)
  dir.create("folder.TextGrid")
  fifo <- nzchar(Sys.which("mkfifo")) && system2("mkfifo", "fifo.TextGrid") == 0L
  expect_snapshot(error = TRUE, {
    tg_write(grid_of(2), "locked.TextGrid")
    tg_write(grid_of(2), "folder.TextGrid")
    tg_write(grid_of(2), "/dev/null")
  })
  if (fifo) expect_snapshot(error = TRUE, tg_write(grid_of(2), "fifo.TextGrid"))
  for (path in c("locked.TextGrid", "folder.TextGrid", "/dev/null", if (fifo) "fifo.TextGrid")) {
    expect_error(tg_write(grid_of(2), path), class = "pelmora_error_file", label = path)
  }
  expect_identical(readLines("locked.TextGrid"), "old")
  expect_identical(format(file.mode("locked.TextGrid")), "444")
  expect_true(dir.exists("folder.TextGrid"))
  expect_identical(system2("sh", c("-c", shQuote("test -c /dev/null && echo device")), stdout = TRUE), "device")
  if (fifo) expect_identical(system2("sh", c("-c", shQuote("test -p fifo.TextGrid && echo fifo")), stdout = TRUE), "fifo")
  expect_identical(sort(list.files(".", all.files = TRUE, no.. = TRUE)),
                   sort(c("shared.TextGrid", "locked.TextGrid", "folder.TextGrid", if (fifo) "fifo.TextGrid")))
})
