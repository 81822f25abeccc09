# Decoding a file's bytes to UTF-8 text (R/encoding.R): encodings as Praat
# detects them, byte-order marks over the encoding asked for, UTF-16 without
# a mark, and files that are not TextGrids at all.

grid_bytes <- function(label_bytes) {
  c(charToRaw('File type = "ooTextFile"\nObject class = "TextGrid"\n0 1 <exists> 1 "TextTier" "p" 0 1 1 0.5 "'),
    as.raw(label_bytes), charToRaw('"\n'))
}
write_temp <- function(bytes, fileext = ".TextGrid", envir = parent.frame()) {
  path <- withr::local_tempfile(fileext = fileext, .local_envir = envir)
  writeBin(bytes, path)
  path
}
read_bytes <- function(bytes, ...) {
  tg_read(write_temp(bytes, envir = parent.frame()), ...)$label
}
utf16 <- function(x, endian, bom = TRUE) {
  mark <- if (!bom) raw() else if (endian == "BE") as.raw(c(0xFE, 0xFF)) else as.raw(c(0xFF, 0xFE))
  c(mark, iconv(enc2utf8(x), "UTF-8", paste0("UTF-16", endian), toRaw = TRUE)[[1]])
}
utf8_grid_text <- function(label) {
  text <- rawToChar(grid_bytes(charToRaw(enc2utf8(label))))
  Encoding(text) <- "UTF-8"
  text
}
encoding_fixture <- function(...) fixture("encoding", ...)

# The value of `expr` and the conditions of class pelmora_warning it raised
# (muffled); any other warning reaches testthat.
with_warnings <- function(expr) {
  warnings <- list()
  value <- withCallingHandlers(expr, pelmora_warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

test_that("the encoding is detected as Praat detects it", {
  text <- utf8_grid_text("\u0259 caf\u00e9")
  cases <- list(
    list("UTF-8", charToRaw(text)),
    list("UTF-8 with BOM", c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(text))),
    list("UTF-16BE", utf16(text, "BE")),
    list("UTF-16LE", utf16(text, "LE"))
  )
  for (case in cases) {
    expect_identical(read_bytes(case[[2]]), "\u0259 caf\u00e9", label = case[[1]])
  }
  # bytes that are not UTF-8 make the whole file Windows-1252
  expect_identical(read_bytes(grid_bytes(c(0x93, 0x63, 0x61, 0x66, 0xE9, 0x94))), "\u201ccaf\u00e9\u201d")
  # where Windows-1252 has no character (0x81), Latin-1 is used
  expect_identical(read_bytes(grid_bytes(c(0x81, 0xE9))), "\u0081\u00e9")
})

test_that("an encoding given by the caller overrides the detection", {
  latin1 <- grid_bytes(c(0x63, 0x61, 0x66, 0xE9))
  expect_identical(read_bytes(latin1, encoding = "latin1"), "caf\u00e9")
  # UTF-8 bytes read as Latin-1 on request, with a warning that the file
  # looks like UTF-8; plain ASCII read so gives none
  expect_warning(label <- read_bytes(grid_bytes(c(0xC3, 0xA9)), encoding = "latin1"),
                 "looks like UTF-8", class = "pelmora_warning")
  expect_identical(label, "\u00c3\u00a9")
  expect_no_warning(read_bytes(grid_bytes(c(0x63, 0x61)), encoding = "latin1"))
  expect_error(read_bytes(latin1, encoding = "UTF-8"), "as UTF-8 text", class = "pelmora_error_format")
})

test_that("a byte-order mark overrides the encoding asked for, with a warning naming both", {
  text <- utf8_grid_text("\u0259 caf\u00e9")
  marked <- list(
    "UTF-8" = c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(text)),
    "UTF-16BE" = utf16(text, "BE"),
    "UTF-16LE" = utf16(text, "LE")
  )
  # the encodings asked for, and the marks each agrees with
  asked <- list(
    "latin1" = character(), "WINDOWS-1252" = character(), "UTF-8" = "UTF-8", "utf8" = "UTF-8",
    "UTF-16" = c("UTF-16BE", "UTF-16LE"), "UTF-16BE" = "UTF-16BE", "utf-16le" = "UTF-16LE"
  )
  for (mark in names(marked)) {
    path <- write_temp(marked[[mark]])
    for (enc in names(asked)) {
      label <- sprintf("%s mark, encoding = \"%s\"", mark, enc)
      got <- with_warnings(tg_read(path, encoding = enc))
      expect_identical(got$value$label, "\u0259 caf\u00e9", label = label)
      if (mark %in% asked[[enc]]) {
        expect_length(got$warnings, 0L)
      } else {
        expect_length(got$warnings, 1L)
        expect_identical(conditionMessage(got$warnings[[1]]),
                         sprintf("%s: read as %s, as its byte-order mark says, not as \"%s\" as asked", path, mark, enc),
                         label = label)
      }
    }
    # tg_parse() of the bytes follows the mark just the same
    got <- with_warnings(tg_parse(marked[[mark]], encoding = "latin1"))
    expect_identical(got$value$label, "\u0259 caf\u00e9")
    expect_match(conditionMessage(got$warnings[[1]]), "^<text>: read as ")
  }
})

