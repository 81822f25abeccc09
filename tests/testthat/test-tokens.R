# The R face of the native library (R/tokens.R): praat_numbers() and its entry
# _pelmora_cpp_parse_praat_numbers, and the argument check of tg_tokens() (the
# scanner itself is tested in test-scanner.R).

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
