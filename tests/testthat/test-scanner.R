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
