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

# tg_write() with its pelmora warnings muffled.
write_quietly <- function(...) {
  withCallingHandlers(tg_write(...), pelmora_warning = function(w) invokeRestart("muffleWarning"))
}

# What tg_read() or tg_tiers() gives for `x` (a table whose `file` column
# names the files written) after writing it in `format` and `encoding`: in
# the text formats a CR in a text reads as LF, and in UTF-16 files (FE FF)
# so do form feed, NEL and the Unicode line and paragraph separators, as in
# Praat; a Latin-1 file is read as Windows-1252 where Windows-1252 defines
# its bytes 80-9F. Files that Praat too reads otherwise than written are
# left out (their names in attribute "skipped"): in the chronological
# format, a tier name over two lines breaks the "! name:" comment lines;
# and a Latin-1 file whose bytes happen to be valid UTF-8 reads as UTF-8.
as_read_back <- function(x, format, encoding) {
  skipped <- character()
  if (format != "binary") {
    files <- unique(x$file)
    bytes <- lapply(files, file_raw)
    utf16 <- vapply(bytes, function(b) length(b) >= 2L && identical(b[1:2], as.raw(c(0xFE, 0xFF))), TRUE)
    latin1 <- encoding == "try ISO Latin-1, then UTF-16" & !utf16 &
      vapply(bytes, function(b) any(b >= as.raw(0x80)), TRUE)
    lookalike <- latin1
    lookalike[latin1] <- vapply(bytes[latin1], function(b) validUTF8(rawToChar(b)), TRUE)
    skipped <- files[lookalike]
    c1 <- x$file %in% files[latin1 & !lookalike & vapply(files, praat_reads_c1_, TRUE)]
    in_utf16 <- x$file %in% files[utf16]
    fix <- function(s) {
      s <- gsub("\r", "\n", gsub("\r\n", "\n", s, fixed = TRUE), fixed = TRUE)
      s[in_utf16] <- gsub("[\f\u0085\u2028\u2029]", "\n", s[in_utf16])
      s[c1] <- praat_as_windows_1252_(s[c1])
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

test_that("numbers are the shortest of %.15g, %.16g and %.17g that read back the same", {
  cases <- c(
    "0" = 0, "-0" = -0, "2" = 2, "1.62" = 1.62, "3.463436298339999" = 3.463436298339999,
    "0.33367586558623075" = 0.33367586558623075, "0.3333333333333333" = 1 / 3,
    "0.30000000000000004" = 0.1 + 0.2, "5e-05" = 5e-05, "0.0001" = 1e-04, "100000" = 1e5, "1e+15" = 1e15,
    "1e+16" = 1e16, "1.2345678901234568e+17" = 123456789012345678, "1e+21" = 1e21, "-2.5" = -2.5,
    "4.94065645841247e-324" = 5e-324, "1.7976931348623157e+308" = .Machine$double.xmax
  )
  expect_identical(pelmora:::number_text_(unname(cases)), names(cases))
  # Random doubles: the value comes back, and no shorter form would do.
  set.seed(11)
  r <- c(runif(5000), runif(5000, -1e6, 1e6), exp(runif(5000, -700, 700)), exp(runif(5000, log(1e-5), log(2e15))))
  # values that are 15- and 16-digit decimals, round numbers, powers of two
  # and ten, and values just below a power of ten (their exponent is easy to
  # get wrong)
  x <- c(r, as.numeric(sprintf("%.15g", r)), as.numeric(sprintf("%.16g", r)), round(runif(2000, 0, 100), 3),
         2^(-20:60), 10^(-5:16), 1e15 - 1:10, 999.9999999999999, 99.999999999999986, 1e-4 * (1 + 2^-52 * 0:5))
  x <- c(x, -x)
  got <- pelmora:::number_text_(x)
  expect_identical(praat_numbers(got)$value, x)
  digits <- ifelse(got == sprintf("%.15g", x), 15L, ifelse(got == sprintf("%.16g", x), 16L, 17L))
  expect_identical(got, sprintf("%.*g", digits, x))
  fewer <- digits > 15L
  expect_gt(sum(fewer), 10000L)
  expect_false(any(praat_numbers(sprintf("%.*g", digits[fewer] - 1L, x[fewer]))$value == x[fewer]))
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
    expect_identical(basename(keys[!same]), character(),
                     label = sprintf("%s: files written otherwise than Praat writes them as %s, %s", what,
                                     combo$format, combo$encoding))
    written <- x
    written$file <- mine[match(x$file, keys)]
    want <- as_read_back(written, combo$format, combo$encoding)
    got <- tg_read(setdiff(mine, attr(want, "skipped")))
    attr(want, "skipped") <- NULL
    expect_identical(got, want, label = sprintf("%s: reading what was written as %s, %s", what, combo$format,
                                                combo$encoding))
  }
  length(keys)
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
    grid_xmin = rep(min(get("xmin", 0)), length(grid)), grid_xmax = rep(max(get("xmax", 0)), length(grid))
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
    want_x <- as_read_back(written_x, combo$format, combo$encoding)
    want_t <- as_read_back(written_t, combo$format, combo$encoding)
    out <- setdiff(out, c(attr(want_x, "skipped"), attr(want_t, "skipped")))
    # grids without items come last, after those of `x`
    want_x <- want_x[want_x$file %in% out, ]
    want_t <- want_t[want_t$file %in% out, ]
    want_t <- want_t[order(match(want_t$file, out)), ]
    attr(want_x, "skipped") <- attr(want_t, "skipped") <- NULL
    rownames(want_x) <- rownames(want_t) <- NULL
    label <- sprintf("%s, %s", combo$format, combo$encoding)
    expect_identical(tg_read(out), want_x, label = paste("tg_read() after writing", label))
    expect_identical(tg_tiers(out), want_t, label = paste("tg_tiers() after writing", label))
  }
})

# --- Grids made by hand -------------------------------------------------------------

test_that("without `tiers`, tiers come in order of first appearance, classes from the times, bounds from the items", {
  x <- data.frame(
    tier_name = c("tones", "words", "words", "tones", "marks"),
    xmin = c(1.5, 0.5, 0.2, 0.75, -1), xmax = c(1.5, 0.9, 0.5, 0.75, -1),
    label = c("L", "b", "a", "H", "m"),
    note = "ignored", stringsAsFactors = TRUE
  )
  out <- withr::local_tempfile(fileext = ".TextGrid")
  expect_identical(withVisible(tg_write(x, out)), list(value = x, visible = FALSE))
  back <- tg_read(out)
  expect_identical(back$tier_name, c("tones", "tones", "words", "words", "marks"))
  expect_identical(back$tier_class, c("TextTier", "TextTier", "IntervalTier", "IntervalTier", "TextTier"))
  expect_identical(back$label, c("H", "L", "a", "b", "m"))
  t <- tg_tiers(out)
  expect_identical(c(t$grid_xmin[1], t$grid_xmax[1]), c(-1, 1.5))
  expect_identical(t$xmin, rep(-1, 3))
  expect_identical(t$xmax, rep(1.5, 3))
  # a grid that starts after 0 still spans from 0, as Praat's grids do
  tg_write(data.frame(tier_name = "w", xmin = 2, xmax = 3, label = "x"), out)
  expect_identical(unlist(tg_tiers(out)[c("xmin", "xmax", "grid_xmin", "grid_xmax")], use.names = FALSE), c(0, 3, 0, 3))
})

test_that("items are written in tier and time order, ties by xmax and then by row, whatever the order of the rows", {
  # grid g1: an interval tier with two intervals from 0, a point tier with
  # two points at 0.5; grid g2: two intervals
  x <- data.frame(file = rep(c("g1", "g2"), c(6L, 2L)), tier = c(1L, 1L, 1L, 2L, 2L, 2L, 1L, 1L),
                  tier_name = c("a", "a", "a", "b", "b", "b", "a", "a"),
                  tier_class = rep(c("IntervalTier", "TextTier", "IntervalTier"), c(3L, 3L, 2L)),
                  xmin = c(0, 0, 1, 0, 0.5, 0.5, 0, 2), xmax = c(1, 0.5, 2, 0, 0.5, 0.5, 2, 3),
                  label = c("p", "q", "r", "s", "t1", "t2", "u", "v"), stringsAsFactors = FALSE)
  dir <- withr::local_tempdir()
  labels_written <- function(rows) {
    out <- file.path(dir, c("g1.TextGrid", "g2.TextGrid"))
    suppressWarnings(tg_write(x[rows, ], out))
    tg_read(out)$label
  }
  expect_identical(labels_written(seq_len(nrow(x))), c("q", "p", "r", "s", "t1", "t2", "u", "v"))
  withr::local_seed(4)
  for (k in 1:5) {
    rows <- sample(nrow(x))
    rows <- c(rows[x$file[rows] == "g1"], rows[x$file[rows] == "g2"])
    # the two points alike in time keep the order of their rows
    ties <- c("t1", "t2")[order(match(5:6, rows))]
    expect_identical(labels_written(rows), c("q", "p", "r", "s", ties, "u", "v"), label = paste(rows, collapse = " "))
  }
})

test_that("`tier`, `tier_class` and `file` are taken from `x` when it has them", {
  x <- data.frame(
    file = c("b", "a", "b", "a"), tier = c(2L, 1L, 1L, 3L), tier_name = c("two", "one", "one", "three"),
    tier_class = c("TextTier", "IntervalTier", "IntervalTier", "IntervalTier"),
    xmin = c(0.5, 0, 0, 0.2), xmax = c(0.5, 1, 1, 0.2), label = c("p", "a1", "b1", "zero"),
    stringsAsFactors = FALSE
  )
  dir <- withr::local_tempdir()
  out <- file.path(dir, c("b.TextGrid", "a.TextGrid"))
  tg_write(x, out)
  b <- tg_tiers(out[1])
  a <- tg_tiers(out[2])
  expect_identical(b$tier_name, c("one", "two"))
  expect_identical(b$tier_class, c("IntervalTier", "TextTier"))
  # tier 3 of `a` is an interval tier though its one interval has no length
  expect_identical(a$tier_name, c("one", "three"))
  expect_identical(a$tier_class, c("IntervalTier", "IntervalTier"))
  expect_identical(a$tier, 1:2)
})

test_that("`tiers` gives order, names, classes, bounds and the empty tiers", {
  src <- test_path("fixtures", "rich-long-utf8.TextGrid")
  x <- tg_read(src)
  tiers <- tg_tiers(src)
  out <- withr::local_tempfile(fileext = ".TextGrid")
  # only the rows of tier 4 and without tier numbers: matched by name
  tg_write(x[x$tier == 4L, c("tier_name", "xmin", "xmax", "label")], out, tiers = tiers)
  got <- tg_tiers(out)
  # an interval tier without items is written with no intervals, and reads
  # (as in Praat) as one empty interval
  expect_identical(got[-1], transform(tiers, size = c(1L, 0L, 0L, 2L, 1L))[-1])
  expect_identical(tg_read(out)$label, c("", "a b", "", ""))
  # a grid that has tiers but no items comes after the grids of `x`
  dir <- withr::local_tempdir()
  two <- file.path(dir, c("b.TextGrid", "a.TextGrid"))
  t2 <- rbind(transform(tiers[3, ], file = "a"), transform(tiers[1, ], file = "b"))
  tg_write(transform(x[x$tier == 1L, ], file = "b", tier = 1L), two, tiers = t2)
  expect_identical(tg_tiers(two)$size, c(7L, 0L))
  expect_identical(tg_tiers(two)$tier_class, c("IntervalTier", "TextTier"))
})

test_that("fill_gaps fills the gaps of interval tiers up to their bounds", {
  x <- data.frame(
    tier_name = c("w", "w", "w", "p", "o", "o"),
    tier_class = c("IntervalTier", "IntervalTier", "IntervalTier", "TextTier", "IntervalTier", "IntervalTier"),
    xmin = c(0.5, 1, 2, 0.3, 0, 0.5), xmax = c(1, 1.5, 2.5, 0.3, 2, 1), label = c("a", "b", "c", "p", "big", "in"),
    stringsAsFactors = FALSE
  )
  tiers <- data.frame(tier_name = c("w", "p", "o", "e"), tier_class = c("IntervalTier", "TextTier", "IntervalTier", "IntervalTier"),
                      xmin = 0, xmax = 3, stringsAsFactors = FALSE)
  out <- withr::local_tempfile(fileext = ".TextGrid")
  suppressWarnings(tg_write(x, out, tiers = tiers, fill_gaps = TRUE))
  got <- tg_read(out)
  w <- got[got$tier_name == "w", ]
  expect_identical(w$xmin, c(0, 0.5, 1, 1.5, 2, 2.5))
  expect_identical(w$xmax, c(0.5, 1, 1.5, 2, 2.5, 3))
  expect_identical(w$label, c("", "a", "b", "", "c", ""))
  expect_identical(got$label[got$tier_name == "p"], "p")
  # a gap is measured from the furthest end so far, not the interval before
  o <- got[got$tier_name == "o", ]
  expect_identical(o$xmin, c(0, 0.5, 2))
  expect_identical(o$xmax, c(2, 1, 3))
  e <- got[got$tier_name == "e", ]
  expect_identical(c(e$xmin, e$xmax, e$label), c("0", "3", ""))
  # without fill_gaps the items are written as given
  tg_write(x[1:3, ], out)
  expect_identical(tg_read(out)$xmin, c(0.5, 1, 2))
})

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

# --- Bad input ------------------------------------------------------------------

test_that("bad input is an error that names the grid, the tier and the item", {
  good <- data.frame(file = "g.TextGrid", tier_name = c("w", "w", "p"), xmin = c(0, 1, 0.5), xmax = c(1, 2, 0.5),
                     label = c("a", "b", "c"), stringsAsFactors = FALSE)
  with_col <- function(col, value, rows = 2L) {
    x <- good
    x[[col]][rows] <- value
    x
  }
  bad_utf8 <- good
  bad_utf8$label[2] <- "caf\xe9"
  Encoding(bad_utf8$label) <- "UTF-8"
  out <- withr::local_tempfile(fileext = ".TextGrid")
  cases <- list(
    list(x = as.list(good), pattern = "`x` must be a data frame"),
    list(x = good[-4], pattern = "`x` lacks the column xmax"),
    list(x = good[c("xmin", "xmax")], pattern = "lacks the columns tier_name, label"),
    list(x = with_col("xmin", NA), pattern = "grid \"g.TextGrid\", tier 1 \"w\", interval 2 \\(row 2 of `x`\\): xmin is NA"),
    list(x = with_col("xmax", Inf), pattern = "tier 1 \"w\", interval 2 \\(row 2 of `x`\\): xmax is Inf"),
    list(x = with_col("label", NA), pattern = "grid \"g.TextGrid\", tier \"w\", row 2 of `x`: the label is NA"),
    list(x = with_col("xmin", 3), pattern = "tier 1 \"w\", interval 2 \\(row 2 of `x`\\): xmin 3 is greater than xmax 2"),
    list(x = transform(good, tier_class = c("IntervalTier", "IntervalTier", "TextTier"), xmax = c(1, 2, 0.7)),
         pattern = "tier 2 \"p\", point 1 \\(row 3 of `x`\\): a point's xmin and xmax must be equal"),
    list(x = transform(good, tier_class = "Tier"), pattern = "the tier class is \"Tier\""),
    list(x = bad_utf8, pattern = "row 2 of `x`: the label \"caf<e9>\" is not valid text"),
    list(x = good, path = c(out, out), pattern = "`path` has 2 elements, but `x` has 1 grid"),
    list(x = good, format = "text", pattern = "`format` must be one of"),
    list(x = good, encoding = "latin1", pattern = "`encoding` must be one of"),
    list(x = with_col("label", strrep("a", 65535)), format = "binary",
         pattern = "interval 2 \\(row 2 of `x`\\): the label has 65535 characters, more than the binary format holds"),
    list(x = transform(good, xmin = c(0, 1, 1.5e308), xmax = c(1, 1.6e308, 1.5e308)), format = "chronological",
         pattern = "point 1 \\(row 3 of `x`\\): starts at 1.5e\\+308, after 1e\\+308 s")
  )
  `%||%` <- function(a, b) if (is.null(a)) b else a
  for (case in cases) {
    args <- list(case$x, case$path %||% out, format = case$format %||% "long", encoding = case$encoding %||% "UTF-8")
    expect_error(do.call(tg_write, args), regexp = case$pattern, class = "pelmora_error_argument")
  }
  # tiers: missing rows and disagreements
  tiers <- data.frame(file = "g.TextGrid", tier_name = "w", tier_class = "IntervalTier", xmin = 0, xmax = 2)
  expect_error(tg_write(good, out, tiers = tiers), "tier \"p\" is not in `tiers`", class = "pelmora_error_argument")
  expect_error(tg_write(good[1:2, ], out, tiers = transform(tiers, xmin = 3)), "row 1 of `tiers`: the tier's xmin is greater",
               class = "pelmora_error_argument")
  expect_error(tg_write(transform(good[1:2, ], tier_class = "TextTier", xmax = xmin), out, tiers = tiers),
               "the tier is a IntervalTier in `tiers`", class = "pelmora_error_argument")
  # the directory
  expect_error(tg_write(good, file.path(tempfile(), "x.TextGrid")), "the directory does not exist",
               class = "pelmora_error_file")
  expect_error(tg_write(good, tempdir()), "is a directory", class = "pelmora_error_file")
  if (.Platform$OS.type == "unix" && Sys.info()[["user"]] != "root") {
    locked <- withr::local_tempdir()
    Sys.chmod(locked, "0555")
    expect_error(tg_write(good, file.path(locked, "x.TextGrid")), "not writable", class = "pelmora_error_file")
  }
})

test_that("what Praat would read otherwise is written as given, with a warning", {
  out <- withr::local_tempfile(fileext = ".TextGrid")
  x <- data.frame(tier_name = "w", xmin = c(0, 0.5), xmax = c(1, 2), label = c("a", "b"))
  expect_warning(tg_write(x, out), "tier 1 \"w\", interval 2 \\(row 2 of `x`\\) starts at 0.5, before .* overlap",
                 class = "pelmora_warning")
  expect_identical(tg_read(out)$xmin, c(0, 0.5))
  p <- data.frame(tier_name = "p", xmin = c(1, 1, 2, 2), xmax = c(1, 1, 2, 2), label = c("a", "b", "c", "d"))
  expect_warning(tg_write(p, out), "point 2 .* same time \\(1\\) .* Praat keeps only one of them .*\\(2 in all\\)",
                 class = "pelmora_warning")
  expect_identical(tg_read(out)$label, c("a", "b", "c", "d"))
  tiers <- data.frame(tier_name = "w", tier_class = "IntervalTier", xmin = 0.2, xmax = 1.5, grid_xmin = 0, grid_xmax = 1)
  w <- character()
  withCallingHandlers(tg_write(x[1, ], out, tiers = tiers), warning = function(cnd) {
    expect_s3_class(cnd, "pelmora_warning")
    w <<- c(w, conditionMessage(cnd))
    invokeRestart("muffleWarning")
  })
  expect_match(w[1], "interval 1 \\(row 1 of `x`\\) \\(0 to 1\\) lies outside its tier's bounds \\(0.2 to 1.5\\)")
  expect_match(w[2], "tier 1 \"w\": the tier \\(0.2 to 1.5\\) lies outside its grid's bounds \\(0 to 1\\)")
  expect_identical(tg_tiers(out)$xmax, 1.5)
  two_lines <- data.frame(tier_name = "a\nb", xmin = 0, xmax = 1, label = "x")
  expect_warning(tg_write(two_lines, out, format = "chronological"), "tier 1 \"a\\\\nb\": a tier name with a line break",
                 class = "pelmora_warning")
  expect_no_warning(tg_write(two_lines, out, format = "long"))
})

test_that("warnings and errors name the first item of their kind and count them all, whatever the piece size", {
  # two tiers; overlaps, shared times and items outside the tier's bounds,
  # some at a tier's first item, some across the boundaries of small pieces
  x <- data.frame(tier_name = rep(c("a", "b"), c(7L, 5L)),
                  xmin = c(0, 1, 2, 2.5, 3, 3, 4.5, 0, 0, 1, 2, 2),
                  xmax = c(1, 2, 3, 3, 3.5, 4, 5, 1, 1, 2, 2, 2.5), label = "x")
  tiers <- data.frame(tier_name = c("a", "b"), tier_class = "IntervalTier", xmin = c(0, 0.5), xmax = c(4.8, 2.5))
  messages <- function(piece) {
    withr::local_options(pelmora.write_piece = piece)
    w <- character()
    withCallingHandlers(tg_write(x, withr::local_tempfile(fileext = ".TextGrid"), tiers = tiers),
                        pelmora_warning = function(cnd) {
                          w <<- c(w, conditionMessage(cnd))
                          invokeRestart("muffleWarning")
                        })
    bad <- x
    bad$xmin[c(5L, 11L)] <- c(NA, Inf)
    c(w, tryCatch(tg_write(bad, withr::local_tempfile(fileext = ".TextGrid")), error = conditionMessage))
  }
  whole <- messages(1e6)
  expect_length(whole, 4L)
  expect_match(whole[1], "tier 1 \"a\", interval 4 .* overlap \\(3 in all\\)")
  expect_match(whole[2], "tier 1 \"a\", interval 6 .* same time \\(3\\) .*\\(3 in all\\)")
  expect_match(whole[3], "tier 1 \"a\", interval 7 .* outside its tier's bounds .*\\(3 in all\\)")
  expect_match(whole[4], "interval 7 \\(row 5 of `x`\\): xmin is NA")
  for (piece in 1:4) expect_identical(messages(piece), whole, label = sprintf("pieces of %d", piece))
})

# --- Replacing files ------------------------------------------------------------------

test_that("a failed call leaves the existing file as it was and no temporary file", {
  dir <- withr::local_tempdir()
  target <- file.path(dir, c("a.TextGrid", "b.TextGrid"))
  for (f in target) writeLines("old", f)
  x <- data.frame(file = c("a", "b"), tier_name = "w", xmin = 0, xmax = c(1, NA), label = "x")
  expect_error(tg_write(x, target), class = "pelmora_error_argument")
  expect_identical(readLines(target[1]), "old")
  # a failure while the files are being written: the second grid's text
  # cannot be written
  x$xmax <- 1
  ns <- asNamespace("pelmora")
  write_text <- get("write_text_", ns)
  calls <- 0L
  failing <- function(con, text, encoding) {
    calls <<- calls + 1L
    if (calls == 2L) stop("disk full")
    write_text(con, text, encoding)
  }
  unlockBinding("write_text_", ns)
  assign("write_text_", failing, envir = ns)
  on.exit({
    assign("write_text_", write_text, envir = ns)
    lockBinding("write_text_", ns)
  }, add = TRUE)
  expect_error(tg_write(x, target), "disk full")
  assign("write_text_", write_text, envir = ns)
  expect_identical(readLines(target[1]), "old")
  expect_identical(readLines(target[2]), "old")
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), basename(target))
  # and a call that succeeds replaces both, leaving nothing else
  tg_write(x, target)
  expect_identical(tg_read(target)$label, c("x", "x"))
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), basename(target))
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
