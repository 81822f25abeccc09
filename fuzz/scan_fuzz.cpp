// libFuzzer harness for pelmora::scan_tokens (src/scan.h) without R: checks the
// tokens against properties stated on the bytes and against a reference
// scanner written here as a plain state machine; any disagreement abort()s.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan.h"

namespace {

struct Token {
  std::size_t begin;
  std::size_t length;
  bool is_string;
  std::size_t end() const { return begin + length; }
  bool operator==(const Token& o) const {
    return begin == o.begin && length == o.length && is_string == o.is_string;
  }
};

using Tokens = std::vector<Token>;

// Byte classes written out again rather than taken from scan.h, so that a
// mistake there cannot hide in both places.
bool is_separator(unsigned char b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }
bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

const unsigned char* g_data;  // the input being checked, for failure reports
std::size_t g_size;

void dump_tokens(const char* name, const Tokens& tokens) {
  std::fprintf(stderr, "%s: %zu tokens\n", name, tokens.size());
  for (const Token& t : tokens) {
    std::fprintf(stderr, "  [%zu, %zu) string=%d\n", t.begin, t.end(), t.is_string);
  }
}

[[noreturn]] void fail(const char* what, const Tokens* got = nullptr, const Tokens* want = nullptr) {
  std::fprintf(stderr, "scan_fuzz: %s\ninput (%zu bytes):", what, g_size);
  for (std::size_t i = 0; i < g_size && i < 256; ++i) std::fprintf(stderr, " %02x", g_data[i]);
  std::fprintf(stderr, "\n");
  if (got) dump_tokens("scan_tokens", *got);
  if (want) dump_tokens("expected", *want);
  std::abort();
}

// Runs the scanner on an exact-size copy, so that AddressSanitizer sees any
// read past `n`, and records tokens as offsets into the text.
Tokens scan(const unsigned char* data, std::size_t n) {
  unsigned char* copy = static_cast<unsigned char*>(std::malloc(n == 0 ? 1 : n));
  if (n > 0) std::memcpy(copy, data, n);
  const char* base = reinterpret_cast<const char*>(copy);
  Tokens out;
  pelmora::scan_tokens(base, n, [&](const char* begin, std::size_t length, bool is_string) {
    if (begin < base || begin > base + n || length > static_cast<std::size_t>(base + n - begin)) {
      fail("token outside the text");
    }
    out.push_back({static_cast<std::size_t>(begin - base), length, is_string});
  });
  std::free(copy);
  return out;
}

// The reference: one state per situation, one byte class per byte, the text
// followed by a space. Continuation bytes never change the state: they belong
// to the character before them, and between tokens (or at the start of the
// text) that character is a separator or nothing.
enum class State { between, bare, quoted, quote_pair, comment, token_comment };
enum class Class { lf, sep, quote, bang, other };

Class class_of(unsigned char b) {
  switch (b) {
    case '\n': return Class::lf;
    case '\t': case '\r': case ' ': return Class::sep;
    case '"': return Class::quote;
    case '!': return Class::bang;
    default: return Class::other;
  }
}

Tokens reference_scan(const unsigned char* data, std::size_t n) {
  std::vector<unsigned char> t(data, data + n);
  if (t.empty() || t.back() != ' ') t.push_back(' ');
  Tokens out;
  State state = State::between;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (is_continuation(t[i])) continue;
    const Class c = class_of(t[i]);
    const bool space = c == Class::lf || c == Class::sep;
    switch (state) {
      case State::between:
        if (c == Class::bang) state = State::comment;
        else if (c == Class::quote) { start = i; state = State::quoted; }
        else if (c == Class::other) { start = i; state = State::bare; }
        break;
      case State::comment:
        if (c == Class::lf) state = State::between;
        break;
      case State::token_comment:
        if (c == Class::lf) state = State::bare;
        break;
      case State::quoted:
        if (c == Class::quote) state = State::quote_pair;
        break;
      case State::bare:
      case State::quote_pair:
        if (state == State::quote_pair && c == Class::quote) {
          state = State::quoted;  // a doubled quote: the string goes on
        } else if (space) {
          // A token is a string when it opened with a quote and its last
          // character closed a string.
          out.push_back({start, i - start, t[start] == '"' && state == State::quote_pair});
          state = State::between;
        } else if (c == Class::bang) {
          state = State::token_comment;
        } else if (c == Class::quote) {
          state = State::quoted;
        } else {
          state = State::bare;
        }
        break;
    }
  }
  return out;  // a token still open here is dropped
}

