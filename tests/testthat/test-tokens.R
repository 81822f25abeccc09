# The R face of the native library (R/tokens.R): praat_numbers() and its entry
# _pelmora_cpp_parse_praat_numbers; tg_tokens(), its argument check and the
# token scanner behind it.

number_cases <- function() {
  nines <- strrep("9", 400)
  rows <- list(
    list("1e5x", 3, 1e5), list("12abc", 2, 12), list("1 ", 1, 1),
    list("1e", 1, 1), list("1e+", 1, 1), list("1e-", 1, 1), list("1e+-5", 1, 1),
    list("1.", 2, 1), list("1.e3", 4, 1000), list("1.5", 3, 1.5),
    list("1.5.3", 3, 1.5), list("1e5.5", 3, 1e5), list("+5", 2, 5),
    list("-5", 2, -5), list("-0", 2, -0), list("00012", 5, 12),
    list("1,5", 1, 1), list("1d5", 1, 1), list("5e-05", 5, 5e-05),
    list(".5", 0, NA), list("-.5", 0, NA), list("+", 0, NA), list("-", 0, NA),
    list("+-5", 0, NA), list("", 0, NA), list(" 5", 0, NA), list("  1", 0, NA),
    list("NaN", 0, NA), list("Inf", 0, NA), list("inf", 0, NA), list("-inf", 0, NA),
    list("\u00a05", 0, NA),
    list("0x10", 4, 16), list("0x1p3", 5, 8), list("0X1.8P1", 7, 3),
    list("0x1P-2", 6, 0.25), list("-0x1p3", 6, -8), list("0x.8p1", 6, 1),
    list("0x1p", 3, 1), list("0x1p+", 3, 1),
    list("0x", 1, 0), list("0xg", 1, 0), list("0xp3", 1, 0), list("0x00g", 4, 0),
    list("-0x", 2, -0),
    list("1e999", 5, Inf), list("1e400", 5, Inf), list("-1e999", 6, -Inf),
    list("1e400000000000", 14, Inf), list(nines, 400, Inf),
    list("1e-999", 6, 0),
    list("4.9e-324", 8, 4.9406564584124654e-324),
    list("2.5e-310", 8, 2.5e-310),
    list("9007199254740993", 16, 9007199254740992),
    list("12345678901234567890", 20, 12345678901234567168)
  )
  data.frame(
    input = vapply(rows, `[[`, "", 1),
    prefix_len = vapply(rows, `[[`, 0, 2),
    value = vapply(rows, function(r) as.double(r[[3]]), 0)
  )
}

test_that("leading numbers are read as strtod reads them after the digit test", {
  cases <- number_cases()
  res <- praat_numbers(cases$input)
  expect_identical(res$prefix_len, cases$prefix_len)
  expect_identical(res$value, cases$value)
  # identical() does not tell the zeros apart, their reciprocals do
  zero <- which(cases$value == 0)
  expect_identical(1 / res$value[zero], 1 / cases$value[zero])
  # the NA of both components is R's NA, never another NaN
  expect_false(any(is.nan(res$value)))
})

test_that("the result has two named double components as long as the input", {
  res <- praat_numbers(c("7", NA, "x", "-2.5e1"))
  expect_identical(res, list(prefix_len = c(1, NA, 0, 6), value = c(7, NA, NA, -25)))
  expect_identical(attributes(res), list(names = c("prefix_len", "value")))
  expect_null(attributes(res$prefix_len))
  expect_identical(Encoding(names(res)), c("unknown", "unknown")) # ASCII names

  expect_identical(praat_numbers(character()), list(prefix_len = double(), value = double()))
})

test_that("names and other attributes of the argument change nothing", {
  x <- structure(c(a = "1.5", b = "x"), class = "myclass", extra = 1)
  expect_identical(praat_numbers(x), praat_numbers(c("1.5", "x")))
})

test_that("praat_numbers() refuses anything but a character vector", {
  cases <- list(
    list(NULL, "NULL"), list(c(1.5, 2), "a numeric vector"), list(1L, "a numeric vector"),
    list(list("1"), "a list"), list(factor("1"), "a factor"), list(NA, "NA"),
    list(TRUE, "a logical vector"), list(as.raw(1), "a raw vector")
  )
  for (case in cases) {
    err <- expect_error(praat_numbers(case[[1]]), class = "pelmora_error_argument")
    expect_identical(conditionMessage(err), sprintf("`x` must be a character vector, not %s.", case[[2]]))
    expect_null(conditionCall(err))
  }
  expect_snapshot(error = TRUE, {
    praat_numbers(c(1.5, 2))
    praat_numbers(factor("1"))
  })
})

test_that("the number parser entry refuses arguments that are not character vectors, without a call", {
  for (arg in list(NULL, 1.5, list("1"), factor("1"))) {
    err <- expect_error(cpp_parse_praat_numbers(arg), class = "simpleError")
    expect_null(conditionCall(err))
  }
  expect_snapshot(error = TRUE, {
    cpp_parse_praat_numbers(NULL)
    cpp_parse_praat_numbers(c(1.5, 2))
    cpp_parse_praat_numbers(list("1"))
  })
})