test_that("Praat follows a UTF-16 mark whatever it is asked for, a UTF-8 mark only when it reads UTF-8", {
  praat <- praat_bin()
  text <- utf8_grid_text("\u0259 caf\u00e9")
  files <- c(
    utf16be = write_temp(utf16(text, "BE")), utf16le = write_temp(utf16(text, "LE")),
    utf8bom = write_temp(c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(text)))
  )
  script <- withr::local_tempfile(fileext = ".praat")
  writeLines(c(
    "form Read with a text reading preference", "\tsentence Preference", "\tsentence List", "endform",
    "Text reading preferences: preference$",
    "paths = Read Strings from raw text file: list$", "n = Get number of strings",
    "for i to n", "\tselectObject: paths", "\tpath$ = Get string: i", "\tRead from file: path$",
    "\tlabel$ = Get label of point: 1, 1", "\tappendInfoLine: label$", "\tRemove", "endfor"
  ), script)
  list_file <- withr::local_tempfile(fileext = ".txt")
  writeLines(files, list_file)
  # Praat's text reading preferences and the encodings that pelmora is asked
  # for in their place
  preferences <- c("UTF-8" = "UTF-8", "ISO Latin-1" = "latin1", "Windows Latin-1" = "WINDOWS-1252",
                   "MacRoman" = "macintosh")
  for (pref in names(preferences)) {
    out <- system2(praat, c("--no-pref-files", "--run", shQuote(script), shQuote(pref), shQuote(list_file)),
                   stdout = TRUE, stderr = FALSE)
    Encoding(out) <- "UTF-8"
    names(out) <- names(files)
    ours <- vapply(files, function(f) suppressWarnings(tg_read(f, encoding = preferences[[pref]]))$label, "")
    expect_identical(out[c("utf16be", "utf16le")], ours[c("utf16be", "utf16le")], label = pref)
    expect_identical(ours[["utf8bom"]], "\u0259 caf\u00e9")
    # Praat reads the UTF-8 mark and text as 8-bit text where it is asked
    # to; pelmora follows the mark (and warns).
    if (pref == "UTF-8") {
      expect_identical(out[["utf8bom"]], ours[["utf8bom"]])
    } else {
      praat_8bit <- iconv(rawToChar(charToRaw(enc2utf8("\u0259 caf\u00e9"))), preferences[[pref]], "UTF-8")
      expect_identical(out[["utf8bom"]], praat_8bit, label = pref)
    }
  }
})

