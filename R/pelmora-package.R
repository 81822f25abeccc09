#' pelmora: fast, faithful reading and writing of Praat TextGrid files
#'
#' pelmora reads Praat's TextGrid annotation files into data frames, and
#' answers the common questions of an analysis for a whole corpus at once.
#'
#' @section Reading:
#' * [tg_read()] reads files and directories of TextGrids (every format and
#'   encoding Praat writes) into one data frame with a row per interval and
#'   per point: `file`, `tier`, `tier_name`, `tier_class`, `index`, `xmin`,
#'   `xmax`, `label`. With `on_error = "warn"`, files that cannot be read are
#'   left out and listed by [tg_problems()].
#' * [tg_tiers()] gives one row per tier instead; [tg_parse()] reads TextGrid
#'   text that is already in memory.
#'
#' @section Writing:
#' * [tg_write()] writes such a data frame back as TextGrid files, byte for
#'   byte as Praat writes them, in any of Praat's formats and text encodings.
#'
#' @section Analysis:
#' * [tg_at()]: the interval of a tier at each of many times (measurement
#'   times, a pitch track), by Praat's rule for "Get interval at time".
#' * [tg_nest()]: each item of one tier with the interval of another tier
#'   that holds it (phones in words).
#' * [tg_plot()]: a picture of one grid, as Praat's TextGrid window shows it.
#'
#' The vignette "Reading a corpus of TextGrids"
#' (`vignette("reading-a-corpus", package = "pelmora")`) shows them at work.
#'
#' @section Underneath:
#' A C++ core cuts TextGrid text into tokens ([tg_tokens()]) and reads
#' leading numbers the way Praat does ([praat_numbers()]).
#'
#' @examples
#' path <- system.file("extdata", "example.TextGrid", package = "pelmora")
#' grid <- tg_read(path)
#' head(grid)
#' tg_at(grid, c(0.3, 0.7), "words")
#'
#' @keywords internal
#' @useDynLib pelmora, .registration = TRUE
"_PACKAGE"
