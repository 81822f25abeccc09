#' pelmora: fast, faithful reading of Praat TextGrid files
#'
#' A C++ core reads
#' leading numbers the way Praat does ([praat_numbers()]).
#'
#' @keywords internal
#' @useDynLib pelmora, .registration = TRUE
"_PACKAGE"