test_that("UTF-16 without a byte-order mark is read in the byte order its header shows, with a warning", {
  rich <- fixture("praat", "rich-long-utf8.tsv")
  names <- c("rich-long-utf16be-no-bom", "rich-short-utf16be-no-bom", "rich-chrono-utf16be-no-bom",
             "rich-long-utf16le-no-bom", "rich-short-utf16le-no-bom")
  for (name in names) {
    path <- encoding_fixture(paste0(name, ".TextGrid"))
    order <- if (grepl("utf16le", name)) "UTF-16LE" else "UTF-16BE"
    # what Praat reads from the same grid with its mark
    got <- with_warnings(compare_with_praat(path, rich))$value
    expect_identical(got$items, got$expected_items, label = name)
    expect_identical(got$tiers, got$expected_tiers, label = name)
    got <- with_warnings(tg_read(path))
    expect_length(got$warnings, 1L)
    expect_identical(conditionMessage(got$warnings[[1]]), sprintf(
      "%s: read as %s without a byte-order mark, as its header shows; Praat misreads such a file (as 8-bit text without its zero bytes)",
      path, order))
    # Praat itself drops the zero bytes and reads the rest as 8-bit text:
    # every label beyond Latin-1 comes out wrong.
    praat_own <- praat_reading(encoding_fixture("praat", paste0(name, ".tsv")))$items$label
    wrong <- praat_own != got$value$label
    expect_identical(got$value$label[wrong], c("\u0259", "\u8a9e"), label = name)
  }
  # A character whose high byte is zero in UTF-16 and whose low byte is a
  # quote (U+2200, "∀"): Praat refuses the file, pelmora reads it.
  path <- encoding_fixture("forall-utf16be-no-bom.TextGrid")
  expect_true(file.exists(encoding_fixture("praat", "forall-utf16be-no-bom.err")))
  expect_warning(labels <- tg_read(path)$label, class = "pelmora_warning")
  expect_identical(labels, c("\u2200x \u2260 \u2202", "ok"))
  # the batch reader leaves such files to the file-by-file reader
  dir <- withr::local_tempdir()
  file.copy(c(path, fixture("small-long.TextGrid")), dir)
  expect_warning(both <- tg_read(dir), class = "pelmora_warning")
  expect_identical(both$label, c("\u2200x \u2260 \u2202", "ok", "ab", "cd"))
})

test_that("UTF-16 without a byte-order mark reads as Praat reads it with the mark", {
  praat_bin()
  labels <- list(ascii = c("a", "say \"hi\""), latin1 = c("caf\u00e9", "\u00ff"),
                 wide = c("\u0259", "\u8a9e\U0001F600"), quotes = c("\u2200", "\u0122\u2222"),
                 breaks = c("a\u2028b", "\u0a0a"))
  texts <- lapply(labels, function(l) c(
    long = paste0('File type = "ooTextFile"\nObject class = "TextGrid"\n\nxmin = 0\nxmax = 1\ntiers? <exists>\nsize = 1\nitem []:\n',
                  '    item [1]:\n        class = "IntervalTier"\n        name = "t"\n        xmin = 0\n        xmax = 1\n',
                  '        intervals: size = 2\n        intervals [1]:\n            xmin = 0\n            xmax = 0.5\n',
                  '            text = "', gsub('"', '""', l[1]), '"\n        intervals [2]:\n            xmin = 0.5\n',
                  '            xmax = 1\n            text = "', gsub('"', '""', l[2]), '"\n'),
    short = paste0('File type = "ooTextFile"\nObject class = "TextGrid"\n\n0\n1\n<exists>\n1\n"IntervalTier"\n"t"\n0\n1\n2\n0\n0.5\n"',
                   gsub('"', '""', l[1]), '"\n0.5\n1\n"', gsub('"', '""', l[2]), '"\n')
  ))
  dir <- withr::local_tempdir()
  cases <- expand.grid(labels = names(labels), layout = c("long", "short"), order = c("BE", "LE"),
                       stringsAsFactors = FALSE)
  cases$key <- sprintf("%s-%s-%s", cases$labels, cases$layout, cases$order)
  cases$marked <- file.path(dir, paste0(cases$key, "-bom.TextGrid"))
  cases$bare <- file.path(dir, paste0(cases$key, ".TextGrid"))
  for (k in seq_len(nrow(cases))) {
    text <- enc2utf8(texts[[cases$labels[k]]][[cases$layout[k]]])
    writeBin(utf16(text, cases$order[k]), cases$marked[k])
    writeBin(utf16(text, cases$order[k], bom = FALSE), cases$bare[k])
  }
  dumps <- praat_dump_files(cases$marked, cases$key)
  for (k in seq_len(nrow(cases))) {
    key <- cases$key[k]
    expect_true(dumps[[key]]$read, label = key)
    expect_praat_agrees(cases$marked[k], key, dumps[[key]])
    for (read in list(tg_read, tg_tiers)) {
      got <- with_warnings(read(cases$bare[k]))
      expect_length(got$warnings, 1L)
      expect_identical(got$value[-1L], read(cases$marked[k])[-1L], label = key)
    }
  }
})

