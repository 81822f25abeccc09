// The token table: every token of a TextGrid text as an R string marked
// UTF-8, its quoted-string flag, and the leading number that it begins with.

#include <cstring>
#include <stdexcept>
#include <utility>

#include "cpp11/logicals.hpp"
#include "pelmora.h"
#include "scan.h"

namespace {

// The UTF-8 bytes of `x`, which must be a character vector of length 1. For a
// UTF-8 or ASCII string these are R's own bytes, read in place: a file's text
// can be hundreds of megabytes, and copying it costs more than scanning it.
// The bytes stay valid for the whole .Call (R keeps its arguments, and the
// memory of a translation, until the call returns).
std::pair<const char*, std::size_t> utf8_bytes_of(SEXP x) {
  if (!Rf_isString(x) || Rf_xlength(x) != 1) {
    throw std::length_error("Expected string vector of length 1");
  }
  const char* bytes = cpp11::unwind_protect([&] { return Rf_translateCharUTF8(STRING_ELT(x, 0)); });
  return {bytes, std::strlen(bytes)};
}

R_xlen_t count_tokens(const char* text, std::size_t size) {
  R_xlen_t n = 0;
  pelmora::scan_tokens(text, size, [&](const char*, std::size_t, bool) { ++n; });
  return n;
}

}  // namespace

// The text is scanned twice: once to count the tokens, so that both columns
// are allocated once at their final length, and once to fill them. Counting
// costs a fraction of making the R strings and saves growing and cutting
// vectors of millions of elements.
[[cpp11::register]]
cpp11::list cpp_tg_scan_tokens(SEXP text) {
  const auto bytes = utf8_bytes_of(text);
  const R_xlen_t n = count_tokens(bytes.first, bytes.second);
  cpp11::writable::strings tokens(n);
  cpp11::writable::logicals is_string(n);
  const SEXP tokens_sexp = tokens;
  int* const flags = LOGICAL(is_string);

  // One protected region for all string creation: an R error (no memory, a
  // NUL byte in a token) unwinds as cpp11::unwind_exception. Nothing inside
  // has a destructor, so R's jump out of it skips no clean-up.
  cpp11::unwind_protect([&] {
    R_xlen_t i = 0;
    pelmora::scan_tokens(bytes.first, bytes.second, [&](const char* begin, std::size_t length, bool quoted) {
      // A token is a run of an R string's bytes, so its length fits an int.
      SET_STRING_ELT(tokens_sexp, i, Rf_mkCharLenCE(begin, static_cast<int>(length), CE_UTF8));
      flags[i] = quoted;
      ++i;
    });
  });

  cpp11::list numbers = cpp_parse_praat_numbers(cpp11::strings(tokens_sexp));

  cpp11::writable::list table(4);
  SET_VECTOR_ELT(table, 0, tokens_sexp);
  SET_VECTOR_ELT(table, 1, is_string);
  SET_VECTOR_ELT(table, 2, numbers[0]);
  SET_VECTOR_ELT(table, 3, numbers[1]);
  table.names() = {"tokens", "is_string", "num_prefix", "num_value"};
  return table;
}
