// libFuzzer harness that embeds R and feeds arbitrary bytes to pelmora's R
// functions: praat_numbers(), tg_tokens() and, when it exists, tg_parse()
// (on strings and on raw bytes).
// R errors are expected; crashes and sanitizer reports are the findings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define CSTACK_DEFNS
#include <Rembedded.h>
#include <Rinterface.h>
#include <Rinternals.h>
#include <R_ext/Parse.h>

#ifndef PELMORA_FUZZ_LIB
#error "build with -DPELMORA_FUZZ_LIB=<library folder of the clang-sanitized pelmora>"
#endif

// A leak scan of R's whole heap after every input would make each run
// about 30 times slower, and R keeps its memory until exit anyway.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

SEXP g_praat_numbers;
SEXP g_tg_tokens;
SEXP g_tg_parse;  // R_NilValue until the package has a tg_parse()

// Parses and evaluates `code` in the global environment; exits on an error,
// as only set-up code goes through here.
SEXP eval_code(const char* code) {
  ParseStatus status;
  SEXP parsed = PROTECT(R_ParseVector(Rf_mkString(code), -1, &status, R_NilValue));
  if (status != PARSE_OK) {
    std::fprintf(stderr, "r_fuzz: cannot parse: %s\n", code);
    std::exit(1);
  }
  SEXP value = R_NilValue;
  for (R_xlen_t i = 0; i < Rf_xlength(parsed); ++i) {
    int error = 0;
    value = R_tryEvalSilent(VECTOR_ELT(parsed, i), R_GlobalEnv, &error);
    if (error) {
      std::fprintf(stderr, "r_fuzz: R error in set-up code: %s\n", code);
      std::exit(1);
    }
  }
  UNPROTECT(1);
  return value;
}

// Calls `fun(arg)`, ignoring R errors.
void call1(SEXP fun, SEXP arg) {
  SEXP call = PROTECT(Rf_lang2(fun, arg));
  int error = 0;
  R_tryEvalSilent(call, R_GlobalEnv, &error);
  UNPROTECT(1);
}

SEXP scalar_string(const char* bytes, std::size_t n, cetype_t encoding) {
  return Rf_ScalarString(Rf_mkCharLenCE(bytes, static_cast<int>(n), encoding));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("R_HOME", R_HOME_DIR, 0);
  R_SignalHandlers = 0;  // leave SIGSEGV and friends to AddressSanitizer
  char* r_argv[] = {const_cast<char*>("R"), const_cast<char*>("--vanilla"),
                    const_cast<char*>("--silent"), const_cast<char*>("--no-echo")};
  Rf_initEmbeddedR(4, r_argv);
  R_CStackLimit = static_cast<uintptr_t>(-1);  // ASan's larger frames trip R's stack check

  const char* lib = std::getenv("PELMORA_FUZZ_LIB");
  if (lib == nullptr) lib = PELMORA_FUZZ_LIB;
  std::vector<char> code(std::strlen(lib) + 200);
  std::snprintf(code.data(), code.size(),
                "options(warn = -1); .pelmora_ns <- loadNamespace('pelmora', lib.loc = '%s')", lib);
  eval_code(code.data());
  g_praat_numbers = eval_code("get('praat_numbers', envir = .pelmora_ns)");
  R_PreserveObject(g_praat_numbers);
  g_tg_tokens = eval_code("get('tg_tokens', envir = .pelmora_ns)");
  R_PreserveObject(g_tg_tokens);
  g_tg_parse = eval_code(
      "if (exists('tg_parse', envir = .pelmora_ns, inherits = FALSE)) get('tg_parse', envir = .pelmora_ns)");
  R_PreserveObject(g_tg_parse);
  std::fprintf(stderr, "r_fuzz: pelmora from %s; tg_parse %s\n", lib,
               g_tg_parse == R_NilValue ? "absent, not fuzzed" : "present, fuzzed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // R strings hold no NUL: the input is cut at NULs into several strings.
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // begin, length
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      pieces.emplace_back(begin, i - begin);
      begin = i + 1;
    }
  }

  // Every piece twice, marked UTF-8 and marked Latin-1: the second kind
  // goes through R's translation to UTF-8 first.
  const R_xlen_t n = static_cast<R_xlen_t>(pieces.size());
  SEXP strings = PROTECT(Rf_allocVector(STRSXP, 2 * n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_STRING_ELT(strings, i, Rf_mkCharLenCE(text + pieces[i].first, static_cast<int>(pieces[i].second), CE_UTF8));
    SET_STRING_ELT(strings, n + i, Rf_mkCharLenCE(text + pieces[i].first, static_cast<int>(pieces[i].second), CE_LATIN1));
  }
  call1(g_praat_numbers, strings);

  // Text with many NULs (UTF-16) would make many tiny calls; a few show as much.
  const std::size_t whole_texts = pieces.size() < 4 ? pieces.size() : 4;
  for (std::size_t i = 0; i < whole_texts; ++i) {
    const char* p = text + pieces[i].first;
    const std::size_t len = pieces[i].second;
    SEXP utf8 = PROTECT(scalar_string(p, len, CE_UTF8));
    call1(g_tg_tokens, utf8);
    if (g_tg_parse != R_NilValue) call1(g_tg_parse, utf8);
    UNPROTECT(1);
  }
  SEXP latin1 = PROTECT(scalar_string(text + pieces[0].first, pieces[0].second, CE_LATIN1));
  call1(g_tg_tokens, latin1);
  if (g_tg_parse != R_NilValue) {
    // tg_parse() also takes a file's raw bytes, NULs included: that reaches
    // the binary and UTF-16 readers.
    SEXP bytes = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(size)));
    if (size > 0) std::memcpy(RAW(bytes), data, size);
    call1(g_tg_parse, bytes);
    UNPROTECT(1);
  }
  UNPROTECT(2);
  return 0;
}
