# Praat as the oracle of the editing verbs: random grids (gaps, point
# tiers, odd labels, several grids per table) written by tg_write(), each
# edited by a Praat command and saved by Praat, to compare byte for byte
# with the verb's result written by tg_write(). Used by test-edit-*.R and
# test-combine.R.

# Labels and names that travel through a file and back unchanged (a
# carriage return reads back as a line feed).
edit_label <- function() {
  repeat {
    s <- praat_random_label("full")
    if (!grepl("\r", s, fixed = TRUE)) return(s)
  }
}

edit_name <- function() {
  s <- praat_pick(praat_texts_for("full", praat_name_pool))
  if (grepl("\r", s, fixed = TRUE)) "r" else s
}

# A random grid as an item table (one file) with its tier table attached:
# praat_random_grid()'s tiers, with some intervals left out (gaps) where
# `gaps` is TRUE.
edit_random_table <- function(file, gaps = TRUE) {
  grid <- praat_random_grid("full")
  items <- list()
  tiers <- list()
  for (i in seq_along(grid)) {
    t <- grid[[i]]
    t$name <- gsub("\r", "r", t$name, fixed = TRUE)
    if (t$class == "IntervalTier") {
      a <- c(t$xmin, t$times)
      b <- c(t$times, t$xmax)
    } else {
      a <- b <- t$times
    }
    labels <- vapply(seq_along(a), function(k) edit_label(), "")
    keep <- rep(TRUE, length(a))
    if (gaps && t$class == "IntervalTier" && length(a) > 1L) keep <- stats::runif(length(a)) > 0.25
    n <- sum(keep)
    items[[i]] <- data.frame(file = rep(file, n), tier = rep(i, n), tier_name = rep(t$name, n),
                             tier_class = rep(t$class, n), index = seq_len(n), xmin = a[keep], xmax = b[keep],
                             label = labels[keep], stringsAsFactors = FALSE)
    tiers[[i]] <- data.frame(file = file, tier = i, tier_name = t$name, tier_class = t$class, xmin = t$xmin,
                             xmax = t$xmax, stringsAsFactors = FALSE)
  }
  out <- do.call(rbind, items)
  out$tier <- as.integer(out$tier)
  out$index <- as.integer(out$index)
  tiers <- do.call(rbind, tiers)
  tiers$tier <- as.integer(tiers$tier)
  tiers$grid_xmin <- min(tiers$xmin)
  tiers$grid_xmax <- max(tiers$xmax)
  attr(out, "tiers") <- tiers
  out
}

# `n` random grids written as long UTF-8 TextGrid files into `dir`;
# returns their paths.
edit_random_files <- function(n, dir, prefix = "g", gaps = TRUE) {
  paths <- file.path(dir, sprintf("%s%02d.TextGrid", prefix, seq_len(n)))
  for (p in paths) {
    # a grid without items has no rows to hold it
    repeat {
      t <- edit_random_table(p, gaps)
      if (nrow(t)) break
    }
    suppressWarnings(tg_write(t, p, format = "long", encoding = "UTF-8"))
  }
  paths
}

# A number for a Praat script, exactly.
praat_number <- function(x) sprintf("%.17g", x)

# A string for a Praat script.
praat_string <- function(x) paste0("\"", gsub("\"", "\"\"", x, fixed = TRUE), "\"")

# Runs Praat once: for each element of `steps` (named by nothing), its
# lines of Praat script, then saves the selected grid as a long UTF-8 text
# file. `steps[[i]]` reads its own files (`Read from file:` lines). Returns
# the paths Praat saved. A script line that fails stops Praat and the test.
praat_edit <- function(steps, dir) {
  out <- file.path(dir, sprintf("praat-%03d.TextGrid", seq_along(steps)))
  script <- file.path(dir, "edit.praat")
  lines <- c('Text writing preferences: "UTF-8"', unlist(Map(function(s, o) {
    c(s, sprintf("Save as text file: %s", praat_string(o)), "select all", "Remove")
  }, steps, out), use.names = FALSE), 'Text writing preferences: "try ISO Latin-1, then UTF-16"', praat_decode_proc)
  writeLines(enc2utf8(lines), script, useBytes = TRUE)
  status <- system2(praat_bin(), c("--no-pref-files", "--run", shQuote(script)), stdout = TRUE, stderr = TRUE)
  if (!is.null(attr(status, "status"))) stop("Praat failed:\n", paste(status, collapse = "\n"), call. = FALSE)
  out
}

# A text for a Praat script line `line` (a format with one %s): decoded
# from its code points first, so that quotes and line breaks travel safely.
praat_with_text <- function(text, line) {
  c(sprintf("@decode: \"%s\"", vapply(text, praat_codes, "")), sprintf(line, "decode.result$"))
}

praat_decode_proc <- c(
  "procedure decode: .codes$",
  "  .result$ = \"\"",
  "  .rest$ = .codes$",
  "  while .rest$ <> \"\"",
  "    .space = index (.rest$, \" \")",
  "    if .space = 0",
  "      .code$ = .rest$",
  "      .rest$ = \"\"",
  "    else",
  "      .code$ = left$ (.rest$, .space - 1)",
  "      .rest$ = mid$ (.rest$, .space + 1, length (.rest$))",
  "    endif",
  "    .result$ = .result$ + unicode$ (number (.code$))",
  "  endwhile",
  "endproc"
)

# Whether Praat refuses `lines` (a script run on its own).
praat_refuses <- function(lines, dir) {
  script <- tempfile("refuse", dir, fileext = ".praat")
  writeLines(enc2utf8(c(lines, praat_decode_proc)), script, useBytes = TRUE)
  out <- suppressWarnings(system2(praat_bin(), c("--no-pref-files", "--run", shQuote(script)), stdout = TRUE,
                                  stderr = TRUE))
  !is.null(attr(out, "status"))
}

praat_read_line <- function(path) sprintf("Read from file: %s", praat_string(path))

# `got` (a table from a verb) written by tg_write() as long UTF-8, one file
# per grid, compared byte for byte with the files Praat saved (`want`, in
# the order of the grids of `got`). Praat's `-0` is read as 0 where `zero`.
expect_praat_bytes <- function(got, want, what, zero = FALSE) {
  files <- unique(attr(got, "tiers")$file)
  mine <- file.path(dirname(want[[1L]]), sprintf("mine-%03d.TextGrid", seq_along(files)))
  tiers <- attr(got, "tiers")
  for (i in seq_along(files)) {
    # a grid left without items is in the tier table only
    suppressWarnings(tg_write(got[got$file == files[[i]], ], mine[[i]], tiers = tiers[tiers$file == files[[i]], ],
                              format = "long", encoding = "UTF-8"))
  }
  for (i in seq_along(want)) {
    a <- readBin(mine[[i]], "raw", file.size(mine[[i]]))
    b <- readBin(want[[i]], "raw", file.size(want[[i]]))
    if (zero) {
      text <- rawToChar(b)
      Encoding(text) <- "UTF-8"
      text <- gsub("= -0 \n", "= 0 \n", text, fixed = TRUE)
      b <- charToRaw(text)
    }
    if (!identical(a, b)) {
      testthat::fail(sprintf("%s, grid %d (%s): pelmora's bytes differ from Praat's:\n%s", what, i, files[[i]],
                             paste(utils::head(setdiff(strsplit(rawToChar(a), "\n")[[1]],
                                                       strsplit(rawToChar(b), "\n")[[1]]), 6), collapse = "\n")))
      return(invisible(FALSE))
    }
  }
  testthat::succeed()
  invisible(TRUE)
}
