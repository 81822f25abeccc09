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
