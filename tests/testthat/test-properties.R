# Properties of tg_parse() and the native entries over many inputs: every
# prefix of real files, random and mutated bytes, the preserve list after
# failing calls, and results under gctorture(). Heavier variants run with
# PELMORA_SLOW_TESTS=1; PELMORA_REPORT=1 prints how many inputs were tried.

# Reads the prefixes of each file in `plan` (a list of list(path, bytes,
# lengths)) and returns one row per prefix: file, length, verdict, rows.
# Files are cut into chunks of prefixes so that the workers share the work.
run_prefix_plan <- function(plan) {
  chunks <- unlist(lapply(plan, function(p) {
    full <- parse_outcome(p$bytes)
    parts <- split(p$lengths, ceiling(seq_along(p$lengths) / 400))
    lapply(parts, function(lengths) {
      list(path = p$path, bytes = p$bytes, lengths = lengths, full = full)
    })
  }), recursive = FALSE)
  results <- prop_map(chunks, function(chunk) {
    full <- chunk$full$value
    ok <- !inherits(full, "error")
    chronological <- is_chronological(chunk$bytes)
    rows <- integer(length(chunk$lengths))
    verdict <- character(length(chunk$lengths))
    for (i in seq_along(chunk$lengths)) {
      bytes <- chunk$bytes[seq_len(chunk$lengths[i])]
      out <- parse_outcome(bytes)
      rows[i] <- if (inherits(out$value, "error")) NA_integer_ else nrow(out$value)
      # a file that cannot be read as a whole is held to the rule for any input
      verdict[i] <- if (ok) judge_prefix(out, full, chronological, bytes) else judge_random(bytes, out)
    }
    data.frame(file = chunk$path, length = chunk$lengths, verdict = verdict, rows = rows,
               chronological = chronological, stringsAsFactors = FALSE)
  })
  do.call(rbind, results)
}

good_verdicts <- c("same", "cut label", "subset", "format error", "table")

# Faults of a prefix run, one line per file (its first fault), with the call
# that shows it.
prefix_faults <- function(res) {
  bad <- res[!res$verdict %in% good_verdicts, ]
  bad <- bad[!duplicated(bad$file), ]
  sprintf("tg_parse(readBin(\"%s\", \"raw\", %d)): %s", bad$file, bad$length, bad$verdict)
}

# In a chronological file, a longer prefix never reads fewer items.
shrinking_reads <- function(res) {
  res <- res[res$chronological & !is.na(res$rows), ]
  res <- res[order(res$file, res$length), ]
  drop <- unlist(lapply(split(res, res$file), function(r) {
    k <- which(diff(r$rows) < 0L)
    if (length(k) > 0L) sprintf("%s: %d rows at %d bytes, %d at %d", r$file[1], r$rows[k[1]],
                                r$length[k[1]], r$rows[k[1] + 1L], r$length[k[1] + 1L])
  }))
  as.character(drop)
}

test_that("every prefix of a fixture reads as the whole, as a part of it, or fails as a format error", {
  paths <- c(list.files(test_path("fixtures"), pattern = "\\.TextGrid$", full.names = TRUE),
             list.files(test_path("fixtures", "binary"), pattern = "\\.TextGrid$", full.names = TRUE))
  readable <- vapply(paths, function(p) !inherits(parse_outcome(file_bytes(p))$value, "error"), NA)
  paths <- paths[readable]
  expect_gte(length(paths), 22L)
  plan <- lapply(paths, function(p) {
    bytes <- file_bytes(p)
    list(path = p, bytes = bytes, lengths = seq.int(0L, length(bytes) - 1L))
  })
  res <- run_prefix_plan(plan)
  prop_report("fixture prefixes: %d of %d files (%s)", nrow(res), length(paths),
              paste(names(table(res$verdict)), table(res$verdict), sep = " ", collapse = ", "))
  expect_identical(prefix_faults(res), character())
  expect_identical(shrinking_reads(res), character())
  # the rules are put to work: a text file that ends in white space reads
  # whole without it, and chronological files read in parts
  spaced <- paths[vapply(paths, function(p) isTRUE(grepl("[[:space:]]$", praat_decode(file_bytes(p)))), NA)]
  expect_gte(length(spaced), 15L)
  expect_setequal(intersect(spaced, res$file[res$verdict == "same"]), spaced)
  expect_setequal(unique(res$file[res$verdict == "subset"]), unique(res$file[res$chronological]))
})

