# tg_write(): the bytes Praat writes (fixtures Praat saved; with Praat on
# the PATH, Praat's own saving of the fixtures, the shared corpus and random
# grids, in every format and encoding), the round trip through tg_read(),
# the defaults for grids made by hand, gap filling, errors, warnings and
# atomic replacement. Praat helpers are in helper-praat.R.

formats <- c("long", "short", "chronological", "binary")
encodings <- c("UTF-8", "UTF-16", "try ASCII, then UTF-16", "try ISO Latin-1, then UTF-16")

# Every (format, encoding) Praat writes, with the file name part that
# resave.praat gives it; the binary format once.
write_combos <- local({
  combos <- expand.grid(encoding = encodings, format = formats, stringsAsFactors = FALSE)
  combos <- combos[combos$format != "binary" | combos$encoding == "UTF-8", c("format", "encoding")]
  short_format <- c(long = "long", short = "short", chronological = "chrono", binary = "binary")
  short_encoding <- c("UTF-8" = "utf8", "UTF-16" = "utf16", "try ASCII, then UTF-16" = "ascii",
                      "try ISO Latin-1, then UTF-16" = "latin1")
  combos$tail <- ifelse(combos$format == "binary", "binary",
                        paste0(short_format[combos$format], "-", short_encoding[combos$encoding]))
  rownames(combos) <- NULL
  combos
})

file_raw <- function(path) readBin(path, "raw", file.size(path))

# Whether a file written in Latin-1 (no byte-order mark, not binary) reads
# back otherwise than written: it has bytes 80-9F (read as Windows-1252),
# or its bytes beyond ASCII happen to be valid UTF-8 (read as UTF-8).
latin1_reads_otherwise <- function(path) {
  b <- file_raw(path)
  if (length(b) >= 2L && identical(b[1:2], as.raw(c(0xFE, 0xFF)))) return(FALSE)
  if (length(b) >= 12L && identical(b[1:12], charToRaw("ooBinaryFile"))) return(FALSE)
  high <- b >= as.raw(0x80)
  any(high & b <= as.raw(0x9F)) || (any(high) && validUTF8(rawToChar(b)))
}

# tg_write() with its pelmora warnings muffled.
write_quietly <- function(...) {
  withCallingHandlers(tg_write(...), pelmora_warning = function(w) invokeRestart("muffleWarning"))
}

# `x` without its tier table (attribute "tiers"), to compare items alone.
items_only <- function(x) {
  attr(x, "tiers") <- NULL
  x
}

# A tier table without the columns that say how its files were read.
without_read_as <- function(t) t[setdiff(names(t), c("format", "encoding"))]

# What tg_read() or tg_tiers() gives for `x` (a table whose `file` column
# names the files written) after writing it in `format` and `encoding`: in
# the text formats a CR in a text reads as LF, and in UTF-16 files (FE FF)
# so do form feed, NEL and the Unicode line and paragraph separators, as in
# Praat (tg_write() warns of both). Files that Praat too reads otherwise
# than written are left out (their names in attribute "skipped"): in the
# chronological format, a tier name over two lines breaks the "! name:"
# comment lines. (Under the Latin-1 setting, texts that would not read back
# from Latin-1 are written as UTF-16: see test-write-layout.R.)
as_read_back <- function(x, format) {
  x <- items_only(x)
  skipped <- character()
  if (format != "binary") {
    files <- unique(x$file)
    utf16 <- vapply(files, function(f) identical(file_raw(f)[1:2], as.raw(c(0xFE, 0xFF))), TRUE)
    in_utf16 <- x$file %in% files[utf16]
    fix <- function(s) {
      s <- gsub("\r", "\n", gsub("\r\n", "\n", s, fixed = TRUE), fixed = TRUE)
      s[in_utf16] <- gsub("[\f\u0085\u2028\u2029]", "\n", s[in_utf16])
      s
    }
    for (col in intersect(c("label", "tier_name"), names(x))) x[[col]] <- fix(x[[col]])
  }
  if (format == "chronological") skipped <- c(skipped, unique(x$file[grepl("\n", x$tier_name)]))
  x <- x[!x$file %in% skipped, ]
  rownames(x) <- NULL
  attr(x, "skipped") <- skipped
  x
}

# --- The bytes of Praat's own files --------------------------------------------

