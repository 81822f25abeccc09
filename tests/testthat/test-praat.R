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
