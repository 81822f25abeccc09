# Running Praat from the tests: random TextGrids written by Praat in every
# format and encoding, and Praat's own reading of any TextGrid file, to
# compare tg_read() and tg_tiers() with. Used by test-read.R.

# --- Running Praat ------------------------------------------------------------

praat_bin <- function() {
  praat <- Sys.which("praat")
  if (!nzchar(praat)) testthat::skip("Praat is not installed")
  unname(praat)
}

praat_script <- function(name) {
  normalizePath(testthat::test_path("praat", name), mustWork = TRUE)
}

# Runs a Praat script with its form arguments; stops with Praat's messages
# when Praat fails. Returns stdout as UTF-8 lines.
praat_run <- function(script, args) {
  out <- tempfile("praat-out")
  err <- tempfile("praat-err")
  on.exit(unlink(c(out, err)))
  status <- system2(praat_bin(), c("--no-pref-files", "--run", shQuote(praat_script(script)), shQuote(args)),
                    stdout = out, stderr = err)
  if (!identical(as.integer(status), 0L)) {
    stop(sprintf("Praat failed (status %s) running %s:\n%s", status, script,
                 paste(readLines(err, warn = FALSE), collapse = "\n")), call. = FALSE)
  }
  readLines(out, encoding = "UTF-8", warn = FALSE)
}

# Praat's reading of `files` (one Praat run, dump-many.praat), as a list with
# one element per file, named by `keys`: list(read, grid, tiers, items) where
# `read` is FALSE when Praat refused the file; `grid` is c(xmin, xmax,
# ntiers) and the data frames hold Praat's printed strings (numbers as Praat
# prints them, texts escaped as dump.praat escapes them), in the shape of
# praat_tiers_view() and praat_items_view().
praat_dump_files <- function(files, keys = basename(files)) {
  list_file <- tempfile("praat-list", fileext = ".txt")
  on.exit(unlink(list_file))
  writeLines(normalizePath(files, mustWork = TRUE), list_file, useBytes = TRUE)
  praat_parse_dump(praat_run("dump-many.praat", list_file), keys)
}

praat_parse_dump <- function(lines, keys) {
  fields <- strsplit(lines, "\t", fixed = TRUE)
  kind <- vapply(fields, function(f) if (length(f)) f[[1]] else "", "")
  width <- c(file = 2L, grid = 4L, tier = 7L, item = 6L)[kind]
  if (anyNA(width)) stop("unexpected line in Praat's dump: ", lines[is.na(width)][1])
  # strsplit() drops a last empty field (an empty label or name)
  fields <- Map(function(f, n) {
    if (length(f) > n) stop("too many fields in Praat's dump line: ", paste(f, collapse = "|"))
    c(f, rep("", n - length(f)))
  }, fields, width)
  owner <- cumsum(kind == "file")
  if (sum(kind == "file") != length(keys)) stop("Praat's dump lists ", sum(kind == "file"), " files, not ", length(keys))
  rows <- function(k) {
    m <- matrix(unlist(fields[kind == k], use.names = FALSE), ncol = width[[which(kind == k)[1]]], byrow = TRUE)
    list(m = m, owner = owner[kind == k])
  }
  tiers <- if (any(kind == "tier")) rows("tier") else list(m = matrix("", 0, 7), owner = integer())
  items <- if (any(kind == "item")) rows("item") else list(m = matrix("", 0, 6), owner = integer())
  grids <- fields[kind == "grid"]
  grid_owner <- owner[kind == "grid"]
  out <- lapply(seq_along(keys), function(i) {
    g <- grids[grid_owner == i]
    if (length(g) == 0L) return(list(read = FALSE))
    g <- g[[1]]
    tm <- tiers$m[tiers$owner == i, , drop = FALSE]
    im <- items$m[items$owner == i, , drop = FALSE]
    tier_of_item <- as.integer(im[, 2])
    list(
      read = TRUE,
      grid = g[2:4],
      tiers = data.frame(
        tier = as.integer(tm[, 2]), tier_name = tm[, 4], tier_class = tm[, 3],
        xmin = tm[, 5], xmax = tm[, 6], size = as.integer(tm[, 7]),
        grid_xmin = rep(g[2], nrow(tm)), grid_xmax = rep(g[3], nrow(tm)),
        stringsAsFactors = FALSE
      ),
      items = data.frame(
        tier = tier_of_item, tier_name = tm[match(tier_of_item, as.integer(tm[, 2])), 4],
        tier_class = tm[match(tier_of_item, as.integer(tm[, 2])), 3],
        index = as.integer(im[, 3]), xmin = im[, 4], xmax = im[, 5], label = im[, 6],
        stringsAsFactors = FALSE
      )
    )
  })
  names(out) <- keys
  out
}

