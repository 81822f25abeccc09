# The encoding a grid's text is written in under each text writing
# setting; the bytes of each format are compared with Praat's in
# test-write.R.

file_raw <- function(path) readBin(path, "raw", file.size(path))

test_that("the Latin-1 setting writes UTF-16 where Latin-1 would not read back as written", {
  dir <- withr::local_tempdir()
  cases <- data.frame(
    label = c("caf\u00e9", "\u20ac", "a\u0080b", "x\u009f", "\u00c3\u00a9", "\u00c3\u00a9 and \u00e9", "plain",
              "\u00c2\u00a0"),
    # "é" as Latin-1, then: beyond Latin-1; U+0080 and U+009F (bytes 80
    # and 9F read as Windows-1252); "Ã©", whose Latin-1 bytes are the UTF-8
    # of "é"; the same beside a lone "é" (then not valid UTF-8); ASCII;
    # "Â" and a no-break space, the UTF-8 of a no-break space
    written = c("latin1", "UTF-16", "UTF-16", "UTF-16", "UTF-16", "latin1", "ASCII", "UTF-16"),
    stringsAsFactors = FALSE
  )
  x <- data.frame(file = sprintf("g%d", seq_len(nrow(cases))), tier_name = "t", xmin = 0, xmax = 1,
                  label = cases$label, stringsAsFactors = FALSE)
  out <- file.path(dir, sprintf("g%d.TextGrid", seq_len(nrow(cases))))
  tg_write(x, out, encoding = "try ISO Latin-1, then UTF-16")
  bytes <- lapply(out, file_raw)
  utf16 <- vapply(bytes, function(b) identical(b[1:2], as.raw(c(0xFE, 0xFF))), TRUE)
  ascii <- vapply(bytes, function(b) all(b < as.raw(0x80)), TRUE)
  expect_identical(ifelse(utf16, "UTF-16", ifelse(ascii, "ASCII", "latin1")), cases$written)
  expect_identical(tg_read(out)$label, cases$label)
  # the model's decision, grid by grid, under each setting
  grid <- list(grids = list(file = x$file, format = rep("long", nrow(x)), setting = rep("", nrow(x))),
               tiers = list(grid = seq_len(nrow(x)), tier_name = rep("t", nrow(x))),
               items = list(grid = seq_len(nrow(x)), label = cases$label))
  decided <- function(setting) {
    grid$grids$setting[] <- setting
    pelmora:::grid_encodings_(grid)
  }
  # (an ASCII text is the same bytes in Latin-1)
  expect_identical(decided("try ISO Latin-1, then UTF-16"), sub("ASCII", "latin1", cases$written))
  expect_identical(decided("try ASCII, then UTF-16"), ifelse(cases$written == "ASCII", "ASCII", "UTF-16"))
  expect_identical(decided("UTF-8"), rep("UTF-8", nrow(x)))
  expect_identical(decided("UTF-16"), rep("UTF-16", nrow(x)))
  grid$grids$format[2] <- "binary"
  expect_identical(decided("UTF-16")[2], "binary")
})