test_that("tg_write() writes the fixtures Praat saved, byte for byte, and reads back the same", {
  fx <- function(name) test_path("fixtures", name)
  cases <- data.frame(
    from = c(rep("rich-long-utf8.TextGrid", 7), rep("latin1-long.TextGrid", 4), rep("write/numbers.TextGrid", 7)),
    format = c("long", "short", "chronological", "binary", "long", "short", "chronological",
               "long", "short", "chronological", "binary",
               "long", "short", "chronological", "binary", "long", "chronological", "short"),
    encoding = c(rep("UTF-8", 4), rep("UTF-16", 3), rep("try ISO Latin-1, then UTF-16", 4),
                 "UTF-8", "UTF-16", "UTF-8", "UTF-8", "try ASCII, then UTF-16", "try ISO Latin-1, then UTF-16",
                 "try ISO Latin-1, then UTF-16"),
    praat = c("rich-long-utf8", "rich-short-utf8", "rich-chrono-utf8", "rich-binary", "rich-long-utf16be",
              "rich-short-utf16be", "rich-chrono-utf16be", "latin1-long", "latin1-short", "latin1-chrono",
              "latin1-binary", "write/numbers-long-utf8", "write/numbers-short-utf16", "write/numbers-chrono-utf8",
              "write/numbers-binary", "write/numbers-long-ascii", "write/numbers-chrono-latin1",
              "write/numbers-short-latin1"),
    stringsAsFactors = FALSE
  )
  dir <- withr::local_tempdir()
  for (k in seq_len(nrow(cases))) {
    src <- fx(cases$from[k])
    x <- tg_read(src)
    out <- file.path(dir, sprintf("%d.TextGrid", k))
    write_quietly(x, out, tiers = tg_tiers(src), format = cases$format[k], encoding = cases$encoding[k])
    label <- sprintf("%s as %s, %s", cases$from[k], cases$format[k], cases$encoding[k])
    expect_identical(file_raw(out), file_raw(fx(paste0(cases$praat[k], ".TextGrid"))), label = label)
    expect_identical(tg_read(out)[-1], x[-1], label = paste("reading", label))
  }
})

# --- Praat's own saving ---------------------------------------------------------

# Has Praat read `files` and save each in every format and encoding
# (resave.praat). Returns the files Praat read and their numbers in the
# folder's file names (k-FORMAT-ENCODING.TextGrid).
praat_resave <- function(files, dir) {
  list_file <- file.path(dir, "list.txt")
  writeLines(enc2utf8(normalizePath(files)), list_file, useBytes = TRUE)
  lines <- praat_run("resave.praat", c(list_file, normalizePath(dir)))
  refused <- as.integer(sub("^unreadable\t", "", grep("^unreadable\t", lines, value = TRUE)))
  number <- setdiff(seq_along(files), refused)
  list(files = files[number], number = number)
}

# Checks that tg_write(tg_read(f), tiers = tg_tiers(f)) writes the bytes
# Praat writes for each of `files` that Praat and pelmora both read (and
# that has tiers: Praat 6.3 crashes saving a grid without any), in every
# format and encoding, with one tg_write() call for all files; and that
# tg_read() of the result is tg_read() of the original. Returns the number
# of files compared.
expect_writes_like_praat <- function(files, what) {
  dir <- withr::local_tempdir()
  out <- file.path(dir, "out")
  dir.create(out)
  readable <- vapply(files, function(f) {
    # (A file read with a warning, such as UTF-16 without a byte-order
    # mark, is one Praat reads otherwise.)
    t <- tryCatch(tg_tiers(f), error = function(e) NULL, warning = function(w) NULL)
    !is.null(t) && nrow(t) > 0L && !praat_reads_c1_(f)
  }, TRUE)
  files <- files[readable]
  praat <- praat_resave(files, dir)
  x <- tg_read(praat$files)
  tiers <- tg_tiers(praat$files)
  keys <- unique(c(x$file, tiers$file))
  number <- praat$number[match(keys, praat$files)]
  for (k in seq_len(nrow(write_combos))) {
    combo <- write_combos[k, ]
    mine <- file.path(out, sprintf("%d-%s.TextGrid", number, combo$tail))
    write_quietly(x, mine, tiers = tiers, format = combo$format, encoding = combo$encoding)
    theirs <- file.path(dir, sprintf("%d-%s.TextGrid", number, combo$tail))
    same <- mapply(function(a, b) identical(file_raw(a), file_raw(b)), mine, theirs)
    if (combo$encoding == "try ISO Latin-1, then UTF-16") {
      # where Praat's Latin-1 does not read back as written, as Praat saves
      # the grid under its UTF-16 setting
      unsound <- vapply(theirs, latin1_reads_otherwise, TRUE)
      utf16 <- sub("latin1.TextGrid$", "utf16.TextGrid", theirs)
      if (any(unsound)) same[unsound] <- mapply(function(a, b) identical(file_raw(a), file_raw(b)), mine[unsound], utf16[unsound])
    }
    expect_identical(basename(keys[!same]), character(),
                     label = sprintf("%s: files written otherwise than Praat writes them as %s, %s", what,
                                     combo$format, combo$encoding))
    written <- x
    written$file <- mine[match(x$file, keys)]
    want <- as_read_back(written, combo$format)
    got <- items_only(tg_read(setdiff(mine, attr(want, "skipped"))))
    attr(want, "skipped") <- NULL
    expect_identical(got, want, label = sprintf("%s: reading what was written as %s, %s", what, combo$format,
                                                combo$encoding))
  }
  expect_rewrites_in_place(list.files(dir, "^[0-9]+-.*\\.TextGrid$", full.names = TRUE), what)
  length(keys)
}