# --- Praat's way of printing --------------------------------------------------

# A number as Praat prints it: the first of %.15g, %.16g and %.17g that reads
# back as the same double; NaN and infinities as "--undefined--".
praat_format <- function(x) {
  x <- as.double(x)
  out <- sprintf("%.15g", x)
  finite <- is.finite(x)
  for (digits in c(16L, 17L)) {
    back <- praat_numbers(out)$value
    redo <- finite & !(!is.na(back) & back == x)
    out[redo] <- sprintf(paste0("%.", digits, "g"), x[redo])
  }
  out[!finite] <- "--undefined--"
  out
}

# A text escaped as dump.praat escapes it: \ \t \n \r.
praat_escape <- function(x) {
  x <- enc2utf8(x)
  x <- gsub("\\", "\\\\", x, fixed = TRUE)
  x <- gsub("\t", "\\t", x, fixed = TRUE)
  x <- gsub("\n", "\\n", x, fixed = TRUE)
  gsub("\r", "\\r", x, fixed = TRUE)
}

# tg_tiers() / tg_read() results in the shape of Praat's dump: numbers as
# Praat prints them, texts escaped, no file column.
praat_tiers_view <- function(tiers) {
  data.frame(
    tier = tiers$tier, tier_name = praat_escape(tiers$tier_name), tier_class = tiers$tier_class,
    xmin = praat_format(tiers$xmin), xmax = praat_format(tiers$xmax), size = tiers$size,
    grid_xmin = praat_format(tiers$grid_xmin), grid_xmax = praat_format(tiers$grid_xmax),
    stringsAsFactors = FALSE
  )
}

praat_items_view <- function(items) {
  data.frame(
    tier = items$tier, tier_name = praat_escape(items$tier_name), tier_class = items$tier_class,
    index = items$index, xmin = praat_format(items$xmin), xmax = praat_format(items$xmax),
    label = praat_escape(items$label),
    stringsAsFactors = FALSE
  )
}

# The doubles that Praat's printed numbers stand for (correctly rounded).
praat_values <- function(printed) {
  v <- praat_numbers(printed)$value
  v[printed == "--undefined--"] <- NaN
  v
}

# --- Comparing ----------------------------------------------------------------

# expect_identical(), with its detailed report, but quick on big data
# frames when they are the same.
expect_same <- function(object, expected, label) {
  if (identical(object, expected)) return(testthat::succeed())
  testthat::expect_identical(object, expected, label = label, expected.label = "Praat's reading")
}

# Checks tg_tiers() and tg_read() on one file against Praat's reading of it
# (an element of praat_dump_files()). A file Praat refuses must be refused
# with a format error. Returns the counts of what was compared.
# Whether `path` is an 8-bit text file with bytes 0x80-0x9F that
# Windows-1252 defines all of (with any of 81 8D 8F 90 9D pelmora too reads
# the file as Latin-1).
praat_reads_c1_ <- function(path) {
  bytes <- readBin(path, "raw", file.size(path))
  if (length(bytes) >= 2L && (identical(bytes[1:2], as.raw(c(0xFE, 0xFF))) ||
                              identical(bytes[1:2], as.raw(c(0xFF, 0xFE))))) return(FALSE)
  if (length(bytes) >= 12L && identical(bytes[1:12], charToRaw("ooBinaryFile"))) return(FALSE)
  if (any(bytes == as.raw(0L))) return(FALSE)  # UTF-16 without a byte-order mark
  text <- rawToChar(bytes)
  if (validUTF8(text)) return(FALSE)
  c1 <- bytes[bytes >= as.raw(0x80) & bytes <= as.raw(0x9F)]
  length(c1) > 0L && !any(c1 %in% as.raw(c(0x81, 0x8D, 0x8F, 0x90, 0x9D)))
}

