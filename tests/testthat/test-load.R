# Files read many at a time, in batches and pieces, must give exactly what
# reading them one by one gives: the same rows, the same tiers, the same
# problems and errors.

read_all <- function(files) {
  suppressWarnings(list(
    items = tg_read(files, on_error = "warn"),
    tiers = tg_tiers(files, on_error = "warn")
  ))
}

read_one_by_one <- function(files) {
  withr::with_options(list(pelmora.batched = FALSE), read_all(files))
}

batched_files <- function(files) {
  files[sort(load_batched_(file_sources_(files), FALSE)$ids)]
}

write_text <- function(text, dir, name) {
  path <- file.path(dir, name)
  writeBin(charToRaw(enc2utf8(text)), path)
  path
}

# A long-format grid with what makes cutting a text hard: a label over
# several lines, one of which looks like the start of an interval; comments
# holding quotes and `!`; a token that a comment runs through; doubled
# quotes; non-ASCII labels; a point tier.
tricky_grid <- paste0(
  "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n",
  "xmin = 0\nxmax = 10\ntiers? <exists>\nsize = 2\nitem []:\n",
  "    item [1]:\n        class = \"IntervalTier\"\n        name = \"words ! not a comment\"\n",
  "        xmin = 0\n        xmax = 10\n        intervals: size = 4\n",
  "        intervals [1]:\n            xmin = 0 ! a comment with a \"quote\n",
  "            xmax = 5e-05\n            text = \"a label\n        intervals [9]:\n",
  "            xmin = 99\nover \"\"three\"\" lines\"\n",
  "        intervals [2]:\n            xmin = 5e-05\n            xmax!comment \"\n = 2.5\n",
  "            text = \"\u0283\u00e6\u014b\"\n",
  "        intervals [3]:\n            xmin = 2.5\n            xmax = 7\n            text = \"\"\n",
  "        intervals [4]:\n            xmin = 7\n            xmax = 10\n            text = \"\u00e9t\u00e9 \"\"x\"\"\"\n",
  "    item [2]:\n        class = \"TextTier\"\n        name = \"tones\"\n",
  "        xmin = 0\n        xmax = 10\n        points: size = 2\n",
  "        points [1]:\n            number = 1.5\n            mark = \"H*\"\n",
  "        points [2]:\n            number = 8\n            mark = \"L-\nL%\"\n"
)

test_that("every fixture reads the same in batches as one by one", {
  files <- list.files(fixture(), pattern = "\\.TextGrid$", recursive = TRUE, full.names = TRUE)
  expect_identical(read_all(files), read_one_by_one(files))
  expect_gte(length(batched_files(files)), 8L)
})

test_that("the shared corpus reads the same in batches as one by one", {
  dir <- corpus_dir()
  skip_if_not(dir.exists(dir), "the shared corpus is not here")
  files <- list.files(dir, pattern = "\\.textgrid$", ignore.case = TRUE, recursive = TRUE, full.names = TRUE)
  expect_identical(read_all(files), read_one_by_one(files))
  expect_gte(length(batched_files(files)), 10L)
})

test_that("a file cut into pieces anywhere reads as a whole", {
  dir <- withr::local_tempdir()
  lf <- write_text(tricky_grid, dir, "lf.TextGrid")
  crlf <- write_text(gsub("\n", "\r\n", tricky_grid, fixed = TRUE), dir, "crlf.TextGrid")
  files <- c(lf, crlf)
  expected <- read_one_by_one(files)
  expect_identical(read_all(files), expected)
  expect_identical(batched_files(files), files)
  expect_identical(expected$items$label[1:2], c("a label\n        intervals [9]:\n            xmin = 99\nover \"three\" lines", "\u0283\u00e6\u014b"))

  taken <- 0L
  for (bytes in c(1:60, seq(61, nchar(tricky_grid, type = "bytes") + 20L, by = 9L))) {
    withr::local_options(list(pelmora.piece_bytes = bytes, pelmora.batch_bytes = bytes * 2))
    expect_identical(read_all(files), expected, label = sprintf("pieces of %d bytes", bytes))
    taken <- taken + length(batched_files(files))
  }
  # Most cuts fall between tokens, and there the pieces are taken.
  expect_gt(taken, 50L)
})

test_that("a file that ends inside a string or a token does not take its batch with it", {
  dir <- withr::local_tempdir()
  good1 <- write_text(tricky_grid, dir, "a.TextGrid")
  # Ends inside a string, which would run on into the next file's text.
  open <- write_text(sub("\"L-\nL%\"\n$", "\"L-\nL%\n", tricky_grid), dir, "b.TextGrid")
  # Ends inside a token that a comment runs through.
  token <- write_text(paste0(tricky_grid, "xmin!c"), dir, "c.TextGrid")
  good2 <- write_text(tricky_grid, dir, "d.TextGrid")
  files <- c(good1, open, token, good2)
  expect_identical(read_all(files), read_one_by_one(files))
  taken <- batched_files(files)
  expect_true(good1 %in% taken)
  expect_false(any(c(open, token) %in% taken))
  expect_error(tg_read(files), class = "pelmora_error_format", regexp = "b.TextGrid")
})

