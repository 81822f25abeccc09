// libFuzzer harness for src/number_prefix.h: has_leading_digit() against its
// own rule, and read_number_prefix() (with its short-decimal shortcut) against
// strtod(), byte for byte in length and bit for bit in value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "number_prefix.h"

namespace {

[[noreturn]] void fail(const char* what, const char* s, std::size_t got_len, double got,
                       std::size_t want_len, double want) {
  std::fprintf(stderr, "numbers_fuzz: %s\ninput: \"%s\"\ngot length %zu value %.17g (%a)\n"
               "strtod length %zu value %.17g (%a)\n", what, s, got_len, got, got, want_len, want, want);
  std::abort();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The library reads NUL-terminated strings (R's CHARSXPs); an exact-size
  // copy lets AddressSanitizer catch a read past the terminator.
  char* s = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(s, data, size);
  s[size] = '\0';

  const char* digits = (s[0] == '+' || s[0] == '-') ? s + 1 : s;
  const bool leading = digits[0] >= '0' && digits[0] <= '9';
  if (pelmora::has_leading_digit(s) != leading) {
    std::fprintf(stderr, "numbers_fuzz: has_leading_digit(\"%s\") is %d\n", s, !leading);
    std::abort();
  }

  if (leading) {
    char* end = nullptr;
    const double want = std::strtod(s, &end);
    const std::size_t want_len = static_cast<std::size_t>(end - s);

    double got = 0;
    std::size_t got_len = pelmora::read_number_prefix(s, true, &got);
    if (got_len != want_len || !same_bits(got, want)) {
      fail("read_number_prefix differs from strtod", s, got_len, got, want_len, want);
    }
    // The shortcut on its own, so that a wrong answer cannot hide behind a
    // later fallback: when it answers, it must answer as strtod does.
    std::size_t short_len = 0;
    double short_value = 0;
    if (pelmora::number_detail::read_short_decimal(s, &short_len, &short_value) &&
        (short_len != want_len || !same_bits(short_value, want))) {
      fail("read_short_decimal differs from strtod", s, short_len, short_value, want_len, want);
    }
    // Without the '.' decimal point the answer is strtod's own.
    got_len = pelmora::read_number_prefix(s, false, &got);
    if (got_len != want_len || !same_bits(got, want)) {
      fail("read_number_prefix(point_is_dot = false) differs from strtod", s, got_len, got, want_len, want);
    }
  }
  std::free(s);
  return 0;
}
