// Reading the number a string begins with, as strtod() reads it, with a
// shortcut for the short decimals that fill TextGrids. Free of R, so it can
// be fuzzed against strtod() on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pelmora {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True when `s` begins with an ASCII digit, or with one sign directly
// followed by one. Only such strings are converted, so strtod() never sees
// leading white space, "inf", "nan" or a bare ".5".
inline bool has_leading_digit(const char* s) {
  if (*s == '+' || *s == '-') ++s;
  return is_ascii_digit(*s);
}

namespace number_detail {

// Powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a decimal number ([sign] digits [. digits] [e [sign] digits], '.' as
// the decimal point) whose value one IEEE multiplication or division gives
// exactly rounded: at most 15 significant digits and a decimal exponent
// within +-22, where both operands are exact. Sets `*length` and `*value` and
// returns true; returns false, setting nothing, for anything else (hex, long
// mantissas, large exponents), which strtod() must then read.
inline bool read_short_decimal(const char* s, std::size_t* length, double* value) {
  const char* p = s;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;

  std::uint64_t mantissa = 0;
  int significant = 0;
  int exponent = 0;
  for (; is_ascii_digit(*p); ++p) {
    if (mantissa == 0 && *p == '0') continue;
    if (++significant > 15) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (*p == '.') {
    for (++p; is_ascii_digit(*p); ++p) {
      // Leading fraction zeros only move the exponent; past a few hundred
      // of them strtod() reads on (and the count cannot overflow).
      if (exponent < -400) return false;
      --exponent;
      if (mantissa == 0 && *p == '0') continue;
      if (++significant > 15) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    const bool negative_exponent = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    if (is_ascii_digit(*q)) {
      int written = 0;
      for (; is_ascii_digit(*q); ++q) {
        if (written > 1000) return false;  // let strtod() read huge exponents
        written = written * 10 + (*q - '0');
      }
      exponent += negative_exponent ? -written : written;
      p = q;
    }
  }

  double magnitude;
  if (mantissa == 0) {
    magnitude = 0.0;
  } else if (exponent >= 0 && exponent <= 22) {
    magnitude = static_cast<double>(mantissa) * exact_powers_of_ten[exponent];
  } else if (exponent < 0 && exponent >= -22) {
    magnitude = static_cast<double>(mantissa) / exact_powers_of_ten[-exponent];
  } else {
    return false;
  }
  *length = static_cast<std::size_t>(p - s);
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace number_detail

// Length in bytes and value of the number at the start of `s`, which must
// pass has_leading_digit(). `point_is_dot` tells that the C locale's decimal
// point is "."; only then may the shortcut stand in for strtod().
inline std::size_t read_number_prefix(const char* s, bool point_is_dot, double* value) {
  std::size_t length;
  if (point_is_dot && number_detail::read_short_decimal(s, &length, value)) return length;
  char* end = nullptr;
  *value = std::strtod(s, &end);
  return static_cast<std::size_t>(end - s);
}

}  // namespace pelmora