test_that("zero bytes in 8-bit text are dropped with a warning, as Praat does", {
  expect_warning(label <- read_bytes(grid_bytes(c(0x61, 0x00, 0x62))), "ignored 1 zero bytes",
                 class = "pelmora_warning")
  expect_identical(label, "ab")
  # other control characters in a label are kept: the file has its header
  expect_identical(read_bytes(grid_bytes(c(0x61, 0x01, 0x1F, 0x62))), "a\001\037b")
})

test_that("every warning raised while decoding has the class pelmora_warning", {
  text <- utf8_grid_text("\u0259")
  inputs <- list(
    list(grid_bytes(c(0x61, 0x00)), "auto"), list(utf16(text, "LE", bom = FALSE), "auto"),
    list(utf16(text, "BE", bom = FALSE), "latin1"), list(utf16(text, "BE"), "UTF-8"),
    list(c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(text)), "latin1")
  )
  for (input in inputs) {
    warnings <- list()
    withCallingHandlers(tg_parse(input[[1]], encoding = input[[2]]), warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- w
      invokeRestart("muffleWarning")
    })
    expect_length(warnings, 1L)
    expect_s3_class(warnings[[1]], "pelmora_warning")
    expect_null(conditionCall(warnings[[1]]))
  }
})

test_that("a UTF-16 file without a mark is read in its header's byte order, whatever encoding is asked", {
  text <- utf8_grid_text("\u0259")
  cases <- list(
    list("BE", "latin1", TRUE), list("BE", "UTF-16BE", FALSE), list("BE", "UTF-16", FALSE),
    list("LE", "UTF-16BE", TRUE), list("LE", "UTF-8", TRUE), list("LE", "utf16le", FALSE)
  )
  for (case in cases) {
    label <- sprintf("UTF-16%s without a mark, encoding = \"%s\"", case[[1]], case[[2]])
    got <- with_warnings(tg_parse(utf16(text, case[[1]], bom = FALSE), encoding = case[[2]]))
    expect_identical(got$value$label, "\u0259", label = label)
    expect_length(got$warnings, 1L)
    msg <- conditionMessage(got$warnings[[1]])
    expect_match(msg, sprintf("^<text>: read as UTF-16%s without a byte-order mark", case[[1]]), label = label)
    expect_identical(grepl(sprintf("not as \"%s\" as asked", case[[2]]), msg, fixed = TRUE), case[[3]], label = label)
  }
  # a file cut in the middle of a code unit is no UTF-16 text
  bytes <- utf16(text, "LE", bom = FALSE)
  expect_error(tg_parse(bytes[-length(bytes)]), "could not read the file as UTF-16LE text",
               class = "pelmora_error_format")
})

