# Decoding a file's bytes to UTF-8 text.

grid_bytes <- function(label_bytes) {
  c(charToRaw('File type = "ooTextFile"\nObject class = "TextGrid"\n0 1 <exists> 1 "TextTier" "p" 0 1 1 0.5 "'),
    as.raw(label_bytes), charToRaw('"\n'))
}
read_bytes <- function(bytes, ...) {
  path <- withr::local_tempfile(fileext = ".TextGrid", .local_envir = parent.frame())
  writeBin(bytes, path)
  tg_read(path, ...)$label
}

test_that("the encoding is detected as Praat detects it", {
  utf16 <- function(x, endian) iconv(x, "UTF-8", paste0("UTF-16", endian), toRaw = TRUE)[[1]]
  text <- rawToChar(grid_bytes(charToRaw("\u0259 caf\u00e9")))
  Encoding(text) <- "UTF-8"
  cases <- list(
    list("UTF-8", charToRaw(text)),
    list("UTF-8 with BOM", c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw(text))),
    list("UTF-16BE", c(as.raw(c(0xFE, 0xFF)), utf16(text, "BE"))),
    list("UTF-16LE", c(as.raw(c(0xFF, 0xFE)), utf16(text, "LE")))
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
  # UTF-8 bytes read as Latin-1 on request
  expect_identical(read_bytes(grid_bytes(c(0xC3, 0xA9)), encoding = "latin1"), "\u00c3\u00a9")
  expect_error(read_bytes(latin1, encoding = "UTF-8"), "as UTF-8 text", class = "pelmora_error_format")
})

test_that("zero bytes in 8-bit text are dropped with a warning, as Praat does", {
  expect_warning(label <- read_bytes(grid_bytes(c(0x61, 0x00, 0x62))), "ignored 1 zero bytes")
  expect_identical(label, "ab")
})

test_that("binary and text files are told apart by their first bytes", {
  expect_identical(file_kind_(charToRaw("ooBinaryFile\bTextGrid")), "binary")
  expect_identical(file_kind_(as.raw(c(0xFE, 0xFF, 0, 0x46))), "UTF-16BE")
  expect_identical(file_kind_(as.raw(c(0xFF, 0xFE, 0x46, 0))), "UTF-16LE")
  expect_identical(file_kind_(charToRaw("File type")), "text")
  expect_identical(file_kind_(raw()), "text")
})


test_that("bytes that only old UTF-8 allowed make the file 8-bit, not an R error", {
  expect_identical(read_bytes(grid_bytes(c(0xF8, 0xBF, 0xBF, 0xBF, 0xBF))), "\u00f8\u00bf\u00bf\u00bf\u00bf")
  expect_identical(read_bytes(grid_bytes(c(0xF4, 0xBF, 0xBF, 0xBF))), "\u00f4\u00bf\u00bf\u00bf")
})

test_that("UTF-16 files read form feed, NEL and U+2028/9 as line feeds, as Praat does", {
  text <- rawToChar(grid_bytes(charToRaw("a\u2028b\u0085c\fd\u2029e")))
  Encoding(text) <- "UTF-8"
  utf16 <- c(as.raw(c(0xFE, 0xFF)), iconv(text, "UTF-8", "UTF-16BE", toRaw = TRUE)[[1]])
  expect_identical(read_bytes(utf16), "a\nb\nc\nd\ne")
  # UTF-8 files keep them
  expect_identical(read_bytes(charToRaw(text)), "a\u2028b\u0085c\fd\u2029e")
})