praat_as_windows_1252_ <- function(x) {
  vapply(x, function(s) {
    codes <- utf8ToInt(s)
    c1 <- codes >= 0x80 & codes <= 0x9F
    if (!any(c1)) return(s)
    pieces <- vapply(codes, function(k) {
      if (k >= 0x80 && k <= 0x9F) iconv(rawToChar(as.raw(k)), "WINDOWS-1252", "UTF-8") else intToUtf8(k)
    }, "")
    enc2utf8(paste(pieces, collapse = ""))
  }, "", USE.NAMES = FALSE)
}

expect_praat_agrees <- function(path, key, praat) {
  if (!praat$read) {
    expect_error(tg_read(path), class = "pelmora_error_format", label = sprintf("tg_read() of %s, which Praat refuses", key))
    return(c(files = 1, tiers = 0, items = 0, numbers = 0, texts = 0))
  }
  got_tiers <- tryCatch(tg_tiers(path), error = identity)
  got_items <- tryCatch(tg_read(path), error = identity)
  for (got in list(got_tiers, got_items)) {
    if (inherits(got, "error")) {
      fail(sprintf("%s: Praat reads the file, pelmora fails: %s", key, conditionMessage(got)))
      return(c(files = 1, tiers = 0, items = 0, numbers = 0, texts = 0))
    }
  }
  want_t <- praat$tiers
  want_i <- praat$items
  if (praat_reads_c1_(path)) {
    # pelmora reads bytes 0x80-0x9F of 8-bit files as Windows-1252, where
    # Praat gives the control characters U+0080-U+009F.
    want_t$tier_name <- praat_as_windows_1252_(want_t$tier_name)
    want_i$tier_name <- praat_as_windows_1252_(want_i$tier_name)
    want_i$label <- praat_as_windows_1252_(want_i$label)
  }
  expect_same(as.character(nrow(got_tiers)), praat$grid[[3]], sprintf("%s: number of tiers", key))
  expect_same(praat_tiers_view(got_tiers), want_t, sprintf("%s: tg_tiers()", key))
  expect_same(praat_items_view(got_items), want_i, sprintf("%s: tg_read()", key))
  # The same numbers once more as doubles, as users get them.
  expect_same(
    list(got_tiers$xmin, got_tiers$xmax, got_tiers$grid_xmin, got_tiers$grid_xmax, got_items$xmin, got_items$xmax),
    list(praat_values(want_t$xmin), praat_values(want_t$xmax), praat_values(want_t$grid_xmin),
         praat_values(want_t$grid_xmax), praat_values(want_i$xmin), praat_values(want_i$xmax)),
    sprintf("%s: times as doubles", key)
  )
  c(files = 1, tiers = nrow(want_t), items = nrow(want_i),
    numbers = 4 * nrow(want_t) + 2 * nrow(want_i), texts = nrow(want_t) + nrow(want_i))
}

# --- Random grids ---------------------------------------------------------------

# Labels and tier names, by the encodings they need. The "latin1" ones are
# Latin-1 letters and signs (U+00A0 to U+00FF); the "full" ones need UTF-16 or
# UTF-8.
praat_label_pool <- list(
  ascii = c(
    "a", "hello world", "say \"hi\"", "\"", "\"\"", "a\"\"b\"", "\"quoted\"", "two\nlines", "end\n",
    "\nstart", "cr\rlf", "crlf\r\nnext", "tab\there", "\t", "!", "! comment?", "x ! y", "\"! not\"",
    " lead", "trail ", "  both  ", " ", "0.5", "-1e-05", "17", "<exists>", "<absent>", "xmin = 3",
    "intervals [2]:", "item []:", "\\", "\\sh", "back\\slash\\", "\"ooTextFile\"", "size = 0",
    "TextTier", "IntervalTier", "a;b,c", "{}[]()", "--undefined--"
  ),
  latin1 = c(
    "caf\u00e9", "na\u00efve", "\u00d1and\u00fa", "\u00c0\u00ff", "\u00df\u00fc\u00f6\u00e4",
    "\u00a9\u00ae\u00b0\u00b1", "\u00bf\u00a1", "\u00a0nbsp", "\u00d8resund", "\u00fe\u00e6\u00f0",
    "\u00d7\u00f7", "\u00bc\u00bd\u00be", "\u00ab\u00bb"
  ),
  full = c(
    "\u0259", "\u0283i\u02d0", "e\u0303", "\u8a9e", "\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8",
    "\u4e2d\u6587 \u5b57", "\U0001F600", "\U0001F44D\U0001F3FD", "a\U0001F600b", "\U0001D11E",
    "\U0001F1EB\U0001F1F7", "\u0141\u00f3d\u017a", "\u20ac", "\u2018single\u2019", "\u201cdouble\u201d",
    "\u2026", "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u043f\u0440\u0438\u0432\u0435\u0442",
    "\u05e2\u05d1\u05e8\u05d9\u05ea", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", "x\u200by",
    "x\ufeffy", "\ufeff", "line\u2028sep", "\u0ba4\u0bae\u0bbf\u0bb4\u0bcd"
  )
)