test_that("prefixes of the shared corpus files hold to the same rules", {
  dir <- corpus_dir()
  skip_if_not(dir.exists(dir), "the shared corpus is not here")
  paths <- list.files(dir, pattern = "\\.TextGrid$", full.names = TRUE)
  expect_gte(length(paths), 30L)
  slow <- prop_slow()
  plan <- lapply(paths, function(p) {
    bytes <- file_bytes(p)
    # by default every prefix up to 1 KB (2 KB, and all of a file of at
    # most 20 KB, when slow); a whole read of the largest files takes a
    # while, so fewer of those near their end
    tail <- if (!slow && length(bytes) > 1e6) 8L else 64L
    lengths <- if (slow) {
      prefix_lengths(bytes, head = 2048L, all_up_to = 20480L, tail = tail)
    } else {
      prefix_lengths(bytes, head = 1024L, tail = tail)
    }
    list(path = p, bytes = bytes, lengths = lengths)
  })
  res <- run_prefix_plan(plan)
  prop_report("corpus prefixes: %d of %d files (%s)", nrow(res), length(paths),
              paste(names(table(res$verdict)), table(res$verdict), sep = " ", collapse = ", "))
  expect_identical(prefix_faults(res), character())
  expect_identical(shrinking_reads(res), character())
  expect_gt(sum(res$verdict == "same"), 0L)
})

test_that("the judges of these properties tell faults from good outcomes", {
  text <- short_textgrid(paste('2 "IntervalTier" "w" 0 1 2 0 0.5 "a ""b"" c" 0.5 1 "d"',
                               '"TextTier" "p" 0 1 1 0.5 "x"'))
  full <- tg_parse(text)[-1L]
  edit <- function(f) {
    x <- f(full)
    x$index <- sequence(rle(x$tier)$lengths)
    list(value = x, warnings = character())
  }
  format_error <- tryCatch(tg_parse("x"), error = identity)
  zero_warning <- "<text>: ignored 2 zero bytes, as Praat does"
  cases <- list(
    # outcome, chronological, verdict ("fault" for any fault)
    list(list(value = full, warnings = character()), FALSE, "same"),
    list(list(value = full, warnings = zero_warning), FALSE, "same"),
    list(list(value = full, warnings = "something else"), FALSE, "fault"),
    list(list(value = format_error, warnings = character()), FALSE, "format error"),
    list(list(value = simpleError("boom"), warnings = character()), FALSE, "fault"),
    list(edit(function(x) x[-2L, ]), TRUE, "subset"),
    list(edit(function(x) x[-2L, ]), FALSE, "fault"),
    list(edit(function(x) x[c(2L, 1L, 3L), ]), TRUE, "fault"),
    list(edit(function(x) rbind(x, x[3L, ])), TRUE, "fault"),
    list(edit(function(x) { x$label[1L] <- "a "; x }), FALSE, "cut label"),
    list(edit(function(x) { x$label[1L] <- "a \"b"; x[1L, ] }), TRUE, "subset"),
    list(edit(function(x) { x$label[1L] <- "a"; x }), TRUE, "fault"),
    list(edit(function(x) { x$label[c(1L, 2L)] <- c("a ", ""); x }), TRUE, "fault"),
    list(edit(function(x) { x$xmax[1L] <- 0.25; x }), TRUE, "fault"),
    list(edit(function(x) { x$tier_name[3L] <- "q"; x }), TRUE, "fault"),
    list(edit(function(x) { x$index <- NULL; x }), TRUE, "fault")
  )
  for (k in seq_along(cases)) {
    got <- judge_prefix(cases[[k]][[1]], full, cases[[k]][[2]])
    want <- cases[[k]][[3]]
    if (want == "fault") want <- setdiff(got, good_verdicts)
    expect_identical(got, want, label = sprintf("prefix case %d", k))
  }

  bytes <- charToRaw(text)
  random_cases <- list(
    list(list(value = full, warnings = character()), "table"),
    list(edit(function(x) { x$label[2L] <- "dd"; x }), "fault"),
    list(edit(function(x) { x$label[1L] <- 'a ""b'; x }), "fault"),
    list(edit(function(x) { x$tier_name[1L] <- "ww"; x }), "fault"),
    list(edit(function(x) { x$xmax[1L] <- 0.75; x }), "fault"),
    list(edit(function(x) { x$xmin[2L] <- 1.5; x }), "fault"),
    list(edit(function(x) x[c(3L, 1L, 2L), ]), "fault"),
    list(list(value = full, warnings = "odd"), "fault"),
    list(list(value = full, warnings = zero_warning), "fault"), # there are no zero bytes
    list(list(value = simpleError("boom"), warnings = character()), "fault")
  )
  for (k in seq_along(random_cases)) {
    got <- judge_random(bytes, random_cases[[k]][[1]])
    want <- random_cases[[k]][[2]]
    if (want == "fault") want <- setdiff(got, c(good_verdicts, "table (binary)"))
    expect_identical(got, want, label = sprintf("random case %d", k))
  }
  # labels are looked for with doubled quotes read as one and CR LF as LF
  crlf <- charToRaw(gsub("\n", "\r\n", short_textgrid('1 "TextTier" "p" 0 1 1 0.5 "x""\ny"')))
  expect_identical(judge_random(crlf), "table")
  # zero bytes in 8-bit text are dropped with a warning that counts them
  zeros <- append(crlf, as.raw(c(0L, 0L)), after = 20L)
  expect_identical(judge_random(zeros), "table")
  expect_false(judge_random(zeros, list(value = full, warnings = character())) %in% good_verdicts)
})

