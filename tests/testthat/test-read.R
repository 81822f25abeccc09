# tg_read(), tg_tiers(), tg_parse() and tg_problems().

test_that("every fixture Praat reads gives what Praat itself reads", {
  tsvs <- list.files(fixture("praat"), pattern = "\\.tsv$", full.names = TRUE)
  tsvs <- tsvs[!startsWith(basename(tsvs), "malformed-number-letters")]
  expect_gt(length(tsvs), 20L)
  for (tsv in tsvs) {
    name <- sub("\\.tsv$", "", basename(tsv))
    path <- if (startsWith(name, "example-data-")) {
      system.file("extdata", paste0(sub("^example-data-", "", name), ".TextGrid"), package = "pelmora")
    } else {
      fixture(paste0(name, ".TextGrid"))
    }
    got <- compare_with_praat(path, tsv)
    expect_identical(got$items, got$expected_items, label = name)
    expect_identical(got$tiers, got$expected_tiers, label = name)
  }
})

test_that("the result has the documented columns and types, also when empty", {
  grid <- tg_read(fixture("rich-long-utf8.TextGrid"))
  expect_identical(vapply(grid, typeof, ""), c(
    file = "character", tier = "integer", tier_name = "character", tier_class = "character",
    index = "integer", xmin = "double", xmax = "double", label = "character"
  ))
  expect_identical(grid$file, rep(fixture("rich-long-utf8.TextGrid"), nrow(grid)))
  expect_true(all(Encoding(grid$label[grid$label != "" & !grepl("^[ -~\n]*$", grid$label)]) == "UTF-8"))
  # points have xmin == xmax, and rows come in tier and time order
  expect_identical(grid$xmin[grid$tier_class == "TextTier"], grid$xmax[grid$tier_class == "TextTier"])
  expect_false(is.unsorted(order(grid$tier, grid$xmin)))

  empty <- tg_read(character())
  expect_identical(names(empty), names(grid))
  expect_identical(nrow(empty), 0L)
  expect_identical(vapply(empty, typeof, ""), vapply(grid, typeof, ""))
  tiers <- tg_tiers(character())
  expect_named(tiers, c("file", "tier", "tier_name", "tier_class", "xmin", "xmax", "size", "grid_xmin", "grid_xmax",
                        "format", "encoding"))
})

test_that("values are read in every form Praat writes and accepts", {
  text <- short_textgrid(paste(
    '2 "IntervalTier" "a ""quoted"" name" 0 1 4',
    '0 5e-05 "first"',
    '5e-05 0.33333333333333331 "two ""quotes"" inside"',
    '0.33333333333333331 1. "line one\nline two"',
    '1. 1E0 ""',
    '"TextTier" "" -0 1 2',
    '-0 ""',
    '+0.5 "a ! is no comment here"'
  ))
  grid <- tg_parse(text)
  expect_identical(grid$xmin, c(0, 5e-05, 1 / 3, 1, -0, 0.5))
  expect_identical(1 / grid$xmin[5], -Inf)
  expect_identical(grid$xmax, c(5e-05, 1 / 3, 1, 1, -0, 0.5))
  expect_identical(grid$label, c("first", 'two "quotes" inside', "line one\nline two", "",
                                 "", "a ! is no comment here"))
  expect_identical(unique(grid$tier_name), c('a "quoted" name', ""))
})

test_that("the layout is free: labels, comments and line breaks do not matter", {
  long <- tg_read(fixture("rich-long-utf8.TextGrid"))
  for (name in c("rich-short-utf8", "rich-free-layout", "rich-short-bare-header",
                 "rich-short-old-header", "rich-chrono-utf8", "rich-long-crlf", "rich-long-cr",
                 "rich-long-no-final-newline", "rich-binary")) {
    expect_identical(tg_read(fixture(paste0(name, ".TextGrid")))[-1L], long[-1L], label = name)
  }
  # a comment may hold what looks like values; words before values are skipped
  text <- short_textgrid('size = 1 ! "not a name" 7\nitem [1]: class = "IntervalTier" name = "w"\nxmin = 0 xmax = 1 intervals: size = 1 intervals [1]: xmin = 0 xmax = 1 text = "x"')
  expect_identical(tg_parse(text)$label, "x")
})

test_that("CR and CRLF line breaks read as LF inside labels too", {
  for (brk in c("\n", "\r\n", "\r")) {
    text <- gsub("\n", brk, short_textgrid('1 "IntervalTier" "w" 0 1 1 0 1 "a\nb"'), fixed = TRUE)
    expect_identical(tg_parse(text)$label, "a\nb", label = encodeString(brk))
  }
})