# Whether a file that Praat saved reads back as it was written: no text
# with a carriage return (Praat's own lines end in LF), nor in UTF-16 with
# a form feed, U+0085, U+2028 or U+2029 (all read as LF), nor a Latin-1
# file that reads otherwise (latin1_reads_otherwise()).
reads_as_written <- function(path) {
  b <- file_raw(path)
  if (length(b) >= 12L && identical(b[1:12], charToRaw("ooBinaryFile"))) return(TRUE)
  if (identical(b[1:2], as.raw(c(0xFE, 0xFF)))) {
    units <- as.integer(b[c(TRUE, FALSE)]) * 256L + as.integer(b[c(FALSE, TRUE)])
    return(!any(units %in% c(0x0D, 0x0C, 0x85, 0x2028, 0x2029)))
  }
  !any(b == as.raw(0x0D)) && !latin1_reads_otherwise(path)
}

# Checks that tg_write(tg_read(files), files) gives back the bytes of every
# one of `files` (saved by Praat) that reads back as written; one call
# writes them all, each in its own format and encoding.
expect_rewrites_in_place <- function(files, what) {
  files <- files[vapply(files, reads_as_written, TRUE)]
  # in the chronological format a tier name over two lines breaks the
  # "! name:" comment lines (its grid's names, from the long UTF-8 file)
  chrono <- grepl("-chrono-", basename(files))
  long <- sub("-chrono-[a-z0-9]+\\.TextGrid$", "-long-utf8.TextGrid", files[chrono])
  broken <- vapply(long, function(f) any(grepl("\n", suppressWarnings(tg_tiers(f))$tier_name)), TRUE)
  files <- setdiff(files, files[chrono][broken])
  dir <- withr::local_tempdir()
  copies <- file.path(dir, basename(files))
  file.copy(files, copies)
  x <- suppressWarnings(tg_read(copies))
  # each grid is written in the format and encoding its tier table records
  expect_false(anyNA(attr(x, "tiers")$format))
  x_files <- unique(x$file)
  write_quietly(x, x_files)
  same <- mapply(function(a, b) identical(file_raw(a), file_raw(b)), x_files, files[match(x_files, copies)])
  expect_identical(basename(x_files[!same]), character(),
                   label = sprintf("%s: files that tg_write(tg_read(f), f) does not give back", what))
  # most files take part: all but those with the texts above
  expect_gt(length(x_files), length(chrono) / 2)
}

test_that("tg_write() writes the fixtures as Praat saves them, in every format and encoding", {
  praat_bin()
  files <- list.files(test_path("fixtures"), "\\.TextGrid$", recursive = TRUE, full.names = TRUE)
  expect_gt(expect_writes_like_praat(files, "fixtures"), 30L)
})

test_that("tg_write() writes the shared corpus as Praat saves it, in every format and encoding", {
  praat_bin()
  files <- list.files(praat_corpus_dir(), "\\.TextGrid$", full.names = TRUE, ignore.case = TRUE)
  expect_gt(expect_writes_like_praat(files, "corpus"), 20L)
})