# --- Random and mutated inputs ---------------------------------------------------

# Judges every input in `inputs` (a list of raw vectors) in the workers.
judge_all <- function(inputs) {
  parts <- split(seq_along(inputs), ceiling(seq_along(inputs) / 250))
  verdicts <- prop_map(parts, function(k) vapply(inputs[k], judge_random, ""))
  unlist(verdicts, use.names = FALSE)
}

# The first input of each kind of fault, as a call that shows it; a long
# input is saved to a file (the inputs are the same on every run, too).
random_faults <- function(inputs, verdicts, kind) {
  bad <- which(!verdicts %in% c("format error", "table", "table (binary)"))
  bad <- bad[!duplicated(verdicts[bad])]
  vapply(bad, function(i) {
    call <- if (length(inputs[[i]]) <= 300L) {
      sprintf("tg_parse(as.raw(c(%s)))", paste0("0x", inputs[[i]], collapse = ","))
    } else {
      path <- tempfile("pelmora-fault-", fileext = ".bin")
      writeBin(inputs[[i]], path)
      sprintf("tg_parse(readBin(\"%s\", \"raw\", %d))", path, length(inputs[[i]]))
    }
    sprintf("%s input %d: %s: %s", kind[i], i, call, verdicts[i])
  }, "")
}

test_that("random and mutated bytes give a table drawn from the input, or a format error", {
  withr::local_seed(20240611)
  slow <- prop_slow()
  scale <- if (slow) 5L else 1L
  paths <- c(list.files(test_path("fixtures"), pattern = "\\.TextGrid$", full.names = TRUE),
             list.files(test_path("fixtures", "binary"), pattern = "\\.TextGrid$", full.names = TRUE))
  sources <- lapply(paths, function(p) {
    bytes <- file_bytes(p)
    binary <- length(bytes) >= 12L && identical(bytes[1:12], charToRaw("ooBinaryFile"))
    list(bytes = bytes, text = if (binary) NA_character_ else praat_decode(bytes),
         encode = encoder_like(bytes))
  })
  grids <- replicate(400L * scale, random_grid())
  grid_inputs <- lapply(grids, encode_randomly)
  inputs <- c(
    replicate(800L * scale, random_bytes(), simplify = FALSE),
    lapply(replicate(800L * scale, random_soup()), encode_randomly),
    grid_inputs,
    lapply(seq_len(2000L * scale), function(i) {
      s <- sources[[sample.int(length(sources), 1L)]]
      mutate_input(s$bytes, s$text, s$encode)
    }),
    lapply(seq_len(600L * scale), function(i) {
      text <- grids[[sample.int(length(grids), 1L)]]
      bytes <- encode_randomly(text)
      mutate_input(bytes, praat_decode(bytes), encoder_like(bytes))
    })
  )
  kind <- rep(c("random bytes", "token soup", "random grid", "mutated fixture", "mutated grid"),
              c(800L, 800L, 400L, 2000L, 600L) * scale)
  verdicts <- judge_all(inputs)
  prop_report("random inputs: %s", paste(sprintf("%s %d (%d tables)", unique(kind),
    tabulate(factor(kind, unique(kind))), tabulate(factor(kind[startsWith(verdicts, "table")], unique(kind)))),
    collapse = ", "))
  expect_identical(random_faults(inputs, verdicts, kind), character())
  # the generated grids are well formed; mutations of them and of the
  # fixtures still read now and then
  expect_identical(unique(verdicts[kind == "random grid"]), "table")
  expect_gt(mean(startsWith(verdicts[kind == "mutated fixture"], "table")), 0.1)
  expect_gt(mean(startsWith(verdicts[kind == "mutated grid"], "table")), 0.05)
})