praat_name_pool <- list(
  ascii = c("words", "phones", "tones", "", " ", "two words", " lead", "trail ", "say \"x\"", "!",
            "! not a comment", "tier 1", "tab\tname", "line\nname", "\\"),
  latin1 = c("Phon\u00e8mes", "\u00e9t\u00e9"),
  full = c("\u8a9e", "\U0001F600", "\u0259 tier")
)

# Characters for random strings: what the text formats have to quote,
# escape or take care of.
praat_random_chars <- c(letters[1:6], "X", "0", "5", ".", "-", "e", " ", " ", "\"", "\"", "!", "\\", "\t",
                        "\n", "\r", "\v", "=", "[", "]", "<", ">", ":")

praat_pick <- function(x, n = 1L) x[sample.int(length(x), n, replace = TRUE)]

praat_texts_for <- function(mode, pool) {
  switch(mode,
    ascii = pool$ascii,
    latin1 = c(pool$ascii, pool$latin1),
    full = c(pool$ascii, pool$latin1, pool$full)
  )
}

praat_random_label <- function(mode) {
  r <- stats::runif(1)
  if (r < 0.15) return("")
  if (r < 0.3) return(paste(praat_pick(praat_random_chars, sample.int(12L, 1L)), collapse = ""))
  if (r < 0.45) return(paste(praat_pick(praat_texts_for(mode, praat_label_pool), 2L), collapse = praat_pick(c("", " ", "\n"))))
  praat_pick(praat_texts_for(mode, praat_label_pool))
}

# n distinct times in [a, b] (open unless `ends`), as Praat would take them:
# full-precision values, rounded ones, tiny offsets like 5e-05, times shared
# between tiers, and pairs 1e-9 or one or two ulps apart.
praat_random_times <- function(n, a, b, shared, ends = FALSE) {
  if (n == 0L) return(numeric())
  w <- b - a
  one <- function() {
    switch(praat_pick(c("uniform", "uniform", "rounded", "tiny", "shared", "shared")),
      uniform = a + w * stats::runif(1),
      rounded = round(a + w * stats::runif(1), praat_pick(1:4)),
      tiny = a + sample.int(9L, 1L) * 10^-praat_pick(4:6),
      shared = praat_pick(shared)
    )
  }
  t <- vapply(seq_len(n), function(i) one(), 0)
  close <- stats::runif(n) < 0.2
  if (any(close)) {
    base <- t[close]
    step <- ifelse(stats::runif(length(base)) < 0.5, 1e-9, abs(base) * 2^-52)
    t <- c(t, base + step)
  }
  if (ends && stats::runif(1) < 0.3) t <- c(t, praat_pick(c(a, b)))
  t <- t[if (ends) t >= a & t <= b else t > a & t < b]
  sort(unique(t))
}