test_that("items out of time order are sorted, and none is dropped", {
  text <- short_textgrid('1 "TextTier" "p" 0 1 3 0.7 "c" 0.2 "a" 0.2 "b"')
  grid <- tg_parse(text)
  expect_identical(grid$xmin, c(0.2, 0.2, 0.7))
  expect_identical(grid$label, c("a", "b", "c"))
  expect_identical(grid$index, 1:3)
})

test_that("an interval tier stored without intervals reads as one empty interval", {
  grid <- tg_read(fixture("interval-tier-size-0.TextGrid"))
  tiers <- tg_tiers(fixture("interval-tier-size-0.TextGrid"))
  expect_identical(tiers$size[tiers$tier_class == "IntervalTier" & tiers$tier == 1L], 1L)
  text <- short_textgrid('1 "IntervalTier" "w" 0.5 2 0')
  expect_identical(tg_parse(text)[c("xmin", "xmax", "label")],
                   data.frame(xmin = 0.5, xmax = 2, label = "", stringsAsFactors = FALSE))
  # a point tier without points stays empty
  expect_identical(nrow(tg_parse(short_textgrid('1 "TextTier" "p" 0 1 0'))), 0L)
  expect_identical(tg_tiers(fixture("rich-long-utf8.TextGrid"))$size[3], 0L)
})

test_that("counts are whole numbers as Praat reads them", {
  for (count in c("1", "1.0", "1e0", "+1")) {
    text <- short_textgrid(paste(count, '"TextTier" "p" 0 1 1 0.5 "x"'))
    expect_identical(tg_parse(text)$label, "x", label = count)
  }
  expect_identical(nrow(tg_parse(short_textgrid("-1"))), 0L)
  expect_error(tg_parse(short_textgrid('1.5 "TextTier" "p" 0 1 0')), "whole number",
               class = "pelmora_error_format")
})

test_that("malformed text fails with a format error at the place Praat names", {
  errs <- list.files(fixture("praat"), pattern = "^malformed-.*\\.err$", full.names = TRUE)
  errs <- errs[!grepl("binary", errs)]
  expect_gt(length(errs), 10L)
  for (err in errs) {
    name <- sub("\\.err$", "", basename(err))
    cnd <- expect_error(tg_read(fixture(paste0(name, ".TextGrid"))), class = "pelmora_error_format",
                        label = name)
    expect_s3_class(cnd, "pelmora_error")
    expect_identical(cnd$file, fixture(paste0(name, ".TextGrid")))
    # Praat reads an unclosed string on to the next quote and complains
    # there; pelmora says that the string is never closed, at the end.
    if (name == "malformed-unterminated-string") next
    praat_line <- regmatches(readLines(err, 1L), regexpr("line [0-9]+", readLines(err, 1L)))
    if (length(praat_line) == 1L) expect_match(conditionMessage(cnd), praat_line, fixed = TRUE, label = name)
  }
})

test_that("format errors name the place, what was expected and what was found", {
  expect_snapshot(error = TRUE, {
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 2 0 0.5 "a" 0.5 abc "b"'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0 "1" "a"'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0 1 "a"b'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0 1 "a'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0 --undefined-- "a"'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0 1/0 "a"'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0 1e "a"'))
    tg_parse(short_textgrid('1 "IntervalTier" "words" 0 1 1 0.7 0.2 "a"'))
    tg_parse(short_textgrid('1 "PointTier" "p" 0 1 0'))
    tg_parse(short_textgrid('1 "TextTier" "p" 0 1 <exists>'))
    tg_parse(short_textgrid('2 "TextTier" "p" 0 1 0'))
    tg_parse(short_textgrid("0", xmin = 2, xmax = 1))
    tg_parse('File type = "ooTextFile"\nObject class = "Pitch 1"\n')
    tg_parse("just some text\n")
    tg_parse("")
  })
})