test_that("the kind of a file is told by its first bytes", {
  cases <- list(
    list(charToRaw("ooBinaryFile\bTextGrid"), "binary"),
    list(as.raw(c(0xFE, 0xFF, 0, 0x46)), "UTF-16BE"),
    list(as.raw(c(0xFF, 0xFE, 0x46, 0)), "UTF-16LE"),
    list(utf16('File type = "ooTextFile"\n', "BE", bom = FALSE), "UTF-16BE"),
    list(utf16('"Praat chronological TextGrid text file"', "LE", bom = FALSE), "UTF-16LE"),
    list(utf16("ab", "LE", bom = FALSE), "UTF-16LE"),
    list(charToRaw("File type"), "text"),
    list(as.raw(c(0xEF, 0xBB, 0xBF, 0x46)), "text"),
    list(charToRaw("x"), "text"),
    list(as.raw(c(0x63, 0x61, 0x66, 0xE9, 0x0D, 0x0A, 0x09, 0x0C)), "text"),
    # not a RIFF WAVE file, nor UTF-16: "RIFF" as a word of text
    list(charToRaw("RIFFs and riffs"), "text"),
    # a header, so control bytes and zero bytes are left to the text reader
    list(c(charToRaw('File type = "ooTextFile"\n'), as.raw(c(0, 1, 2))), "text"),
    list(c(as.raw(0), charToRaw('File type = "ooTextFile"\n')), "text"),
    # ASCII on both sides of a code unit is no UTF-16
    list(c(charToRaw("Fi"), as.raw(c(0, 0x6C)), charToRaw('e type = "ooTextFile"\n')), "text")
  )
  for (case in cases) {
    expect_identical(file_kind_(case[[1]], "f"), case[[2]],
                     label = paste(sprintf("%02X", as.integer(case[[1]])), collapse = " "))
  }
})

# Files that are not TextGrids, in `dir`, and what each seems to be: the
# sounds Praat wrote, and files made here.
not_textgrids <- function(dir) {
  sounds <- c(wav = "a WAV audio file", aiff = "an AIFF audio file", aifc = "an AIFF-C audio file",
              flac = "a FLAC audio file", au = "a NeXT/Sun audio file", nist = "a NIST audio file")
  grid <- file_bytes(fixture("small-long.TextGrid"))
  gz <- file.path(dir, "grid.TextGrid.gz")
  con <- gzfile(gz, "wb")
  writeBin(grid, con)
  close(con)
  zeros <- function(n) raw(n)
  made <- list(
    list(raw(), "an empty file"),
    list(c(charToRaw("ID3"), as.raw(c(3, 0, 0, 0, 0, 0x21)), zeros(20)), "an MP3 audio file"),
    list(c(as.raw(c(0xFF, 0xFB, 0x90, 0x64)), zeros(20)), "an MP3 audio file"),
    list(c(charToRaw("OggS"), as.raw(c(0, 2)), zeros(20)), "an Ogg audio or video file"),
    list(c(as.raw(c(0, 0, 0, 0x20)), charToRaw("ftypM4A "), zeros(8)), "an MP4 audio or video file"),
    list(c(charToRaw("%PDF-1.4\n%"), as.raw(c(0xE2, 0xE3, 0xCF, 0xD3)), charToRaw("\n1 0 obj\n")), "a PDF file"),
    list(c(charToRaw("PK"), as.raw(c(3, 4, 20, 0, 0, 0, 8, 0)), zeros(10)), "a zip file"),
    list(file_bytes(gz), "a gzip file"),
    list(memCompress(grid, "bzip2"), "a bzip2 file"),
    list(memCompress(grid, "xz"), "an xz file"),
    list(c(as.raw(c(0x89)), charToRaw("PNG\r\n"), as.raw(c(0x1A, 0x0A)), zeros(8)), "a PNG image"),
    list(as.raw(c(0xFF, 0xFE, 0, 0, 0x46, 0, 0, 0)), "UTF-32 text, which Praat does not read"),
    list(as.raw(c(0, 0, 0xFE, 0xFF, 0, 0, 0, 0x46)), "UTF-32 text, which Praat does not read"),
    list(as.raw(0:63), "a binary file (byte 1 is the control byte 0x00)"),
    list(c(charToRaw("hello"), as.raw(c(1, 2)), charToRaw("world")), "a binary file (byte 6 is the control byte 0x01)"),
    list(as.raw(c(0xC3, 0xA9, 0x7F, 0x80)), "a binary file (byte 3 is the control byte 0x7F)")
  )
  made_paths <- file.path(dir, sprintf("case%02d.TextGrid", seq_along(made)))
  for (k in seq_along(made)) writeBin(made[[k]][[1]], made_paths[k])
  data.frame(path = c(encoding_fixture(paste0("sound.", names(sounds))), made_paths),
             found = c(unname(sounds), vapply(made, `[[`, "", 2L)), stringsAsFactors = FALSE)
}

