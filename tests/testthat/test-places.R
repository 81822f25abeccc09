# Where a fault is and how it is worded: the same fault in the four formats
# reads the same from the tier on; a text file names the line, a binary one
# the byte.

# One grid in each format, as tg_write() writes it: the bytes of each file.
place_grid_bytes <- function() {
  x <- data.frame(tier_name = c("words", "words", "words", "tones"),
                  tier_class = c("IntervalTier", "IntervalTier", "IntervalTier", "TextTier"),
                  xmin = c(0, 0.25, 0.8, 0.9), xmax = c(0.25, 0.6, 1, 0.9), label = c("a", "b", "c", "H"))
  formats <- c("long", "short", "chronological", "binary")
  bytes <- lapply(formats, function(format) {
    path <- tempfile(fileext = ".TextGrid")
    on.exit(unlink(path))
    tg_write(x, path, format = format)
    readBin(path, "raw", file.size(path))
  })
  names(bytes) <- formats
  bytes
}

# `bytes` with every occurrence of `from` replaced by `to` (raw vectors).
replace_bytes <- function(bytes, from, to) {
  at <- grepRaw(from, bytes, fixed = TRUE, all = TRUE)
  expect_length(at, 1L)
  c(bytes[seq_len(at - 1L)], to, bytes[-seq_len(at + length(from) - 1L)])
}

be_double <- function(x) writeBin(x, raw(), size = 8L, endian = "big")

# Each fault made in each format: a function of the format and its bytes.
place_faults <- list(
  reversed = function(format, bytes) {
    if (format == "binary") replace_bytes(bytes, be_double(0.6), be_double(0.125))
    else replace_bytes(bytes, charToRaw("0.6"), charToRaw("0.125"))
  },
  undefined = function(format, bytes) {
    if (format == "binary") replace_bytes(bytes, be_double(0.9), be_double(NaN))
    else replace_bytes(bytes, charToRaw("0.9"), charToRaw("--undefined--"))
  },
  tier_class = function(format, bytes) replace_bytes(bytes, charToRaw("TextTier"), charToRaw("TextTirr")),
  cut = function(format, bytes) {
    at <- if (format == "binary") grepRaw(be_double(0.9), bytes, fixed = TRUE)
          else grepRaw(if (format == "long") "number = 0.9" else "0.9", bytes, fixed = TRUE)
    if (format == "chronological") at <- grepRaw("2 0.9", bytes, fixed = TRUE) + 2L
    if (format == "long") at <- at + nchar("number = ")
    bytes[seq_len(at - 1L)]
  }
)

test_that("a fault reads the same in every format from the tier on, with the line or the byte before it", {
  grids <- place_grid_bytes()
  expected <- c(
    reversed = 'tier 1 "words": interval 2: expected an xmax not less than the xmin 0.25, found "0.125"',
    undefined = 'tier 2 "tones": point 1: expected a number (the point\'s time), found ',
    tier_class = 'tier 2: expected the class "IntervalTier" or "TextTier", found the string "TextTirr"',
    cut = 'tier 2 "tones": point 1: expected a number (the point\'s time), found the end of the file'
  )
  for (fault in names(place_faults)) {
    for (format in names(grids)) {
      bytes <- place_faults[[fault]](format, grids[[format]])
      err <- tryCatch(tg_parse(bytes), pelmora_error_format = identity)
      label <- paste(fault, format)
      expect_s3_class(err, "pelmora_error_format")
      place <- if (format == "binary") "byte" else "line"
      message <- conditionMessage(err)
      expect_match(message, sprintf("^<text>: %s [0-9]+: ", place), label = label)
      rest <- sub("^<text>: (line|byte) [0-9]+: ", "", message)
      expect_identical(substr(rest, 1L, nchar(expected[[fault]])), expected[[fault]], label = label)
      expect_identical(err$tier, if (fault == "reversed") 1L else 2L, label = label)
      expect_identical(err$item, if (fault == "tier_class") NA_integer_ else if (fault == "reversed") 2L else 1L,
                       label = label)
    }
  }
})

test_that("what was found where a number was undefined says so in every format", {
  grids <- place_grid_bytes()
  found <- vapply(names(grids), function(format) {
    tryCatch(tg_parse(place_faults$undefined(format, grids[[format]])), pelmora_error_format = identity)$found
  }, "")
  expect_identical(unname(found), c(rep('"--undefined--" (a number that Praat reads as undefined)', 3),
                                    "NaN (a number that Praat reads as undefined)"))
})

test_that("places are worded from their parts, each part only where it is known", {
  expect_identical(
    place_text_(c(3L, NA, NA, 12L), c(NA, 40, NA, NA), c(1L, 2L, NA, 1L), c("w", NA, NA, "a \"q\"\nb"),
                c("interval", NA, NA, "point"), c(2, NA, NA, 7)),
    c('line 3: tier 1 "w": interval 2: ', "byte 40: tier 2: ", "", 'line 12: tier 1 "a \\"q\\"\\nb": point 7: ')
  )
})