test_that("many files: one bad file stops the call, or is left out with a warning", {
  dir <- withr::local_tempdir()
  good <- file.path(dir, c("a.TextGrid", "sub/b.textgrid"))
  dir.create(file.path(dir, "sub"))
  file.copy(fixture("small-long.TextGrid"), good[1])
  file.copy(fixture("rich-short-utf16be.TextGrid"), good[2])
  bad <- file.path(dir, "c.TEXTGRID")
  file.copy(fixture("malformed-string-trailing-chars.TextGrid"), bad)
  writeLines("not a TextGrid", file.path(dir, "notes.txt"))

  expect_error(tg_read(dir), class = "pelmora_error_format")
  expect_error(tg_tiers(dir), "c.TEXTGRID", class = "pelmora_error_format")

  expect_warning(grid <- tg_read(dir, on_error = "warn"), "1 file could not be read.*c\\.TEXTGRID")
  expect_setequal(unique(grid$file), good)
  problems <- tg_problems(grid)
  expect_identical(problems$file, bad)
  expect_match(problems$message, "a string with more characters after its closing quote")
  expect_identical(nrow(tg_read(good[1]) ), nrow(grid[grid$file == good[1], ]))

  # all good: the problems table is there and empty
  clean <- tg_read(good, on_error = "warn")
  expect_identical(nrow(tg_problems(clean)), 0L)
  # a file that does not exist is a problem of its own class
  expect_error(tg_read(file.path(dir, "missing.TextGrid")), class = "pelmora_error_file")
  expect_warning(tg_read(c(good[1], file.path(dir, "missing.TextGrid")), on_error = "warn"), "missing")
})

test_that("arguments are checked", {
  expect_snapshot(error = TRUE, {
    tg_read(1)
    tg_read(NA_character_)
    tg_read(fixture("small-long.TextGrid"), encoding = c("a", "b"))
    tg_read(fixture("small-long.TextGrid"), encoding = "no-such-encoding")
    tg_read(fixture("small-long.TextGrid"), on_error = "ignore")
    tg_read(fixture("small-long.TextGrid"), progress = NA)
    tg_parse(NA_character_)
    tg_parse(1)
  })
})

