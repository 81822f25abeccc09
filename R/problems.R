# Files that could not be read, when the readers leave them out instead of
# stopping: the table behind tg_problems() and the warning that lists them.

#' Files that could not be read
#'
#' @param x A data frame from [tg_read()] or [tg_tiers()] called with
#'   `on_error = "warn"`.
#' @return A data frame with one row per file that was left out (no rows
#'   when every file was read), in the order the files were given, and the
#'   columns
#'   * `file`;
#'   * `line`: the line of the fault (`NA` where there is none, as in a
#'     binary file, whose message gives the byte instead, or a file that
#'     cannot be opened);
#'   * `tier`, `item`: the number of the tier, and of the interval or point
#'     within it, where the fault stands (`NA` where it is not in one);
#'   * `expected`, `found`: what should have been there and what was (`NA`
#'     where the fault is not of that kind, such as a file that cannot be
#'     opened);
#'   * `message`: the error message, which says all of this in words.
#' @export
#' @examples
#' path <- system.file("extdata", package = "pelmora")
#' tg_problems(tg_read(path, on_error = "warn"))
tg_problems <- function(x) {
  problems <- attr(x, "problems", exact = TRUE)
  if (is.null(problems)) problems <- problems_of_(character(), list(), integer())
  problems
}

# The problems table of the conditions `errors` of the sources `ids`
# (named by `names`), in source order; warns when there are any.
problems_of_ <- function(names, errors, ids) {
  ord <- order(ids)
  errors <- errors[ord]
  field <- function(name, type) {
    vapply(errors, function(e) {
      v <- (e[[name]] %||% NA)[1L]
      storage.mode(v) <- typeof(type)
      v
    }, type)
  }
  problems <- data.frame(
    file = as.character(names[ids[ord]]),
    line = field("line", 0L),
    tier = field("tier", 0L),
    item = field("item", 0L),
    expected = field("expected", ""),
    found = field("found", ""),
    message = vapply(errors, conditionMessage, ""),
    stringsAsFactors = FALSE
  )
  if (nrow(problems) > 0L) warn_problems_(problems)
  problems
}

warn_problems_ <- function(problems) {
  n <- nrow(problems)
  shown <- utils::head(problems$file, 5L)
  more <- if (n > 5L) sprintf(" and %d more", n - 5L) else ""
  pelmora_warn_(sprintf(
    "%d file%s could not be read and %s left out: %s%s. See tg_problems() for the reasons.",
    n, if (n == 1L) "" else "s", if (n == 1L) "was" else "were",
    paste(shown, collapse = ", "), more
  ), class = "pelmora_warning_problems")
}