test_that("files the batches cannot take are loaded one by one", {
  dir <- withr::local_tempdir()
  cases <- list(
    latin1 = charToRaw(iconv(sub("a label", "caf\u00e9", tricky_grid), "UTF-8", "latin1")),
    bom = c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(enc2utf8(tricky_grid))),
    zero_byte = c(charToRaw(enc2utf8(tricky_grid)), as.raw(0L)),
    marker_byte = charToRaw(sub("tones", "to\001nes", tricky_grid)),
    unsorted = charToRaw(sub("number = 1.5", "number = 9", tricky_grid)),
    reversed = charToRaw(sub("xmax = 7", "xmax = 1", tricky_grid)),
    empty_intervals = charToRaw(sub("intervals: size = 4", "intervals: size = 0", tricky_grid)),
    empty_points = charToRaw(sub("points: size = 2", "points: size = 0", tricky_grid)),
    negative_count = charToRaw(sub("points: size = 2", "points: size = -1", tricky_grid)),
    odd_word = charToRaw(sub("xmin = 99", "xmin = 99\" -1 \"", tricky_grid))
  )
  files <- vapply(names(cases), function(name) {
    path <- file.path(dir, paste0(name, ".TextGrid"))
    writeBin(cases[[name]], path)
    path
  }, "")
  expect_identical(read_all(files), read_one_by_one(files))
  # Only text that is not UTF-8 or holds the marker's bytes is left to the
  # one-by-one loading; the grammar takes everything else.
  expect_identical(unname(batched_files(files)),
                   unname(files[setdiff(names(files), c("latin1", "zero_byte", "marker_byte"))]))
})

test_that("mutated files read the same in batches as one by one", {
  dir <- withr::local_tempdir()
  originals <- c(
    lapply(c("rich-long-utf8.TextGrid", "rich-short-utf8.TextGrid", "small-long.TextGrid"),
           function(name) readBin(fixture(name), "raw", file.size(fixture(name)))),
    list(charToRaw(enc2utf8(tricky_grid)))
  )
  n <- if (prop_slow()) 2000L else 400L
  withr::local_seed(20261216)
  files <- vapply(seq_len(n), function(k) {
    bytes <- originals[[(k - 1L) %% length(originals) + 1L]]
    text <- rawToChar(bytes)
    Encoding(text) <- "UTF-8"
    path <- file.path(dir, sprintf("m%04d.TextGrid", k))
    writeBin(mutate_input(bytes, text, function(t) charToRaw(enc2utf8(t))), path)
    path
  }, "")
  expect_identical(read_all(files), read_one_by_one(files))
  # Cut into small pieces, too.
  withr::with_options(list(pelmora.piece_bytes = 300, pelmora.batch_bytes = 2000), {
    expect_identical(read_all(files), read_one_by_one(files))
  })
  # Enough of the mutants are still what the batches take.
  expect_gt(length(batched_files(files)), n / 20)
})

test_that("a file replaced while it is read in pieces gives the rows of one version, whole", {
  dir <- withr::local_tempdir()
  grid_of <- function(word) {
    intervals <- sprintf('%d %d "%s %d"', 0:39, 1:40, word, 1:40)
    paste0('File type = "ooTextFile"\nObject class = "TextGrid"\n0\n40\n<exists>\n1\n"IntervalTier"\n"w"\n0\n40\n40\n',
           paste(intervals, collapse = "\n"), "\n")
  }
  path <- write_text(grid_of("old"), dir, "a.TextGrid")
  other <- write_text(grid_of("new"), dir, "b.tmp")
  withr::local_options(list(pelmora.piece_bytes = 200, pelmora.batch_bytes = 400))
  expect_identical(batched_files(path), path)
  # The new version is renamed over the file once its first piece is read,
  # as tg_write() replaces a file.
  suppressMessages(trace("piece_values_", where = asNamespace("pelmora"), print = FALSE,
                         exit = bquote(if (file.exists(.(other))) file.rename(.(other), .(path)))))
  on.exit(suppressMessages(untrace("piece_values_", where = asNamespace("pelmora"))), add = TRUE)
  got <- tg_read(path)$label
  expect_false(file.exists(other))
  expect_identical(got, sprintf("old %d", 1:40))
  expect_identical(tg_read(path)$label, sprintf("new %d", 1:40))
})

test_that("files without line feeds are cut at their carriage returns, and a piece without any grows", {
  dir <- withr::local_tempdir()
  cr <- write_text(gsub("\n", "\r", tricky_grid, fixed = TRUE), dir, "cr.TextGrid")
  # one line: every value on it, the label's line breaks as CR LF
  one_line <- write_text(paste0('File type = "ooTextFile"\n',
                                gsub("\n", " ", sub('^File type = "ooTextFile"\n', "", short_textgrid(
                                  '1 "IntervalTier" "w" 0 1 2 0 0.5 "a" 0.5 1 "b"')))), dir, "one.TextGrid")
  files <- c(cr, one_line)
  expected <- read_one_by_one(files)
  taken <- character()
  for (bytes in c(7L, 50L, 97L, 128L, 300L, 1000L)) {
    withr::local_options(list(pelmora.piece_bytes = bytes, pelmora.batch_bytes = bytes))
    expect_identical(read_all(files), expected, label = sprintf("pieces of %d bytes", bytes))
    taken <- c(taken, batched_files(files))
  }
  # cut where no string runs across a cut, both are read in pieces
  expect_setequal(taken, files)
})

test_that("the place where a line break ends a piece is found from the end", {
  lf <- as.raw(10L)
  cr <- as.raw(13L)
  a <- as.raw(97L)
  cases <- list(
    list(c(a, lf, a, a), 2L),
    list(c(a, cr, lf, a), 3L),
    list(c(a, cr, a, lf), 4L),
    list(c(a, a, cr), 0L),        # a CR at the end may be the first half of CR LF
    list(c(a, cr, a, cr), 2L),
    list(c(a, a, a), 0L),
    list(c(lf, rep(a, 10000L)), 1L)
  )
  for (case in cases) expect_identical(last_line_break_(case[[1L]]), case[[2L]])
})
