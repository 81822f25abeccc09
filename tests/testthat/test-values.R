# Values as Praat reads them: numbers in every form Praat reads (checked
# with Praat's own readings), characters after a number, comments glued to
# a value.

# A grid with one point whose time is written as `time`.
point_grid <- function(time, mark = '"a"') {
  paste0('File type = "ooTextFile"\nObject class = "TextGrid"\n-1e9 1e9 <exists> 1\n',
         '"TextTier" "p" -1e9 1e9 1\n', time, " ", mark, "\n")
}

# What Praat 6.3 reads for each time (its "Get time of point"): the value,
# or NA where it reads the time as undefined. `ignored` is what Praat
# leaves unread after the number.
number_cases <- read.table(header = TRUE, colClasses = "character", text = '
  token          value                    ignored
  1              1                        ""
  +0             0                        ""
  -0.0           -0                       ""
  5.             5                        ""
  2.5E0          2.5                      ""
  1e-400         0                        ""
  0x1p-1         0.5                      ""
  0X1P3          8                        ""
  0x10           16                       ""
  50%            0.5                      ""
  0.5%           0.005                    ""
  1/2            0.5                      ""
  -3/4           -0.75                    ""
  3/-4           -0.75                    ""
  1/+2           0.5                      ""
  1/2e1          0.05                     ""
  2e1/4          5                        ""
  7/2%           350                      ""
  1.25ms         1.25                     ms
  12abc          12                       abc
  1e5x           1e5                      x
  1,5            1                        ,5
  1.5.3          1.5                      .3
  5e-1.2         0.5                      .2
  0x             0                        x
  50%x           0.5                      x
  1%%            0.01                     %
  1/2/3          0.5                      /3
  3/4x           0.75                     x
  0x1p3%         8                        %
  1e             NA                       ""
  1ex            NA                       ""
  1e+x           NA                       ""
  5E+            NA                       ""
  0.5e           NA                       ""
  +.5            NA                       ""
  1e309          NA                       ""
  1/0            NA                       ""
  2/x            NA                       ""
  --undefined--  NA                       ""
')
number_cases$value <- as.numeric(number_cases$value)

test_that("numbers have Praat's value; characters after them warn; undefined ones are refused", {
  for (k in seq_len(nrow(number_cases))) {
    case <- number_cases[k, ]
    text <- point_grid(case$token)
    if (is.na(case$value)) {
      expect_error(tg_parse(text), "line 5: tier 1 \"p\": point 1: expected a number", class = "pelmora_error_format",
                   label = case$token)
    } else if (nzchar(case$ignored)) {
      w <- expect_warning(x <- tg_parse(text), class = "pelmora_warning_number", label = case$token)
      expect_identical(x$xmin, case$value, label = case$token)
      expect_true(grepl(sprintf("line 5: tier 1 \"p\": point 1: read \"%s\" as .*ignoring \"%s\"", case$token,
                                case$ignored), conditionMessage(w), fixed = FALSE), label = case$token)
    } else {
      expect_identical(expect_silent(tg_parse(text))$xmin, case$value, label = case$token)
    }
  }
})

test_that("a file with several such numbers warns once, naming the first and counting the rest", {
  text <- paste0('File type = "ooTextFile"\nObject class = "TextGrid"\n0 10 <exists> 1\n',
                 '"TextTier" "p" 0 10 3\n1ms "a" 2ms "b" 3 "c"\n')
  w <- expect_warning(x <- tg_parse(text), class = "pelmora_warning")
  expect_match(conditionMessage(w), "point 1: read \"1ms\" as 1, ignoring \"ms\" as Praat does \\(and 1 more")
  expect_identical(x$xmin, c(1, 2, 3))
})

# Comments glued to a value: what Praat reads (checked below with Praat).
glued_cases <- list(
  after_number = list(text = point_grid("1.5!note\n"), times = 1.5),
  number_then_value = list(text = point_grid("number!c\n1.5"), times = 1.5),
  next_value_on_its_line = list(text = sub("1 \"TextTier\"", "1!tiers\n\"TextTier\"", point_grid("1.5")), times = 1.5),
  word_through_comment = list(text = sub("<exists>", "<exists>!c \"q\n", point_grid("2.5")), times = 2.5),
  after_string = list(text = point_grid("1.5", '"a"!x\n'), times = NULL),
  comment_at_end = list(text = sub("\n$", "", point_grid("1.5", "!x")), times = NULL)
)

test_that("a comment glued to a value ends it, and the value after the comment's line is read", {
  for (name in names(glued_cases)) {
    case <- glued_cases[[name]]
    if (is.null(case$times)) {
      expect_error(tg_parse(case$text), class = "pelmora_error_format", label = name)
    } else {
      expect_identical(tg_parse(case$text)$xmin, case$times, label = name)
    }
  }
})

test_that("numbers and glued comments read as Praat reads them", {
  praat_bin()
  dir <- withr::local_tempdir()
  texts <- c(setNames(vapply(number_cases$token, point_grid, ""), number_cases$token),
             vapply(glued_cases, `[[`, "", "text"))
  paths <- file.path(dir, sprintf("case%02d.TextGrid", seq_along(texts)))
  for (k in seq_along(texts)) writeBin(charToRaw(texts[[k]]), paths[k])
  praat <- praat_dump_files(paths, names(texts))
  for (k in seq_along(texts)) {
    key <- names(texts)[k]
    got <- tryCatch(suppressWarnings(tg_read(paths[k])), error = identity)
    if (!praat[[key]]$read || praat[[key]]$items$xmin[1] == "--undefined--") {
      expect_s3_class(got, "pelmora_error_format")
    } else {
      expect_false(inherits(got, "error"), label = key)
      expect_identical(got$xmin, praat_values(praat[[key]]$items$xmin), label = key)
    }
  }
})
