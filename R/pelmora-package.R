#' pelmora: fast, faithful reading of Praat TextGrid files
#'
#' A C++ core cuts TextGrid text into tokens ([tg_tokens()]) and reads
#' leading numbers the way Praat does ([praat_numbers()]).
#'
#' @keywords internal
#' @useDynLib pelmora, .registration = TRUE
"_PACKAGE"
