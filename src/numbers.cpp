// Numeric prefix parser: how many bytes of number each string of a character
// vector begins with, and their value, as the C library's strtod reads them.
#include <clocale>
#include <cstring>

#include "cpp11/doubles.hpp"
#include "number_prefix.h"
#include "pelmora.h"

namespace {

inline bool is_ascii(const char* s, int n) {
  for (int i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// UTF-8 bytes of a non-NA string. ASCII and UTF-8-marked strings are their
// own UTF-8 form (R returns CHAR() for them without any further call), so
// only other encodings pay for the unwind-protected translation, which can
// raise an R error (a "bytes" string, or no memory to translate into).
inline const char* utf8_chars(SEXP s) {
  const char* chars = CHAR(s);
  if (Rf_getCharCE(s) == CE_UTF8 || is_ascii(chars, LENGTH(s))) return chars;
  return cpp11::unwind_protect([&] { return Rf_translateCharUTF8(s); });
}

}  // namespace

[[cpp11::register]]
cpp11::list cpp_parse_praat_numbers(cpp11::strings x) {
  const R_xlen_t n = x.size();
  cpp11::writable::doubles prefix_len(n);
  cpp11::writable::doubles value(n);
  double* len_out = REAL(prefix_len);
  double* value_out = REAL(value);
  const SEXP x_sexp = x;
  const bool point_is_dot = std::strcmp(std::localeconv()->decimal_point, ".") == 0;

  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP elt = STRING_ELT(x_sexp, i);
    if (elt == NA_STRING) {
      len_out[i] = NA_REAL;
      value_out[i] = NA_REAL;
      continue;
    }
    const char* s = utf8_chars(elt);
    if (!pelmora::has_leading_digit(s)) {
      len_out[i] = 0;
      value_out[i] = NA_REAL;
      continue;
    }
    len_out[i] = static_cast<double>(pelmora::read_number_prefix(s, point_is_dot, &value_out[i]));
  }

  cpp11::writable::list out;
  out.push_back(prefix_len);
  out.push_back(value);
  out.names() = cpp11::writable::strings({"prefix_len", "value"});
  return out;
}
