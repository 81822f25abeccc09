# The R face of the native library: the number parser and the token scanner.

#' Read the number at the start of each string
#'
#' For every element of `x`, tells whether it begins with a number and, if so,
#' how many bytes the number takes and what its value is. A number is what
#' C's `strtod()` reads, provided the string starts with an ASCII digit or with
#' a sign directly followed by one: so `"5e-05"`, `"-0"` and `"12abc"` begin
#' with numbers, while `".5"`, `" 5"` and `"Inf"` do not. Byte counts are taken
#' on the UTF-8 form of each string.
#'
#' @param x A character vector. Its names and other attributes are ignored.
#' @return A list of two double vectors as long as `x`:
#'   * `prefix_len`: the number of bytes the leading number takes; `0` when
#'     there is none and `NA` for an `NA` element;
#'   * `value`: the value of that number (infinities and negative zero kept),
#'     or `NA` when there is none.
#' @export
#' @examples
#' praat_numbers(c("1.5", "5e-05", "12abc", ".5", "-0", NA))
praat_numbers <- function(x) {
  cpp_parse_praat_numbers(x)
}