# A random grid: a list of tiers, each list(class, name, xmin, xmax, times,
# labels); an interval tier has one label more than boundaries (`times`).
praat_random_grid <- function(mode) {
  xmin <- praat_pick(list(0, 0, 0, -2.5, stats::runif(1, -10, 10), 1358.89, 1e-04))[[1]]
  width <- praat_pick(list(1, 2.5, stats::runif(1, 0.001, 0.01), stats::runif(1, 100, 5000), 5e-04,
                           1e5 * stats::runif(1) + 1))[[1]]
  xmax <- xmin + width
  shared <- c(xmin + width * stats::runif(4), round(xmin + width * stats::runif(2), 2))
  own_domains <- stats::runif(1) < 0.35
  ntiers <- sample.int(5L, 1L)
  names <- character()
  lapply(seq_len(ntiers), function(i) {
    a <- xmin
    b <- xmax
    if (own_domains && i > 1L) {
      a <- xmin + width * praat_pick(c(0, 0.3 * stats::runif(1)))
      b <- xmax - width * praat_pick(c(0, 0.3 * stats::runif(1)))
    }
    class <- praat_pick(c("IntervalTier", "IntervalTier", "TextTier"))
    name <- if (length(names) && stats::runif(1) < 0.2) praat_pick(names) else praat_pick(praat_texts_for(mode, praat_name_pool))
    names <<- c(names, name)
    n <- praat_pick(c(0L, 0L, 1L, 2L, 3L, 5L, 8L, 12L, 40L))
    times <- praat_random_times(n, a, b, shared, ends = class == "TextTier")
    nlabels <- length(times) + (class == "IntervalTier")
    list(class = class, name = name, xmin = a, xmax = b, times = times,
         labels = vapply(seq_len(nlabels), function(k) praat_random_label(mode), ""))
  })
}

# Grids for the encoding edges: one interval tier with one text, made so that
# the Latin-1 preference writes bytes that are (or look like) something else.
praat_edge_grids <- function() {
  one <- function(label, name = "t") {
    list(list(class = "IntervalTier", name = name, xmin = 0, xmax = 1, times = 0.5, labels = c(label, "x")))
  }
  list(
    # U+0080..U+009F: Latin-1 bytes 80..9F, which Windows-1252 reads otherwise
    "edge-c1-80" = one("\u0080"),
    "edge-c1-mixed" = one("a\u0085b\u009f\u00e9"),
    # U+0081 is a byte that Windows-1252 leaves undefined
    "edge-c1-81" = one("\u0081\u00e9"),
    # Latin-1 bytes that happen to be valid UTF-8 ("Ã©" is C3 A9, "é")
    "edge-utf8-lookalike" = one("\u00c3\u00a9"),
    # ... an overlong form (C0 BF), not UTF-8
    "edge-overlong" = one("\u00c0\u00bf"),
    # ... a four-byte form (F0 BF BF BF, U+3FFFF)
    "edge-four-bytes" = one("\u00f0\u00bf\u00bf\u00bf"),
    # ... the five-byte form of old UTF-8 (F8 BF BF BF BF), not UTF-8 now
    "edge-five-bytes" = one("\u00f8\u00bf\u00bf\u00bf\u00bf"),
    # Characters that Praat's UTF-16 reading takes as line breaks
    "edge-unicode-breaks" = one("a\u000cb\u0085c\u2028d\u2029e\u000bf\u001eg", name = "n\u2029m"),
    # Subnormal, tiny and huge times
    "edge-extreme-times" = list(
      list(class = "IntervalTier", name = "tiny", xmin = 0, xmax = 1e-300,
           times = c(5e-324, 1e-310, 2.2250738585072014e-308), labels = c("a", "b", "c", "d")),
      list(class = "TextTier", name = "huge", xmin = -1e300, xmax = 1e300,
           times = c(-1e300, -1.2345678901234567e299, 0, 0.1, 1.7976931348623157e299, 1e300),
           labels = c("-1e300", "b", "0", "d", "e", "1e300"))
    ),
    # A point tier whose name's second line, in the chronological format's
    # "! name:" comments, reads as one more point
    "edge-chrono-ghost" = list(list(class = "TextTier", name = "n\n1 0.9 \"ghost\" ", xmin = 0, xmax = 1,
                                    times = 0.5, labels = "p")),
    # ... or as a quote that Praat then cannot read past
    "edge-chrono-quote" = list(
      list(class = "TextTier", name = "x\n2 0.75", xmin = 0, xmax = 1, times = 0.5, labels = "p"),
      list(class = "IntervalTier", name = "y\n\"q", xmin = 0, xmax = 1, times = 0.25, labels = c("", ""))
    )
  )
}

praat_codes <- function(x) paste(utf8ToInt(enc2utf8(x)), collapse = " ")
praat_time <- function(x) sprintf("%.17g", x)

