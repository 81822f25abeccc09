# How numbers are written: the shortest decimal form that reads back as the
# same double.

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
