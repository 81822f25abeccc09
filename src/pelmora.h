// The two native operations of pelmora: the TextGrid token scanner and the
// numeric prefix parser. The entry layer (cpp11.cpp) calls both; the scanner
// calls the parser on its column of token texts.
#pragma once

#include "cpp11/list.hpp"
#include "cpp11/strings.hpp"

// Token table of a TextGrid text, given as a character vector of length 1:
// list(tokens, is_string, num_prefix, num_value).
cpp11::list cpp_tg_scan_tokens(SEXP text);

// Leading number of every string: list(prefix_len, value), both doubles as
// long as `x`; NA for NA elements, 0 / NA where no number starts the string.
cpp11::list cpp_parse_praat_numbers(cpp11::strings x);