test_that("tg_tokens() refuses anything but one string that is not NA", {
  cases <- list(
    list(NA_character_, "NA"), list(NA, "NA"), list(character(), "a character vector of length 0"),
    list(c("a", "b"), "a character vector of length 2"), list(NULL, "NULL"), list(1, "a numeric vector"),
    list(factor("a"), "a factor"), list(list("a"), "a list"), list(charToRaw("a"), "a raw vector")
  )
  for (case in cases) {
    err <- expect_error(tg_tokens(case[[1]]), class = "pelmora_error_argument")
    expect_identical(conditionMessage(err), sprintf("`text` must be one string, not %s.", case[[2]]))
    expect_null(conditionCall(err))
  }
  expect_snapshot(error = TRUE, {
    tg_tokens(NA_character_)
    tg_tokens(c("a", "b"))
  })
})

test_that("elements are read through their UTF-8 form", {
  latin1 <- c("12\xe9", "\xb15")
  Encoding(latin1) <- "latin1"
  expect_identical(praat_numbers(latin1), list(prefix_len = c(2, 0), value = c(12, NA)))

  utf8 <- enc2utf8("3.25\u00e9")
  expect_identical(praat_numbers(utf8)$value, 3.25)
})

test_that("an R error while translating an element reaches the user as R's own", {
  x <- c("1", "2\xff")
  Encoding(x) <- c("unknown", "bytes")
  expect_error(praat_numbers(x), "bytes")
  expect_equal(preserve_growth(praat_numbers(x)), 0)
})

test_that("calls leave cpp11's preserve list as long as they found it", {
  expect_equal(preserve_growth(praat_numbers(c("1", NA, "abc"))), 0)
  expect_equal(preserve_growth(praat_numbers(character())), 0)
  expect_equal(preserve_growth(cpp_parse_praat_numbers(NULL)), 0)
  expect_equal(preserve_growth(cpp_parse_praat_numbers(1)), 0)
})

# --- The token scanner, through tg_tokens() and the native entry ---------------

# The token scanner and the token table: tg_tokens() / _pelmora_cpp_tg_scan_tokens.

# A string holding exactly `bytes`, marked UTF-8 so that no translation
# touches it on the way to the scanner.
utf8_bytes <- function(bytes) {
  x <- rawToChar(as.raw(bytes))
  Encoding(x) <- "UTF-8"
  x
}
scan_bytes <- function(bytes) {
  table <- tg_tokens(utf8_bytes(bytes))
  list(tokens = lapply(table$tokens, charToRaw), is_string = table$is_string)
}
ascii <- function(...) lapply(c(...), charToRaw)

test_that("text is cut into tokens as the scanning rules say", {
  b <- function(x) charToRaw(x)
  cases <- list(
    # input bytes, expected tokens (as bytes), expected flags
    list(b(""), list(), logical()),
    list(b(" "), list(), logical()),
    list(b("a"), ascii("a"), FALSE),
    list(b("a "), ascii("a"), FALSE),
    list(b("a\n"), ascii("a"), FALSE),
    list(b("  a  b  "), ascii("a", "b"), c(FALSE, FALSE)),
    list(b("a\tb\nc\rd"), ascii("a", "b", "c", "d"), rep(FALSE, 4)),
    list(b('"a b"'), ascii('"a b"'), TRUE),
    list(b('"a""b"'), ascii('"a""b"'), TRUE),
    list(b('""'), ascii('""'), TRUE),
    list(b('""""'), ascii('""""'), TRUE),
    list(b('"abc'), list(), logical()),
    list(b('a "bc'), ascii("a"), FALSE),
    list(b('a"b'), list(), logical()),
    list(b('abc"def ghi"'), ascii('abc"def ghi"'), FALSE),
    list(b('"abc"def'), ascii('"abc"def'), FALSE),
    list(b('"a"x"b c"'), ascii('"a"x"b c"'), TRUE),
    list(b('"a\nb"'), ascii('"a\nb"'), TRUE),
    list(b("abc !x\ny"), ascii("abc", "y"), c(FALSE, FALSE)),
    list(b("!x\ny"), ascii("y"), FALSE),
    list(b('"a!b"'), ascii('"a!b"'), TRUE),
    list(b("abc!x\n y"), ascii("abc!x\n", "y"), c(FALSE, FALSE)),
    list(b("abc!x\ny z"), ascii("abc!x\ny", "z"), c(FALSE, FALSE)),
    list(b("abc!x"), list(), logical()),
    list(b("a!"), list(), logical()),
    list(b("!x\ry z"), list(), logical()),
    list(b('"abc"!x\n'), ascii('"abc"!x\n'), FALSE),
    list(b('"a"!x\n"b"'), ascii('"a"!x\n"b"'), TRUE),
    list(b('x = 1.5 ! comment\r\ny = "s"\r\n'),
         ascii("x", "=", "1.5", "y", "=", '"s"'), c(rep(FALSE, 5), TRUE)),
    # a multi-byte character stays whole at the end of a token
    list(as.raw(c(0x63, 0x61, 0x66, 0xC3, 0xA9, 0x20, 0x78)),
         list(as.raw(c(0x63, 0x61, 0x66, 0xC3, 0xA9)), b("x")), c(FALSE, FALSE)),
    # a byte-order mark is an ordinary character
    list(as.raw(c(0xEF, 0xBB, 0xBF, 0x78, 0x20, 0x79)),
         list(as.raw(c(0xEF, 0xBB, 0xBF, 0x78)), b("y")), c(FALSE, FALSE)),
    # continuation bytes at the very start belong to no character
    list(as.raw(c(0xA9, 0x61, 0x62, 0x63)), ascii("abc"), FALSE),
    # vertical tab and form feed do not separate
    list(b("a\vb c"), ascii("a\vb", "c"), c(FALSE, FALSE)),
    list(b("a\fb"), ascii("a\fb"), FALSE),
    # the look-ahead after a quote passes over continuation bytes
    list(c(b('"a"'), as.raw(0xA9), b('"b"')), list(c(b('"a"'), as.raw(0xA9), b('"b"'))), TRUE),
    # a quote followed by continuation bytes still closes the string
    list(c(b('"a"'), as.raw(0xA9), b(" z")), list(c(b('"a"'), as.raw(0xA9)), b("z")), c(TRUE, FALSE))
  )
  for (case in cases) {
    got <- scan_bytes(case[[1]])
    label <- paste(format(case[[1]]), collapse = " ")
    expect_identical(got$tokens, case[[2]], label = label)
    expect_identical(got$is_string, case[[3]], label = label)
  }
})

