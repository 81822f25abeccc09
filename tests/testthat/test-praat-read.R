analysis_names <- c("Pitch", "Formant", "Intensity", "Harmonicity", "PitchTier", "IntensityTier",
                    "DurationTier", "AmplitudeTier", "PointProcess")

analysis_files <- function(format, class, sounds = c("one", "two")) {
  file.path(praat_analyses(), format, paste0(sounds, ".", class))
}

test_that("every class reads to the columns of its table, in every format Praat saves, to one table", {
  columns <- list(
    Pitch = c("file", "frame", "time", "f0", "strength", "intensity"),
    Formant = c("file", "frame", "time", "intensity", paste0("F", 1:5), paste0("B", 1:5)),
    Intensity = c("file", "frame", "time", "intensity"),
    Harmonicity = c("file", "frame", "time", "hnr"),
    PitchTier = c("file", "index", "time", "f0"),
    IntensityTier = c("file", "index", "time", "intensity"),
    DurationTier = c("file", "index", "time", "value"),
    AmplitudeTier = c("file", "index", "time", "value"),
    PointProcess = c("file", "index", "time")
  )
  for (class in analysis_names) {
    text <- praat_read(analysis_files("text", class))
    expect_identical(names(text), columns[[class]], label = class)
    expect_type(text$file, "character")
    expect_type(text[[2L]], "integer")
    for (column in names(text)[-(1:2)]) expect_type(text[[column]], "double")
    expect_gt(nrow(text), 0L)
    expect_identical(without_file(praat_read(analysis_files("short", class))), without_file(text), label = class)
    expect_identical(without_file(praat_read(analysis_files("binary", class))), without_file(text), label = class)
  }
})

test_that("frames and points have Praat's times and values", {
  read_as <- function(class) {
    x <- praat_read(analysis_files("binary", class))
    x$file <- sub("\\..*", "", basename(x$file))
    x
  }
  for (class in c("Pitch", "Intensity", "Harmonicity", "PitchTier", "IntensityTier", "DurationTier",
                  "AmplitudeTier", "PointProcess", "Formant")) {
    x <- read_as(class)
    praat <- praat_answers(class)
    expect_identical(x$file, praat$file, label = class)
    expect_identical(x[[2L]], praat$number, label = class)
    expect_identical(x$time, praat$time, label = class)
    value <- switch(class, Pitch = "f0", Intensity = "intensity", Harmonicity = "hnr", PitchTier = "f0",
                    IntensityTier = "intensity", DurationTier = "value", AmplitudeTier = "value")
    if (is.null(value)) next
    want <- praat$value
    # Praat's value for frames without a periodic signal
    if (class == "Harmonicity") want[want == -200] <- NA
    expect_identical(x[[value]], want, label = class)
  }
  expect_true(anyNA(read_as("Pitch")$f0))
  expect_true(anyNA(read_as("Harmonicity")$hnr))
})

test_that("a Pitch's first candidates and a Formant's formants are Praat's", {
  pitch <- praat_read(analysis_files("text", "Pitch", "one"))
  candidates <- praat_table(file.path(praat_analyses(), "one-candidates.tsv"))
  first <- candidates[!duplicated(candidates$frame), ]
  expect_identical(pitch$frame, as.integer(first$frame))
  expect_identical(pitch$strength, first$strength)
  voiced <- !is.na(pitch$f0)
  expect_identical(pitch$f0[voiced], first$frequency[voiced])

  formant <- praat_read(analysis_files("short", "Formant", "one"))
  table <- praat_table(file.path(praat_analyses(), "one-formant.tsv"))
  expect_equal(formant$time, table[["time(s)"]], tolerance = 1e-15)
  # (Praat's table has 17 decimals: small numbers have fewer digits)
  expect_lt(max(abs(formant$intensity - table$intensity)), 1e-16)
  for (k in 1:5) {
    expect_equal(formant[[paste0("F", k)]], table[[sprintf("F%d(Hz)", k)]], tolerance = 1e-15)
    expect_equal(formant[[paste0("B", k)]], table[[sprintf("B%d(Hz)", k)]], tolerance = 1e-15)
  }
  # frames with fewer formants than the most the file allows
  expect_true(anyNA(formant$F5))
})

