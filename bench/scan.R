# Speed of tg_tokens() on a long-format TextGrid of 10^6 intervals (about
# 100 MB, 11 M tokens), beside what no scanner can avoid: reading the file,
# and making the same R strings, one per token, into a vector allocated once.
library(pelmora)
source("bench/make-textgrid.R")

path <- file.path(tempdir(), "scan-bench.TextGrid")
if (!file.exists(path)) write_long_textgrid(path, n = 1e6)
size_mb <- file.size(path) / 1e6

# The floor: a throwaway native routine that splits the text at whitespace
# (the benchmark file has no quoted whitespace and no comments, so these are
# the scanner's tokens) and makes each token an R string.
floor_dll <- local({
  src <- file.path(tempdir(), "mkchar_floor.c")
  writeLines(c(
    "#include <Rinternals.h>",
    "static int sep(char c) { return c == ' ' || c == '\\n' || c == '\\t' || c == '\\r'; }",
    "SEXP mkchar_floor(SEXP text, SEXP n_tokens) {",
    "  const char* s = CHAR(STRING_ELT(text, 0)); R_xlen_t n = LENGTH(STRING_ELT(text, 0));",
    "  SEXP out = PROTECT(Rf_allocVector(STRSXP, (R_xlen_t) Rf_asReal(n_tokens)));",
    "  R_xlen_t k = 0, i = 0;",
    "  while (i < n) {",
    "    while (i < n && sep(s[i])) ++i;",
    "    R_xlen_t start = i;",
    "    while (i < n && !sep(s[i])) ++i;",
    "    if (i > start) SET_STRING_ELT(out, k++, Rf_mkCharLenCE(s + start, (int) (i - start), CE_UTF8));",
    "  }",
    "  UNPROTECT(1); return out;",
    "}"), src)
  system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", shQuote(src)), stdout = FALSE)
  dyn.load(sub("\\.c$", .Platform$dynlib.ext, src))
})

read_text <- function(path) {
  text <- readChar(path, file.size(path), useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}

best_of <- function(reps, f) {
  min(vapply(seq_len(reps), function(i) { gc(); system.time(f())[["elapsed"]] }, 0))
}

text <- read_text(path)
n_tokens <- nrow(tg_tokens(text))
reps <- 3
t_read <- best_of(reps, function() read_text(path))
t_floor <- best_of(reps, function() .Call(getNativeSymbolInfo("mkchar_floor", floor_dll), text, n_tokens))
t_tokens <- best_of(reps, function() tg_tokens(text))

cat(sprintf("file: %.1f MB, %d tokens\n", size_mb, n_tokens))
cat(sprintf("reading the file:            %5.2f s\n", t_read))
cat(sprintf("R strings alone (floor):     %5.2f s  %6.1f ns/token\n", t_floor, t_floor / n_tokens * 1e9))
cat(sprintf("tg_tokens():                 %5.2f s  %6.1f ns/token  %6.1f MB/s  (%.2f x floor)\n",
            t_tokens, t_tokens / n_tokens * 1e9, size_mb / t_tokens, t_tokens / t_floor))