# --- The preserve list -----------------------------------------------------------

test_that("failing calls leave cpp11's preserve list as long as they found it", {
  as_bytes <- function(x) {
    Encoding(x) <- "bytes"
    x
  }
  with_bytes_element <- c("1", "2\xff")
  Encoding(with_bytes_element) <- c("unknown", "bytes")
  text_of <- function(name) {
    t <- readChar(fixture(name), 1e5, useBytes = TRUE)
    Encoding(t) <- "UTF-8"
    t
  }
  malformed <- list.files(test_path("fixtures"), pattern = "^malformed-.*\\.TextGrid$", full.names = TRUE)
  malformed <- setdiff(malformed, fixture("malformed-number-letters.TextGrid")) # read by Praat
  calls <- c(
    list(
      numbers_null = function() praat_numbers(NULL),
      numbers_double = function() praat_numbers(c(1.5, 2)),
      numbers_list = function() praat_numbers(list("1")),
      numbers_bytes = function() praat_numbers(with_bytes_element),
      tokens_empty = function() tg_tokens(character()),
      tokens_two = function() tg_tokens(c("a", "b")),
      tokens_null = function() tg_tokens(NULL),
      tokens_number = function() tg_tokens(1),
      tokens_factor = function() tg_tokens(factor("a")),
      tokens_bytes = function() tg_tokens(as_bytes("a \xff")),
      read_missing = function() tg_read(tempfile(fileext = ".TextGrid")),
      parse_na = function() tg_parse(NA_character_),
      parse_text_fault = function() tg_parse(text_of("malformed-string-trailing-chars.TextGrid")),
      parse_text_cut = function() tg_parse(text_of("malformed-truncated-in-string.TextGrid")),
      parse_raw_utf16_odd = function() tg_parse(as.raw(c(0xFE, 0xFF, 0x00))),
      parse_raw_binary_cut = function() tg_parse(file_bytes(fixture("rich-binary.TextGrid"))[1:200])
    ),
    lapply(stats::setNames(malformed, basename(malformed)), function(p) function() tg_read(p))
  )
  expect_gte(length(calls), 25L)
  for (name in names(calls)) {
    expect_error(calls[[name]](), label = name)
    # ten failures in a row: a cell left behind by each would show as ten
    growth <- preserve_growth(for (i in 1:10) try(calls[[name]](), silent = TRUE))
    expect_equal(growth, 0, label = name)
  }
  # and the list is still used: a good call after them leaves it as it was too
  expect_equal(preserve_growth(tg_parse(file_bytes(fixture("small-long.TextGrid")))), 0)
})

# --- gctorture --------------------------------------------------------------------

# Compute the expected values first, run the same calls under torture, and
# compare only after it is off.
test_that("the native entries give the same results under gctorture()", {
  text <- enc2utf8("xmin = 0.5 text = \"caf\u00e9 \u0259\" \u8a9e ! \u00e9 comment\n\"\U0001F600\" -0 1e999 5e-05x")
  numbers <- enc2utf8(c("1.5", "5e-05", "12abc", ".5", "-0", NA, "\u00e9", "0x1p3", "1e999"))
  want_tokens <- tg_tokens(text)
  want_numbers <- praat_numbers(numbers)
  withr::defer(gctorture(FALSE))
  gctorture(TRUE)
  got_tokens <- tg_tokens(text)
  got_numbers <- praat_numbers(numbers)
  gctorture(FALSE)
  expect_identical(got_tokens, want_tokens)
  expect_identical(Encoding(got_tokens$tokens), Encoding(want_tokens$tokens))
  expect_identical(got_numbers, want_numbers)
  expect_identical(1 / got_numbers$value[5], -Inf)
})

test_that("tg_parse() of a small file gives the same table under gctorture()", {
  skip_if_not(Sys.getenv("PELMORA_GCTORTURE") == "1", "slow (about a minute): runs with PELMORA_GCTORTURE=1")
  inputs <- list(text = file_bytes(fixture("rich-short-utf8.TextGrid")),
                 binary = file_bytes(fixture("rich-binary.TextGrid")))
  want <- lapply(inputs, tg_parse)
  withr::defer(gctorture(FALSE))
  gctorture(TRUE)
  got <- lapply(inputs, tg_parse)
  gctorture(FALSE)
  expect_identical(got, want)
})