test_that("tg_parse() reads text and raw bytes like tg_read() reads files", {
  path <- fixture("rich-long-utf16le.TextGrid")
  from_file <- tg_read(path)[-1L]
  bytes <- readBin(path, "raw", file.size(path))
  expect_identical(tg_parse(bytes)[-1L], from_file)
  text <- readChar(fixture("rich-long-utf8.TextGrid"), 1e5, useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  expect_identical(tg_parse(text)[-1L], from_file)
  two <- tg_parse(c(a = short_textgrid("0"), b = short_textgrid('1 "TextTier" "p" 0 1 1 0.5 "x"')))
  expect_identical(two$file, "b")
  expect_identical(unique(tg_parse(rep(short_textgrid('1 "TextTier" "p" 0 1 1 0.5 "x"'), 2))$file),
                   c("<text 1>", "<text 2>"))
})

test_that("the shared corpus reads end to end; the malformed files fail clearly", {
  dir <- corpus_dir()
  skip_if_not(dir.exists(dir), "the shared corpus is not here")
  files <- list.files(dir, pattern = "\\.TextGrid$", full.names = TRUE)
  malformed <- grepl("MALFORMED", files)
  grid <- tg_read(files[!malformed])
  expect_setequal(unique(grid$file), files[!malformed])
  expect_false(anyNA(grid$xmin) || anyNA(grid$xmax) || anyNA(grid$label))
  for (f in files[malformed]) {
    expect_error(tg_read(f), "line [0-9]+: tier 1 \"test\": .*expected", class = "pelmora_error_format")
  }
  sizes <- table(grid$file)
  expect_identical(unname(sizes[file.path(dir, "crowsetta_long_birdsong_25958_intervals.TextGrid")]), 25958L)
})

test_that("sizes and counts beyond what R or the file can hold are refused early", {
  expect_error(read_file_bytes_(fixture("small-long.TextGrid"), "small-long.TextGrid", size = 2^31),
               "more than R can hold", class = "pelmora_error_format")
  huge <- list(
    short_textgrid('1 "IntervalTier" "w" 0 1 2000000000 0 1 "a"'),
    short_textgrid('1 "TextTier" "p" 0 1 2147483647 0.5 "a"'),
    short_textgrid('2000000000 "IntervalTier" "w" 0 1 1 0 1 "a"'),
    short_textgrid('1 "IntervalTier" "w" 0 1 999999999999 0 1 "a"'),
    '"Praat chronological TextGrid text file"\n0 1 2000000000 "IntervalTier" "w" 0 1\n1 0 1 "a"\n'
  )
  messages <- vapply(huge, function(text) {
    conditionMessage(expect_error(tg_parse(text), class = "pelmora_error_format"))
  }, "")
  expect_snapshot(writeLines(messages))
})

test_that("every fixture reads the same with CR LF or CR line ends", {
  texts <- c("rich-long-utf8", "rich-short-utf8", "rich-free-layout", "rich-chrono-utf8", "latin1-long")
  for (name in texts) {
    path <- fixture(paste0(name, ".TextGrid"))
    bytes <- readBin(path, "raw", file.size(path))
    want <- tg_parse(bytes)
    lf <- bytes == as.raw(0x0A)
    crlf <- unlist(lapply(bytes, function(b) if (b == as.raw(0x0A)) as.raw(c(0x0D, 0x0A)) else b))
    cr <- bytes
    cr[lf] <- as.raw(0x0D)
    expect_identical(tg_parse(crlf), want, label = paste(name, "CR LF"))
    expect_identical(tg_parse(cr), want, label = paste(name, "CR"))
  }
  # a comment ends at a lone CR too
  text <- 'File type = "ooTextFile"\nObject class = "TextGrid"\n0 1 <exists> 1 ! c\r"TextTier" "p" 0 1 1 0.5 "x"\n'
  expect_identical(tg_parse(text)$label, "x")
})

test_that("tg_parse() of the lines of a file says how to join them", {
  lines <- readLines(fixture("small-long.TextGrid"))
  expect_error(tg_parse(lines), "paste\\(lines, collapse", class = "pelmora_error_argument")
  expect_identical(tg_parse(paste(lines, collapse = "\n"))[-1L], tg_read(fixture("small-long.TextGrid"))[-1L])
})

# --- Checked against Praat's own reading --------------------------------------

# tg_read() and tg_tiers() against Praat itself: random TextGrids that Praat
# writes in every format (long, short, chronological and binary) under every
# text writing preference (UTF-8, UTF-16, Latin-1 else UTF-16), and the
# files of the shared corpus, each compared value for value with what Praat
# reads from the same file (tests/testthat/praat/dump-many.praat). Helpers are
# in helper-praat.R. Needs Praat on the PATH; skipped without it.
#
# The random grids come from a fixed seed; set PELMORA_PRAAT_SEED to another
# number to try other ones.

praat_seed <- function() {
  seed <- Sys.getenv("PELMORA_PRAAT_SEED", "20240611")
  as.integer(seed)
}

# Makes the random grids and the edge grids, has Praat write them and read
# them back, once for the whole file: list(grids, files, dumps).
praat_written <- local({
  cache <- NULL
  function() {
    praat_bin()
    if (!is.null(cache)) return(cache)
    had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
    if (had_seed) old_seed <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
    on.exit(if (had_seed) assign(".Random.seed", old_seed, envir = globalenv()) else rm(".Random.seed", envir = globalenv()))
    set.seed(praat_seed())
    modes <- rep(c("full", "full", "latin1", "full", "ascii"), length.out = 20L)
    random <- lapply(modes, praat_random_grid)
    names(random) <- sprintf("random%02d-%s", seq_along(random), modes)
    grids <- c(random, praat_edge_grids())
    dir <- tempfile("praat-written")
    dir.create(dir)
    files <- praat_write_grids(grids, dir)
    dumps <- praat_dump_files(files$path, basename(files$path))
    cache <<- list(grids = grids, files = files, dumps = dumps)
    cache
  }
})

test_that("Praat holds the grids it was asked to build", {
  written <- praat_written()
  files <- written$files
  expect_true(all(file.exists(files$path)))
  # The binary file keeps every character (a CR too) and every double, so
  # Praat's reading of it must be the grid exactly as made in R.
  binary <- files[files$format == "binary" & files$encoding == "utf8", ]
  for (k in seq_len(nrow(binary))) {
    grid <- binary$grid[k]
    expect_same(written$dumps[[basename(binary$path[k])]], praat_expected(written$grids[[grid]]),
                sprintf("Praat's reading of %s", basename(binary$path[k])))
  }
  # The three binary files of a grid are the same bytes: the text writing
  # preference does not touch the binary format.
  bytes <- lapply(files$path[files$format == "binary"], function(p) readBin(p, "raw", file.size(p)))
  by_grid <- split(bytes, files$grid[files$format == "binary"])
  for (g in names(by_grid)) {
    expect_identical(by_grid[[g]][[2]], by_grid[[g]][[1]], label = sprintf("%s, binary under UTF-16", g))
    expect_identical(by_grid[[g]][[3]], by_grid[[g]][[1]], label = sprintf("%s, binary under Latin-1", g))
  }
})

test_that("Praat wrote the encodings the preferences ask for", {
  files <- praat_written()$files
  first <- function(p, n) as.integer(readBin(p, "raw", n))
  text <- files[files$format != "binary", ]
  for (k in seq_len(nrow(text))) {
    head <- first(text$path[k], 2L)
    utf16 <- identical(head, c(0xFEL, 0xFFL))
    key <- basename(text$path[k])
    if (text$encoding[k] == "utf16") expect_true(utf16, label = sprintf("%s starts with FE FF", key))
    if (text$encoding[k] == "utf8") expect_false(utf16, label = sprintf("%s has no UTF-16 BOM", key))
  }
  # The Latin-1 preference falls back to UTF-16 only where it must: the
  # ascii and latin1 grids are written in 8 bits.
  eight_bit <- text$encoding == "latin1" & grepl("-(ascii|latin1)$|^edge-(c1|utf8|overlong|four|five)", text$grid)
  for (p in text$path[eight_bit]) {
    expect_false(identical(first(p, 2L), c(0xFEL, 0xFFL)), label = sprintf("%s is 8-bit", basename(p)))
  }
  # UTF-8 is UTF-8; the latin1 grids give files in real Latin-1 (not valid
  # UTF-8), so that the readers' guess of the encoding is put to work.
  valid_utf8 <- function(p) validUTF8(rawToChar(readBin(p, "raw", file.size(p))))
  for (p in text$path[text$encoding == "utf8"]) {
    expect_true(valid_utf8(p), label = sprintf("%s is valid UTF-8", basename(p)))
  }
  latin1 <- text$path[text$encoding == "latin1" & grepl("-latin1$", text$grid)]
  expect_gt(sum(!vapply(latin1, valid_utf8, TRUE)), 6L)
})

test_that("tg_read() and tg_tiers() read every file Praat writes as Praat reads it", {
  written <- praat_written()
  files <- written$files
  counts <- 0
  for (k in seq_len(nrow(files))) {
    key <- basename(files$path[k])
    counts <- counts + expect_praat_agrees(files$path[k], key, written$dumps[[key]])
  }
  # every format and encoding of every grid was compared
  expect_identical(counts[["files"]], as.double(length(written$grids) * 12L))
  expect_gt(counts[["items"]], 1000)
})

test_that("tg_read() and tg_tiers() read the corpus as Praat reads it", {
  praat_bin()
  dir <- praat_corpus_dir()
  paths <- list.files(dir, pattern = "\\.textgrid$", ignore.case = TRUE, full.names = TRUE)
  paths <- sort(paths[!grepl("MALFORMED", basename(paths), fixed = TRUE)])
  expect_gt(length(paths), 0L)
  dumps <- praat_dump_files(paths)
  counts <- 0
  for (p in paths) {
    key <- basename(p)
    expect_true(dumps[[key]]$read, label = sprintf("Praat reads %s", key))
    counts <- counts + expect_praat_agrees(p, key, dumps[[key]])
  }
  expect_identical(counts[["files"]], as.double(length(paths)))
})

test_that("tg_parse() reads text in any declared encoding as its characters", {
  # Latin-1 bytes C3 A9 would read as one character in UTF-8.
  label <- "\u00c3\u00a9t\u00e9"
  text <- short_textgrid(sprintf('1 "TextTier" "p" 0 1 1 0.5 "%s"', label))
  latin1 <- iconv(text, "UTF-8", "latin1")
  expect_identical(Encoding(latin1), "latin1")
  expect_identical(tg_parse(latin1)$label, label)
  expect_identical(tg_parse(c(latin1, text))$label, c(label, label))
})

test_that("the lines readLines() gives of a UTF-16 file are refused with the way to read it", {
  source <- fixture("rich-long-utf8.TextGrid")
  text <- readChar(source, file.size(source), useBytes = TRUE)
  path <- withr::local_tempfile(fileext = ".TextGrid")
  writeBin(c(as.raw(c(0xFE, 0xFF)), iconv(text, "UTF-8", "UTF-16BE", toRaw = TRUE)[[1L]]), path)
  lines <- suppressWarnings(readLines(path))
  expect_error(tg_parse(lines), "UTF-16 byte-order mark.*tg_read\\(path\\)", class = "pelmora_error_argument")
  expect_identical(tg_parse(readBin(path, "raw", file.size(path)))$label, tg_read(fixture("rich-long-utf8.TextGrid"))$label)
})
