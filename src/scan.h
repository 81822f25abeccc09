// The TextGrid token scanner: cuts text into bare tokens and double-quoted
// strings, separated by whitespace and `!` comments. It knows nothing of R,
// so it can be fuzzed and benchmarked on its own.
#pragma once

#include <cstddef>
#include <cstring>

namespace pelmora {

namespace scan_detail {

enum ByteClass : unsigned char { kOther, kSeparator, kContinuation, kQuote, kBang };

// Class of a character by its first byte. Only TAB, LF, CR and space
// separate; bytes 0x80-0xBF continue the character before them.
struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    for (int b = 0x80; b <= 0xBF; ++b) of[b] = kContinuation;
    of[0x09] = of[0x0A] = of[0x0D] = of[0x20] = kSeparator;
    of[0x22] = kQuote;
    of[0x21] = kBang;
  }
};

constexpr ByteClasses byte_classes;

inline unsigned char byte_class(unsigned char b) { return byte_classes.of[b]; }

}  // namespace scan_detail

// Calls `emit(const char* begin, std::size_t length, bool is_string)` for
// every token of `text[0, n)`, in text order, when the separator that ends it
// is read. The text behaves as if a space followed it: that space closes a
// bare token at the very end, while a token still inside a string or inside
// a comment when the text ends is dropped. A token is a string when its
// first byte and the first byte of its last character are both '"'.
// Every byte sequence is accepted; nothing is allocated.
template <typename Emit>
void scan_tokens(const char* text, std::size_t n, Emit&& emit) {
  using namespace scan_detail;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = s + n;

  auto emit_token = [&](const unsigned char* first, const unsigned char* stop) {
    const unsigned char* last = stop - 1;
    while (last > first && byte_class(*last) == kContinuation) --last;
    emit(reinterpret_cast<const char*>(first), static_cast<std::size_t>(stop - first),
         *first == '"' && *last == '"');
  };
  // Position just past the next LF at or after `p`, or nullptr when none.
  auto past_line_end = [&](const unsigned char* p) -> const unsigned char* {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return lf == nullptr ? nullptr : static_cast<const unsigned char*>(lf) + 1;
  };

  const unsigned char* p = s;
  for (;;) {
    // Between tokens. Continuation bytes here belong to the separator before
    // them, or, at the very start of the text, to no character at all.
    while (p < end && (byte_class(*p) == kSeparator || byte_class(*p) == kContinuation)) ++p;
    if (p == end) return;
    if (*p == '!') {
      p = past_line_end(p);
      if (p == nullptr) return;
      continue;
    }

    // A token is open from here until a separator outside strings and comments.
    const unsigned char* const start = p;
    for (;;) {
      while (p < end && (byte_class(*p) == kOther || byte_class(*p) == kContinuation)) ++p;
      if (p == end) {
        emit_token(start, end);
        return;
      }
      if (byte_class(*p) == kSeparator) {
        emit_token(start, p);
        ++p;
        break;
      }
      if (*p == '!') {
        // A comment inside a token runs up to and including its LF, and
        // the token goes on after it.
        p = past_line_end(p);
        if (p == nullptr) return;
        continue;
      }
      // A string: it runs to a quote that is not followed by another quote
      // (the next character, continuation bytes passed over); a doubled
      // quote stands for one quote and the string goes on.
      ++p;
      for (;;) {
        const void* q = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (q == nullptr) return;
        p = static_cast<const unsigned char*>(q) + 1;
        const unsigned char* next = p;
        while (next < end && byte_class(*next) == kContinuation) ++next;
        if (next < end && *next == '"') {
          p = next + 1;
          continue;
        }
        break;
      }
    }
  }
}

}  // namespace pelmora