# The lines of random.praat's instruction file for one grid.
praat_instructions <- function(grid, name) {
  tier_lines <- lapply(grid, function(t) {
    head <- c(paste("tier", praat_time(t$xmin), praat_time(t$xmax), t$class, sep = "\t"),
              paste("name", praat_codes(t$name), sep = "\t"))
    body <- if (t$class == "IntervalTier") {
      c(paste("boundary", praat_time(t$times), sep = "\t")[seq_along(t$times)],
        paste("text", seq_along(t$labels), vapply(t$labels, praat_codes, ""), sep = "\t"))
    } else {
      paste("point", praat_time(t$times), vapply(t$labels, praat_codes, ""), sep = "\t")[seq_along(t$times)]
    }
    c(head, body)
  })
  c(unlist(tier_lines), paste("save", name, sep = "\t"))
}

# What Praat should hold for a grid, in the shape of praat_dump_files().
praat_expected <- function(grid) {
  xmin <- min(vapply(grid, `[[`, 0, "xmin"))
  xmax <- max(vapply(grid, `[[`, 0, "xmax"))
  sizes <- vapply(grid, function(t) length(t$labels), 0L)
  tiers <- data.frame(
    tier = seq_along(grid), tier_name = praat_escape(vapply(grid, `[[`, "", "name")),
    tier_class = vapply(grid, `[[`, "", "class"),
    xmin = praat_format(vapply(grid, `[[`, 0, "xmin")), xmax = praat_format(vapply(grid, `[[`, 0, "xmax")),
    size = sizes, grid_xmin = rep(praat_format(xmin), length(grid)),
    grid_xmax = rep(praat_format(xmax), length(grid)), stringsAsFactors = FALSE
  )
  items <- do.call(rbind, lapply(seq_along(grid), function(i) {
    t <- grid[[i]]
    if (t$class == "IntervalTier") {
      a <- c(t$xmin, t$times)
      b <- c(t$times, t$xmax)
    } else {
      a <- b <- t$times
    }
    data.frame(tier = rep(i, length(a)), tier_name = rep(praat_escape(t$name), length(a)),
               tier_class = rep(t$class, length(a)), index = seq_along(a),
               xmin = praat_format(a), xmax = praat_format(b), label = praat_escape(t$labels),
               stringsAsFactors = FALSE)
  }))
  rownames(items) <- NULL
  list(read = TRUE, grid = c(praat_format(xmin), praat_format(xmax), as.character(length(grid))),
       tiers = tiers, items = items)
}

praat_formats <- c("long", "short", "chrono", "binary")
praat_encodings <- c("utf8", "utf16", "latin1")

# Has Praat write `grids` (a named list) into `dir` in every format and
# encoding (random.praat, one Praat run). Returns a data frame with one row
# per file: grid, format, encoding, path.
praat_write_grids <- function(grids, dir) {
  instructions <- file.path(dir, "instructions.txt")
  lines <- unlist(Map(praat_instructions, grids, names(grids)), use.names = FALSE)
  writeLines(lines, instructions, useBytes = TRUE)
  praat_run("random.praat", c(instructions, dir))
  files <- expand.grid(format = praat_formats, encoding = praat_encodings, grid = names(grids),
                       stringsAsFactors = FALSE)[c("grid", "format", "encoding")]
  files$path <- file.path(dir, sprintf("%s-%s-%s.TextGrid", files$grid, files$format, files$encoding))
  files
}

# The shared corpus of TextGrids from the wild, or a skip.
praat_corpus_dir <- function() {
  dirs <- c(Sys.getenv("PELMORA_CORPUS"),
            file.path(testthat::test_path(), "..", "..", "..", "shared", "corpus"))
  dirs <- dirs[nzchar(dirs) & dir.exists(dirs)]
  if (length(dirs) == 0L) testthat::skip("the shared corpus is not here")
  normalizePath(dirs[[1]])
}

# The item and tier tables of the shared corpus (or a skip), the files that
# cannot be read left out quietly.
praat_corpus_tables <- function() {
  dir <- praat_corpus_dir()
  list(items = suppressWarnings(tg_read(dir, on_error = "warn")),
       tiers = suppressWarnings(tg_tiers(dir, on_error = "warn")))
}
