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
#'   byte as Praat writes them, in any of Praat's formats and text encodings;
#'   by default each grid in the format and encoding it was read in.
#'
#' @section The tier table:
#' A grid's bounds, its tiers' bounds, its tiers without items, and the
#' `format` and text `encoding` each file was read in are not in the rows of
#' the item table. [tg_read()] attaches them as the attribute `"tiers"` of
#' its result: the table that [tg_tiers()] returns. [tg_write()] uses it when
#' its `tiers` argument is not given (`tiers` given wins), and the verbs
#' keep it current: each editing verb returns it describing exactly the
#' grids it returns, also those it left without items (which have no rows:
#' write them with `tg_write(x, paths, tiers = attr(x, "tiers"))`).
#' [tg_grid()] makes one for a table made by hand. dplyr's verbs keep a
#' data frame's attributes. Base R
#' keeps it as it was with `x[rows, ]` and `rbind(x, y)` and drops it with
#' `x[, cols]` and `merge()`, so the table may describe grids that `x` no
#' longer holds, or not describe some that it holds. The rule:
#' * its rows for the files that `x` holds are used: `x[x$file == f, ]`
#'   writes the one grid `f`, with its bounds and every tier, also those
#'   whose items were all filtered out (as empty tiers);
#' * grids of `x` that it does not describe (the rows of `y` in
#'   `rbind(x, y)`, or all grids once it is dropped) take their bounds from
#'   their items: from the smaller of 0 and their first time to their last
#'   time, each tier spanning its grid; they are written as long UTF-8;
#' * its rows for files that `x` does not hold are ignored;
#' * where `x` and the table disagree (a tier renamed or added in `x` by
#'   hand), [tg_write()] stops and says so; `attr(x, "tiers") <- NULL` drops
#'   the table, so that the grids are written from `x` alone.
#'
#' @section Editing:
#' Each editing verb takes the table of [tg_read()] and returns one like it
#' (its class and columns, items in file, tier and time order, `index`
#' renumbered, the tier table current), for every grid at once, as Praat's
#' own command does it (byte for byte once written with [tg_write()]):
#' * [tg_crop()], [tg_shift()], [tg_scale()]: Extract part, Shift times by,
#'   Scale times to;
#' * [tg_insert_boundary()], [tg_remove_boundary()], [tg_insert_point()],
#'   [tg_remove_point()]: many times in many grids in one call;
#' * [tg_rename_tier()], [tg_remove_tier()], [tg_duplicate_tier()],
#'   [tg_insert_tier()], and [tg_fill_gaps()] (empty intervals in the gaps,
#'   as in the grids Praat makes);
#' * [tg_merge()]: the tiers of paired grids (an aligner's output and the
#'   grid it was made from) in one grid; [tg_concat()]: grids one after the
#'   other as one grid.
#'
#' [tg_grid()] makes grids of a table made by hand (a detector's start, end
#' and label).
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
