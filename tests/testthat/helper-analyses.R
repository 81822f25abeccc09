# Praat's analyses for the tests of praat_read(): made once per test run by
# praat/analyses.praat from sounds made by formulas, in every format Praat
# saves, with Praat's answers to its queries on every frame and point.

analyses_cache <- new.env()

# The folder praat/analyses.praat filled (text/, short/, binary/,
# answers.tsv, NAME-candidates.tsv, NAME-formant.tsv); skips without Praat.
praat_analyses <- function() {
  praat_bin()
  if (is.null(analyses_cache$dir)) {
    dir <- tempfile("analyses")
    dir.create(dir)
    praat_run("analyses.praat", dir)
    analyses_cache$dir <- dir
  }
  analyses_cache$dir
}

# Praat's answers for class `class`: a data frame of file (the sound's
# name), number (frame or point), time and value (NA where Praat has none).
praat_answers <- function(class) {
  lines <- strsplit(readLines(file.path(praat_analyses(), "answers.tsv")), "\t", fixed = TRUE)
  lines <- lines[vapply(lines, `[[`, "", 1L) == class]
  field <- function(k) vapply(lines, function(x) if (length(x) >= k) x[[k]] else NA_character_, "")
  value <- praat_values(field(5L))
  value[is.nan(value)] <- NA
  data.frame(file = field(2L), number = as.integer(field(3L)), time = praat_values(field(4L)),
             value = value, stringsAsFactors = FALSE)
}

# A table Praat saved as tab-separated text, its numbers read as Praat's
# (--undefined-- as NA).
praat_table <- function(path) {
  x <- utils::read.delim(path, colClasses = "character", check.names = FALSE)
  x[] <- lapply(x, function(v) {
    out <- praat_numbers(v)$value
    out[v == "--undefined--"] <- NA
    out
  })
  x
}

# `x` without its file column, for comparing the readings of one analysis
# from several files.
without_file <- function(x) {
  x$file <- NULL
  x
}
