# Shared by the reader tests: fixture paths and Praat's own readings of them.

fixture <- function(...) test_path("fixtures", ...)

corpus_dir <- function() {
  normalizePath(file.path(test_path(), "..", "..", "..", "shared", "corpus"), mustWork = FALSE)
}

# What Praat read from a fixture (tests/testthat/fixtures/praat/NAME.tsv, as
# printed by praat/dump.praat): list(tiers, items) in the shape of
# tg_tiers() and tg_read() without the file column.
praat_reading <- function(tsv) {
  lines <- strsplit(readLines(tsv, encoding = "UTF-8"), "\t", fixed = TRUE)
  kind <- vapply(lines, `[[`, "", 1L)
  field <- function(rows, k) vapply(rows, function(x) if (length(x) >= k) x[[k]] else "", "")
  number <- function(x) praat_numbers(x)$value
  unescape <- function(x) {
    x <- gsub("\\\\n", "\n", x)
    x <- gsub("\\\\t", "\t", x)
    gsub("\\\\\\\\", "\\\\", x)
  }
  grid <- lines[kind == "grid"][[1L]]
  tiers <- lines[kind == "tier"]
  items <- lines[kind == "item"]
  list(
    tiers = data.frame(
      tier = as.integer(field(tiers, 2L)), tier_name = field(tiers, 4L),
      tier_class = field(tiers, 3L), xmin = number(field(tiers, 5L)),
      xmax = number(field(tiers, 6L)), size = as.integer(field(tiers, 7L)),
      grid_xmin = rep(number(grid[[2L]]), length(tiers)),
      grid_xmax = rep(number(grid[[3L]]), length(tiers)),
      stringsAsFactors = FALSE
    ),
    items = data.frame(
      tier = as.integer(field(items, 2L)),
      tier_name = character(length(items)), tier_class = character(length(items)),
      index = as.integer(field(items, 3L)),
      xmin = number(field(items, 4L)), xmax = number(field(items, 5L)),
      label = enc2utf8(unescape(field(items, 6L))),
      stringsAsFactors = FALSE
    )
  )
}

# tg_read() and tg_tiers() of `path` without the file column, and Praat's
# reading with tier names and classes filled in from its tiers.
compare_with_praat <- function(path, tsv) {
  expected <- praat_reading(tsv)
  expected$items$tier_name <- expected$tiers$tier_name[expected$items$tier]
  expected$items$tier_class <- expected$tiers$tier_class[expected$items$tier]
  items <- tg_read(path)[-1L]
  attr(items, "tiers") <- NULL
  list(
    items = items, tiers = tg_tiers(path)[names(expected$tiers)],
    expected_items = expected$items, expected_tiers = expected$tiers
  )
}

# A TextGrid text in the short layout from a compact description.
short_textgrid <- function(body, xmin = 0, xmax = 1) {
  paste0('File type = "ooTextFile"\nObject class = "TextGrid"\n', xmin, " ", xmax,
         " <exists>\n", body, "\n")
}