test_that("a file that is not a TextGrid says what it seems to be", {
  cases <- not_textgrids(withr::local_tempdir())
  paths <- cases$path
  found <- cases$found
  for (k in seq_along(paths)) {
    err <- expect_error(tg_read(paths[k]), class = "pelmora_error_format")
    expect_identical(conditionMessage(err), sprintf("%s: expected a TextGrid, found %s", paths[k], found[k]))
    expect_identical(err$file, paths[k])
    # no bytes of the file in the message: printable ASCII only
    expect_match(conditionMessage(err), "^[ -~]*$")
    bytes <- file_bytes(paths[k])
    expect_error(tg_parse(bytes), sprintf("<text>: expected a TextGrid, found %s", found[k]), fixed = TRUE,
                 class = "pelmora_error_format")
  }
  # among other files, such a file is one problem among the results
  dir <- withr::local_tempdir()
  file.copy(c(encoding_fixture("sound.wav"), fixture("small-long.TextGrid")), dir)
  file.rename(file.path(dir, "sound.wav"), file.path(dir, "sound.TextGrid"))
  expect_warning(grid <- tg_read(dir, on_error = "warn"), class = "pelmora_warning")
  expect_identical(unique(basename(grid$file)), "small-long.TextGrid")
  expect_match(tg_problems(grid)$message, "expected a TextGrid, found a WAV audio file$")
  expect_snapshot(error = TRUE, {
    tg_parse(file_bytes(test_path("fixtures", "encoding", "sound.wav")))
    tg_parse(raw())
    tg_parse(as.raw(0:15))
  })
})

test_that("Praat reads none of the files that are not TextGrids as a TextGrid", {
  praat_bin()
  cases <- not_textgrids(withr::local_tempdir())
  dumps <- praat_dump_files(cases$path, basename(cases$path))
  for (k in seq_len(nrow(cases))) {
    expect_false(dumps[[k]]$read, label = sprintf("Praat reads %s (%s)", basename(cases$path[k]), cases$found[k]))
  }
})

test_that("a text without a TextGrid header is left to the grammar", {
  texts <- list(charToRaw("just some text\n"), charToRaw("RIFFs and riffs\n"), charToRaw("ID3 tags\n"),
                charToRaw("BZh9 and more\n"), as.raw(c(0x63, 0x61, 0x66, 0xE9)))
  for (bytes in texts) {
    expect_error(tg_parse(bytes), "expected a first line with the file type", class = "pelmora_error_format")
  }
})

test_that("bytes that only old UTF-8 allowed make the file 8-bit, not an R error", {
  expect_identical(read_bytes(grid_bytes(c(0xF8, 0xBF, 0xBF, 0xBF, 0xBF))), "\u00f8\u00bf\u00bf\u00bf\u00bf")
  expect_identical(read_bytes(grid_bytes(c(0xF4, 0xBF, 0xBF, 0xBF))), "\u00f4\u00bf\u00bf\u00bf")
})

test_that("UTF-16 files read form feed, NEL and U+2028/9 as line feeds, as Praat does", {
  text <- utf8_grid_text("a\u2028b\u0085c\fd\u2029e")
  expect_identical(read_bytes(utf16(text, "BE")), "a\nb\nc\nd\ne")
  # without a mark too
  expect_warning(label <- read_bytes(utf16(text, "LE", bom = FALSE)), class = "pelmora_warning")
  expect_identical(label, "a\nb\nc\nd\ne")
  # UTF-8 files keep them
  expect_identical(read_bytes(charToRaw(text)), "a\u2028b\u0085c\fd\u2029e")
})