test_that("tg_write() writes random grids as Praat saves them, in every format and encoding", {
  praat_bin()
  withr::local_seed(20241216)
  modes <- rep(c("full", "latin1", "ascii"), length.out = 24L)
  grids <- lapply(modes, praat_random_grid)
  names(grids) <- sprintf("random%02d-%s", seq_along(grids), modes)
  # long labels, each written on its own, between short ones
  long_label <- list(list(class = "IntervalTier", name = "long", xmin = 0, xmax = 1, times = c(0.25, 0.5, 0.75),
                          labels = c("a", strrep("ab\"c ", 3000), "b", strrep("\u0259\U0001F600", 2000))))
  grids <- c(grids, praat_edge_grids(), list(long = long_label))
  dir <- withr::local_tempdir()
  written <- praat_write_grids(grids, dir)
  # Praat's reading of every format is tested in test-praat.R; here each
  # grid is read from one of its files, the formats and encodings taken in
  # turn.
  per_grid <- split(written$path, factor(written$grid, unique(written$grid)))
  pick <- unlist(Map(function(paths, k) paths[(k - 1L) %% length(paths) + 1L], per_grid, seq_along(per_grid)))
  expect_gt(expect_writes_like_praat(pick, "random grids"), 30L)
})

# --- Round trip -----------------------------------------------------------------

# The item and tier tables of a grid of praat_random_grid(), as tg_read()
# and tg_tiers() give them, for the file `file`.
grid_tables <- function(grid, file) {
  items <- lapply(seq_along(grid), function(i) {
    t <- grid[[i]]
    a <- if (t$class == "IntervalTier") c(t$xmin, t$times) else t$times
    b <- if (t$class == "IntervalTier") c(t$times, t$xmax) else t$times
    list(file = rep(file, length(a)), tier = rep(i, length(a)), tier_name = rep(t$name, length(a)),
         tier_class = rep(t$class, length(a)), index = seq_along(a), xmin = a, xmax = b, label = t$labels)
  })
  col <- function(parts, name) unlist(lapply(parts, `[[`, name), use.names = FALSE)
  item_table <- pelmora:::schema_frame_(lapply(setNames(nm = names(pelmora:::item_columns)), function(n) col(items, n)),
                                        pelmora:::item_columns)
  item_table$tier <- as.integer(item_table$tier)
  get <- function(name, type) vapply(grid, `[[`, type, name)
  tier_table <- pelmora:::schema_frame_(list(
    file = rep(file, length(grid)), tier = seq_along(grid), tier_name = get("name", ""),
    tier_class = get("class", ""), xmin = get("xmin", 0), xmax = get("xmax", 0),
    size = vapply(grid, function(t) length(t$labels), 0L),
    grid_xmin = rep(min(get("xmin", 0)), length(grid)), grid_xmax = rep(max(get("xmax", 0)), length(grid)),
    format = rep(NA_character_, length(grid)), encoding = rep(NA_character_, length(grid))
  ), pelmora:::tier_columns)
  list(items = item_table, tiers = tier_table)
}

