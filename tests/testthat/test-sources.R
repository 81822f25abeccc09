# What is read: files found in directories, the readers' arguments, and
# when a progress bar shows.

test_that("directories are searched for TextGrids; one without any warns", {
  dir <- withr::local_tempdir()
  dir.create(file.path(dir, "sub"))
  dir.create(file.path(dir, "empty"))
  file.copy(fixture("small-long.TextGrid"), file.path(dir, "sub", "b.textGRID"))
  file.copy(fixture("small-long.TextGrid"), file.path(dir, "a.TextGrid"))
  writeLines("not a grid", file.path(dir, "notes.txt"))
  expect_identical(unique(tg_read(dir)$file), file.path(dir, c("a.TextGrid", "sub/b.textGRID")))
  expect_warning(x <- tg_read(c(dir, file.path(dir, "empty"))), "holds no files", class = "pelmora_warning")
  expect_identical(unique(x$file), file.path(dir, c("a.TextGrid", "sub/b.textGRID")))
  expect_warning(none <- tg_read(file.path(dir, "empty")), class = "pelmora_warning")
  expect_identical(nrow(none), 0L)
  expect_identical(names(none), names(tg_read(character())))
})

test_that("a progress bar shows only where a person watches, unless asked", {
  expect_false(withr::with_options(list(pelmora.progress = NULL), show_progress()))
  expect_true(withr::with_options(list(pelmora.progress = TRUE), show_progress()))
  files <- fixture(c("small-long.TextGrid", "rich-long-utf8.TextGrid", "latin1-long.TextGrid"))
  expect_identical(tg_read(files, progress = TRUE), tg_read(files, progress = FALSE))
  expect_error(tg_read(files, progress = "yes"), class = "pelmora_error_argument")
  expect_error(tg_read(files, on_error = "ignore"), class = "pelmora_error_argument")
})

test_that("only regular files are opened: a FIFO is a file error, left out with on_error = \"warn\"", {
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("mkfifo")), "mkfifo is not here")
  dir <- withr::local_tempdir()
  fifo <- file.path(dir, "b.TextGrid")
  system2("mkfifo", shQuote(fifo))
  # Should the FIFO be opened after all, a writer that gives up after a few
  # seconds turns a hang into a failure.
  system2("timeout", c("10", "sh", "-c", shQuote(paste(": >", shQuote(fifo)))), wait = FALSE)
  file.copy(fixture("small-long.TextGrid"), file.path(dir, "a.TextGrid"))
  expect_error(tg_read(fifo), "b.TextGrid: not a regular file", class = "pelmora_error_file")
  expect_warning(x <- tg_read(dir, on_error = "warn"), "1 file could not be read", class = "pelmora_warning")
  expect_identical(unique(x$file), file.path(dir, "a.TextGrid"))
  expect_identical(tg_problems(x)$file, fifo)
  expect_match(tg_problems(x)$message, "not a regular file")
  # an empty regular file is a format error, as before
  empty <- file.path(dir, "c.TextGrid")
  file.create(empty)
  expect_error(tg_read(empty), "an empty file", class = "pelmora_error_format")
})

test_that("a directory reached twice through links is searched once, with a warning", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  dir.create(file.path(dir, "sub"))
  file.copy(fixture("small-long.TextGrid"), file.path(dir, "sub", "a.TextGrid"))
  file.symlink(dir, file.path(dir, "sub", "loop"))
  file.symlink(file.path(dir, "sub"), file.path(dir, "again"))
  expect_warning(x <- tg_read(dir), "already searched.*2 such links", class = "pelmora_warning")
  expect_identical(unique(x$file), file.path(dir, "sub", "a.TextGrid"))
})

test_that("a file that cannot be opened is a file error, left out with on_error = \"warn\"", {
  dir <- withr::local_tempdir()
  locked <- file.path(dir, "b.TextGrid")
  file.copy(fixture("latin1-long.TextGrid"), locked)
  file.copy(fixture("small-long.TextGrid"), file.path(dir, "a.TextGrid"))
  # Root opens any file, whatever its mode: the opening is made to fail.
  suppressMessages(trace(file, where = asNamespace("pelmora"), print = FALSE, tracer = quote(
    if (grepl("b.TextGrid$", description)) description <- file.path(description, "gone")
  )))
  on.exit(suppressMessages(untrace(file, where = asNamespace("pelmora"))), add = TRUE)
  expect_error(tg_read(locked), "b.TextGrid: the file cannot be opened", class = "pelmora_error_file")
  expect_warning(x <- tg_read(dir, on_error = "warn"), "1 file could not be read", class = "pelmora_warning")
  expect_identical(unique(x$file), file.path(dir, "a.TextGrid"))
  expect_identical(tg_problems(x)$file, locked)
})