test_that("directories are searched for the class's files; files of several classes are an error naming them", {
  dir <- withr::local_tempdir()
  file.copy(analysis_files("text", "Pitch"), dir)
  file.copy(analysis_files("binary", "Pitch", "two"), file.path(dir, "TWO.PITCH"))
  x <- praat_read(dir)
  expect_setequal(unique(basename(x$file)), c("one.Pitch", "two.Pitch", "TWO.PITCH"))
  expect_error(praat_read(file.path(praat_analyses(), "text")), "Formant .*Pitch", class = "pelmora_error_argument")
  expect_error(praat_read(c(analysis_files("text", "Pitch", "one"), analysis_files("binary", "Formant", "two"))),
               "2 classes, Pitch .*one\\.Pitch.*Formant .*two\\.Formant", class = "pelmora_error_argument")
  expect_warning(praat_read(withr::local_tempdir()), "holds no files", class = "pelmora_warning")
  # a long path is shown by its end, which names the file
  deep <- file.path(withr::local_tempdir(), strrep("a-long-folder-name/", 5L))
  dir.create(deep, recursive = TRUE)
  file.copy(c(analysis_files("text", "Pitch", "one"), analysis_files("text", "Formant", "two")), deep)
  err <- expect_error(praat_read(deep), class = "pelmora_error_argument")
  expect_match(conditionMessage(err), "Pitch (\"...", fixed = TRUE)
  expect_match(conditionMessage(err), "/one.Pitch\")", fixed = TRUE)
  expect_match(conditionMessage(err), "/two.Formant\")", fixed = TRUE)
})

test_that("text files in UTF-16 and with CRLF line ends read as the UTF-8 ones", {
  dir <- withr::local_tempdir()
  for (class in c("Pitch", "Formant", "PointProcess")) {
    from <- analysis_files("text", class, "one")
    text <- rawToChar(readBin(from, "raw", file.size(from)))
    # as Praat writes UTF-16: big-endian with a byte-order mark
    utf16 <- file.path(dir, paste0("utf16.", class))
    writeBin(c(as.raw(c(0xFE, 0xFF)), iconv(text, "UTF-8", "UTF-16BE", toRaw = TRUE)[[1L]]), utf16)
    crlf <- file.path(dir, paste0("crlf.", class))
    writeBin(charToRaw(gsub("\n", "\r\n", text, fixed = TRUE)), crlf)
    want <- without_file(praat_read(from))
    expect_identical(without_file(praat_read(utf16)), want, label = class)
    expect_identical(without_file(praat_read(crlf)), want, label = class)
  }
})

test_that("a frequency of 0 or not below the ceiling is unvoiced, as Praat's value in frame", {
  from <- analysis_files("text", "Pitch", "one")
  text <- readLines(from)
  first <- grep("frequency = ", text)[1L]
  dir <- withr::local_tempdir()
  cases <- c(zero = "0", ceiling = "500", above = "500.5", below = "499.99999999999994", low = "1e-300")
  paths <- file.path(dir, paste0(names(cases), ".Pitch"))
  for (k in seq_along(cases)) {
    text[first] <- sprintf("                frequency = %s ", cases[[k]])
    writeLines(text, paths[k])
  }
  script <- file.path(dir, "frame1.praat")
  writeLines(c(
    "form Files", "    sentence list", "endform",
    "strings = Read Strings from raw text file: list$",
    "n = Get number of strings",
    "for i to n", "    selectObject: strings", "    f$ = Get string: i", "    Read from file: f$",
    "    v = Get value in frame: 1, \"Hertz\"", "    writeInfoLine: v", "endfor"
  ), script)
  list <- file.path(dir, "list.txt")
  answers <- vapply(paths, function(p) {
    writeLines(p, list)
    out <- system2(praat_bin(), c("--no-pref-files", "--run", shQuote(script), shQuote(list)), stdout = TRUE)
    out[length(out)]
  }, "")
  want <- praat_values(answers)
  want[is.nan(want)] <- NA
  expect_identical(praat_read(paths)$f0[praat_read(paths)$frame == 1L], unname(want))
  expect_identical(is.na(want), c(TRUE, TRUE, TRUE, FALSE, FALSE))
})