test_that("what tg_read() returns is written and read back the same, in every format and encoding", {
  withr::local_seed(7)
  dir <- withr::local_tempdir()
  modes <- rep(c("full", "latin1", "ascii"), length.out = 60L)
  grids <- lapply(modes, praat_random_grid)
  tables <- Map(grid_tables, grids, file.path(dir, sprintf("in-%02d.TextGrid", seq_along(grids))))
  # and the tables of the fixtures that pelmora reads
  fixtures <- list.files(test_path("fixtures"), "\\.TextGrid$", recursive = TRUE, full.names = TRUE)
  # (Some are read with a warning, of an encoding or a number: not the
  # writer's business.)
  fixtures <- fixtures[vapply(fixtures, function(f) !inherits(try(suppressWarnings(tg_tiers(f)), silent = TRUE), "try-error") &&
                                nrow(suppressWarnings(tg_tiers(f))) > 0L, TRUE)]
  x <- rbind(do.call(rbind, lapply(tables, `[[`, "items")), suppressWarnings(tg_read(fixtures)))
  tiers <- rbind(do.call(rbind, lapply(tables, `[[`, "tiers")), suppressWarnings(tg_tiers(fixtures)))
  keys <- unique(c(x$file, tiers$file))
  for (k in seq_len(nrow(write_combos))) {
    combo <- write_combos[k, ]
    out <- file.path(dir, sprintf("out-%03d-%s.TextGrid", seq_along(keys), combo$tail))
    write_quietly(x, out, tiers = tiers, format = combo$format, encoding = combo$encoding)
    written_x <- x
    written_t <- tiers
    written_x$file <- out[match(x$file, keys)]
    written_t$file <- out[match(tiers$file, keys)]
    want_x <- as_read_back(written_x, combo$format)
    want_t <- as_read_back(written_t, combo$format)
    out <- setdiff(out, c(attr(want_x, "skipped"), attr(want_t, "skipped")))
    # grids without items come last, after those of `x`
    want_x <- want_x[want_x$file %in% out, ]
    want_t <- want_t[want_t$file %in% out, ]
    want_t <- want_t[order(match(want_t$file, out)), ]
    attr(want_x, "skipped") <- attr(want_t, "skipped") <- NULL
    rownames(want_x) <- rownames(want_t) <- NULL
    label <- sprintf("%s, %s", combo$format, combo$encoding)
    expect_identical(items_only(tg_read(out)), want_x, label = paste("tg_read() after writing", label))
    got_t <- tg_tiers(out)
    expect_identical(without_read_as(got_t), without_read_as(want_t), label = paste("tg_tiers() after writing", label))
    expect_true(all(is.na(got_t$format) | got_t$format == combo$format),
                label = paste("the format read back after writing", label))
  }
})

# --- Texts and pieces -----------------------------------------------------------

test_that("labels and tier names in any declared encoding are written as their characters", {
  latin <- iconv("caf\u00e9 na\u00efve", "UTF-8", "latin1")
  expect_identical(Encoding(latin), "latin1")
  x <- data.frame(tier_name = c("t", "t"), xmin = c(0, 1), xmax = c(1, 2), stringsAsFactors = FALSE)
  x$label <- c(latin, "\u0259")
  out <- withr::local_tempfile(fileext = ".TextGrid")
  for (encoding in encodings) {
    tg_write(x, out, encoding = encoding)
    expect_identical(tg_read(out)$label, c("caf\u00e9 na\u00efve", "\u0259"))
  }
  # a tier name in Latin-1 (the tiers taken from `x`), in every format:
  # the binary format once took its bytes for ASCII and wrote a wrong text
  x$tier_name <- latin
  for (k in seq_len(nrow(write_combos))) {
    tg_write(x, out, format = write_combos$format[k], encoding = write_combos$encoding[k])
    expect_identical(tg_tiers(out)$tier_name, "caf\u00e9 na\u00efve", label = write_combos$tail[k])
  }
})

test_that("grids are written in pieces that join up", {
  withr::local_options(pelmora.write_piece = 7L)
  withr::local_seed(3)
  n <- c(40L, 3L, 1L, 25L)
  x <- data.frame(file = rep(letters[1:4], n), tier_name = "w", xmin = unlist(lapply(n, function(k) (seq_len(k) - 1) / 8)),
                  stringsAsFactors = FALSE)
  x$xmax <- x$xmin + 1 / 8
  x$label <- sample(c("a", "\u0259", "\U0001F600", "\"q\""), nrow(x), replace = TRUE)
  x$tier_name[x$file == "d"] <- rep(c("p", "q"), length.out = n[4])
  x$xmax[x$tier_name == "p"] <- x$xmin[x$tier_name == "p"]
  dir <- withr::local_tempdir()
  for (k in seq_len(nrow(write_combos))) {
    combo <- write_combos[k, ]
    out <- file.path(dir, sprintf("%s-%s.TextGrid", letters[1:4], combo$tail))
    tg_write(x, out, format = combo$format, encoding = combo$encoding)
    whole <- file.path(dir, sprintf("%s-whole.TextGrid", letters[1:4]))
    withr::with_options(list(pelmora.write_piece = 1e6), tg_write(x, whole, format = combo$format, encoding = combo$encoding))
    expect_identical(lapply(out, file_raw), lapply(whole, file_raw), label = paste(combo$format, combo$encoding))
  }
  expect_identical(tg_read(out)$label, x$label[order(x$file, x$tier_name, x$xmin)])
})
