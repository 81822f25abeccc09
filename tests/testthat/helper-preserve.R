# Counts the cells of cpp11's preserve list, to check that a call leaves it as
# long as it found it. cpp11 0.4.x keeps one list per R session behind the
# option "cpp11_preserve_xptr"; a tiny C library compiled here reads it.
preserve_counter <- local({
  counter <- NULL
  function() {
    if (!is.null(counter)) return(counter)
    if (is.null(getOption("cpp11_preserve_xptr"))) {
      praat_numbers("1") # makes cpp11 create its list
    }
    if (is.null(getOption("cpp11_preserve_xptr"))) {
      testthat::skip("this cpp11 keeps no session-wide preserve list to count")
    }
    dir <- tempfile("preserve")
    dir.create(dir)
    src <- file.path(dir, "preserve_count.c")
    writeLines(c(
      "#include <Rinternals.h>",
      "SEXP preserve_count(void) {",
      "  SEXP xp = Rf_GetOption1(Rf_install(\"cpp11_preserve_xptr\"));",
      "  int n = 0;",
      "  if (TYPEOF(xp) == EXTPTRSXP) {",
      "    SEXP head = (SEXP) R_ExternalPtrAddr(xp);",
      "    if (head != NULL && TYPEOF(head) == LISTSXP)",
      "      for (SEXP c = CDR(head); c != R_NilValue; c = CDR(c)) ++n;",
      "  }",
      "  return Rf_ScalarInteger(n);",
      "}"
    ), src)
    out <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", shQuote(src)),
                   stdout = TRUE, stderr = TRUE)
    lib <- file.path(dir, paste0("preserve_count", .Platform$dynlib.ext))
    if (!file.exists(lib)) stop("could not build the preserve counter:\n", paste(out, collapse = "\n"))
    dll <- dyn.load(lib)
    counter <<- function() .Call(getNativeSymbolInfo("preserve_count", dll))
    counter
  }
})

# Evaluates `code` and returns how many cells it added to the preserve list;
# errors are caught, so failing calls can be checked too.
preserve_growth <- function(code) {
  count <- preserve_counter()
  before <- count()
  try(force(code), silent = TRUE)
  count() - before
}