test_that("a broken file is a format error naming the file, the place and the field", {
  dir <- withr::local_tempdir()
  pitch <- paste(readLines(analysis_files("text", "Pitch", "one")), collapse = "\n")
  formant <- paste(readLines(analysis_files("short", "Formant", "one")), collapse = "\n")
  binary <- readBin(analysis_files("binary", "Pitch", "one"), "raw", 1e6)
  edit <- function(text, from, to) sub(from, to, text, fixed = TRUE)
  cases <- list(
    list("cut.Pitch", substr(pitch, 1L, 20000L),
         "line \\d+: frame \\d+: expected a number \\([a-z]+( of candidate \\d+)?\\), found the end of the file"),
    list("cut.Formant", substr(formant, 1L, 3000L),
         "line \\d+: frame \\d+: expected a number \\(.*\\), found the end of the file"),
    list("class.Pitch", edit(pitch, "\"Pitch 1\"", "\"Pitch 7\""),
         "line 2: expected the object class of a Praat analysis \\(\"Pitch 1\", .*found the string \"Pitch 7\""),
    list("count.Pitch", edit(pitch, "nCandidates = 10", "nCandidates = 2.5"),
         "line 14: frame 1: expected a whole number \\(nCandidates\\), found \"2.5\""),
    list("string.Pitch", edit(pitch, "intensity = ", "intensity = \"loud\" ! "),
         "line 13: frame 1: expected a number \\(intensity\\), found the string \"loud\""),
    list("nx.Pitch", edit(pitch, "nx = ", "nx = -"),
         "line 6: expected a number of 0 or more, .*\\(nx\\), found \"-"),
    list("header.Pitch", edit(pitch, "dx = ", "dx = \"x\" "),
         "line 7: expected a number \\(dx\\), found the string \"x\""),
    list("textgrid.Pitch", "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\n0 1 <absent>\n",
         "line 2: expected the object class of a Praat analysis .*found the string \"TextGrid\""),
    list("cut-binary.Pitch", binary[seq_len(length(binary) - 100L)],
         "byte \\d+: frame \\d+: expected a number \\(.*\\), found the end of the file"),
    list("header-binary.Pitch", binary[1:30], "byte 28: expected a number \\(xmax\\), found the end of the file"),
    list("empty.Pitch", raw(), "expected a Praat analysis, found an empty file"),
    list("sound.Pitch", charToRaw("RIFF\001\002\003\004WAVEfmt "), "expected a Praat analysis, found a WAV audio file")
  )
  for (case in cases) {
    path <- file.path(dir, case[[1L]])
    if (is.raw(case[[2L]])) writeBin(case[[2L]], path) else writeLines(case[[2L]], path)
    expect_error(praat_read(path), paste0("^", path, ": ", case[[3L]]), class = "pelmora_error_format",
                 label = case[[1L]])
  }
})

test_that("with on_error = \"warn\" broken files are left out and listed", {
  dir <- withr::local_tempdir()
  good <- analysis_files("text", "Intensity")
  text <- readLines(good[1L])
  bad <- file.path(dir, "bad.Intensity")
  writeLines(text[1:30], bad)
  expect_warning(x <- praat_read(c(good[1L], bad, good[2L]), on_error = "warn"), "1 file could not be read",
                 class = "pelmora_warning")
  expect_identical(unique(x$file), good)
  problems <- tg_problems(x)
  expect_identical(problems$file, bad)
  expect_identical(problems$line, 31L)
  expect_identical(problems$expected, "a number (z)")
  expect_identical(problems$found, "the end of the file")
  expect_error(praat_read(c(good[1L], bad)), "bad.Intensity: line 31: frame \\d+: expected a number \\(z\\)", class = "pelmora_error_format")
})

test_that("the example analyses read", {
  pitch <- praat_read(system.file("extdata", "example.Pitch", package = "pelmora"))
  expect_gt(nrow(pitch), 10L)
  expect_true(any(!is.na(pitch$f0)))
  formant <- praat_read(system.file("extdata", "example.Formant", package = "pelmora"))
  expect_true(all(c("F1", "F2", "B1") %in% names(formant)))
})

test_that("files read in many chunks give the table of one reading", {
  for (class in c("Pitch", "Formant", "Intensity", "PointProcess")) {
    for (format in c("text", "binary")) {
      files <- analysis_files(format, class)
      whole <- praat_read(files)
      withr::local_options(pelmora.chunk_units = 1)
      expect_identical(praat_read(files), whole, label = paste(class, format))
      withr::local_options(pelmora.chunk_units = 2^21)
    }
  }
  # files whose frames have different numbers of formants
  dir <- withr::local_tempdir()
  text <- readLines(analysis_files("text", "Formant", "one"))
  writeLines(sub("maxnFormants = 5", "maxnFormants = 7", text), file.path(dir, "seven.Formant"))
  files <- c(analysis_files("text", "Formant", "one"), file.path(dir, "seven.Formant"))
  whole <- praat_read(files)
  expect_identical(names(whole)[-(1:4)], c(paste0("F", 1:7), paste0("B", 1:7)))
  withr::local_options(pelmora.chunk_units = 1)
  expect_identical(praat_read(files), whole)
  expect_identical(praat_read(rev(files))[names(whole)[-1]], rbind(whole[whole$file == files[2], -1],
                                                                    whole[whole$file == files[1], -1],
                                                                    make.row.names = FALSE))
})

test_that("numbers with characters after them read as Praat reads them, with a warning naming the place", {
  dir <- withr::local_tempdir()
  text <- readLines(analysis_files("text", "PitchTier", "one"))
  at <- grep("value = ", text)[2:3]
  text[at] <- sub("value = ([0-9.]+) ", "value = \\1Hz ", text[at])
  path <- file.path(dir, "hz.PitchTier")
  writeLines(text, path)
  expect_warning(x <- praat_read(path), sprintf("line %d: .*Hz.*as Praat does \\(and 1 more", at[1L]),
                 class = "pelmora_warning_number")
  expect_identical(without_file(x), without_file(praat_read(analysis_files("text", "PitchTier", "one"))))
})