// Walks text[from, to) as the inside of a token: separators only inside
// strings or comments, a comment up to and including its LF, a string up to a
// quote whose next character (continuation bytes passed over) is no quote.
// The caller knows the byte at `to` is a separator or the end of the text,
// so looking ahead no further than `to` is enough.
enum class Walk { closed, open_string, open_comment, loose_separator };

Walk walk_token(const unsigned char* text, std::size_t from, std::size_t to) {
  enum { bare, string, comment } s = bare;
  for (std::size_t j = from; j < to; ++j) {
    const unsigned char b = text[j];
    if (s == bare) {
      if (is_separator(b)) return Walk::loose_separator;
      if (b == '"') s = string;
      else if (b == '!') s = comment;
    } else if (s == comment) {
      if (b == '\n') s = bare;
    } else if (b == '"') {
      std::size_t k = j + 1;
      while (k < to && is_continuation(text[k])) ++k;
      if (k < to && text[k] == '"') j = k;
      else s = bare;
    }
  }
  return s == bare ? Walk::closed : s == string ? Walk::open_string : Walk::open_comment;
}

// Skips separators, continuation bytes and whole comments in [from, to);
// returns where something else starts, or `to`. A comment without its LF
// before `to` is left in place.
std::size_t skip_gap(const unsigned char* text, std::size_t from, std::size_t to) {
  std::size_t j = from;
  while (j < to) {
    if (is_separator(text[j]) || is_continuation(text[j])) {
      ++j;
    } else if (text[j] == '!') {
      const void* lf = std::memchr(text + j, '\n', to - j);
      if (lf == nullptr) return j;
      j = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text) + 1;
    } else {
      return j;
    }
  }
  return j;
}

void check_properties(const unsigned char* d, std::size_t n, const Tokens& tokens) {
  std::size_t gap_start = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.length == 0) fail("empty token", &tokens);
    if (i > 0 && t.begin <= tokens[i - 1].end()) fail("tokens out of order, overlapping or touching", &tokens);
    // The bytes before the token hold nothing but separators and comments.
    if (skip_gap(d, gap_start, t.begin) != t.begin) fail("something other than separators or comments between tokens", &tokens);
    const unsigned char first = d[t.begin];
    if (is_separator(first) || is_continuation(first) || first == '!') fail("token starts with a separator, continuation byte or '!'", &tokens);
    // A token ends at a separator or at the end of the text, closed.
    if (t.end() < n && !is_separator(d[t.end()])) fail("token not followed by a separator", &tokens);
    const Walk w = walk_token(d, t.begin, t.end());
    if (w == Walk::loose_separator) fail("token holds a separator outside strings and comments", &tokens);
    if (w != Walk::closed) fail("token ends inside a string or comment", &tokens);
    std::size_t last = t.end() - 1;
    while (last > t.begin && is_continuation(d[last])) --last;
    if (t.is_string != (first == '"' && d[last] == '"')) fail("is_string disagrees with the first and last characters", &tokens);
    gap_start = t.end();
  }
  // After the last token: separators and comments, then at most one token
  // that the end of the text leaves open (inside a string or a comment).
  const std::size_t rest = skip_gap(d, gap_start, n);
  if (rest < n) {
    if (d[rest] != '!') {
      const Walk w = walk_token(d, rest, n);
      if (w == Walk::closed) fail("a token closed by the end of the text was not emitted", &tokens);
      if (w == Walk::loose_separator) fail("a token closed by a separator was not emitted", &tokens);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_data = data;
  g_size = size;
  const Tokens tokens = scan(data, size);
  check_properties(data, size, tokens);

  const Tokens want = reference_scan(data, size);
  if (!(tokens == want)) fail("scan_tokens differs from the reference scanner", &tokens, &want);

  // The text behaves as if a space followed it.
  std::vector<unsigned char> spaced(data, data + size);
  spaced.push_back(' ');
  const Tokens with_space = scan(spaced.data(), spaced.size());
  if (!(with_space == tokens)) fail("appending a space changed the tokens", &with_space, &tokens);

  // Cutting the text leaves the tokens that a separator closed before the cut
  // unchanged: the scanner never looks back, and looks ahead only past a quote.
  for (std::size_t k : {size / 3, size / 2, size - size / 4, size == 0 ? 0 : size - 1}) {
    const Tokens cut = scan(data, k);
    Tokens full_before, cut_before;
    for (const Token& t : tokens) if (t.end() < k) full_before.push_back(t);
    for (const Token& t : cut) if (t.end() < k) cut_before.push_back(t);
    if (!(full_before == cut_before)) fail("cutting the text changed tokens before the cut", &cut_before, &full_before);
  }
  return 0;
}