test_that("the token table has four typed, named columns with the numbers", {
  table <- tg_tokens('1 2.5 -3 abc 1e5x "7"')
  expect_s3_class(table, "data.frame")
  expect_named(table, c("tokens", "is_string", "num_prefix", "num_value"))
  expect_identical(table$tokens, c("1", "2.5", "-3", "abc", "1e5x", '"7"'))
  expect_identical(table$is_string, c(rep(FALSE, 5), TRUE))
  expect_identical(table$num_prefix, c(1, 3, 2, 0, 3, 0))
  expect_identical(table$num_value, c(1, 2.5, -3, NA, 1e5, NA))

  for (text in c("", "   \n\t", "! only a comment\n! and another")) {
    empty <- tg_tokens(text)
    expect_identical(unclass(empty), list(
      tokens = character(), is_string = logical(),
      num_prefix = double(), num_value = double()
    ), ignore_attr = "row.names")
    expect_identical(nrow(empty), 0L)
  }

  # the native table itself: a bare named list, nothing else attached
  raw_table <- cpp_tg_scan_tokens("a b c")
  expect_identical(attributes(raw_table), list(names = c("tokens", "is_string", "num_prefix", "num_value")))
  expect_identical(lengths(raw_table, use.names = FALSE), rep(3L, 4))
})

test_that("non-ASCII tokens come back marked UTF-8 with their bytes unchanged", {
  bytes <- c(charToRaw('"\u0259" caf\u00e9 \u4e2d'), as.raw(c(0x20, 0x78, 0xFF, 0x79)))
  table <- tg_tokens(utf8_bytes(bytes))
  expect_identical(table$tokens[1:3], c('"\u0259"', "caf\u00e9", "\u4e2d"))
  expect_identical(Encoding(table$tokens), rep("UTF-8", 4))
  expect_identical(charToRaw(table$tokens[4]), as.raw(c(0x78, 0xFF, 0x79)))
})

test_that("the text reaches the scanner as UTF-8 whatever its declared encoding", {
  latin1 <- "caf\xe9 \"\xe0 b\""
  Encoding(latin1) <- "latin1"
  expect_identical(tg_tokens(latin1)$tokens, c("caf\u00e9", "\"\u00e0 b\""))
  # the entry translates by itself too, without the R-side marking
  expect_identical(cpp_tg_scan_tokens(latin1)$tokens, c("caf\u00e9", "\"\u00e0 b\""))

  named <- structure(c(file = "a 1"), extra = TRUE)
  expect_identical(tg_tokens(named), tg_tokens("a 1"))
  # the entry does not refuse NA (tg_tokens() does): R hands it the text "NA"
  expect_identical(cpp_tg_scan_tokens(NA_character_)$tokens, "NA")
})

test_that("the scanner entry refuses anything but one string", {
  for (arg in list(character(), c("a", "b"), NULL, 1, factor("a"))) {
    err <- expect_error(cpp_tg_scan_tokens(arg), "^Expected string vector of length 1$")
    expect_null(conditionCall(err))
  }
  bytes <- "\xff"
  Encoding(bytes) <- "bytes"
  expect_error(tg_tokens(bytes), "bytes")
})

test_that("scanner calls leave cpp11's preserve list as long as they found it", {
  bytes <- "\xff"
  Encoding(bytes) <- "bytes"
  for (arg in list("a 1 \"b\"", "", c("a", "b"), NULL, bytes, "a\u00e9 b")) {
    expect_equal(preserve_growth(cpp_tg_scan_tokens(arg)), 0)
  }
})
