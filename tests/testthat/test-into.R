skip_if_not_installed("nanoparquet")

# The Parquet files `paths` under `dir` read back and bound in the order
# of their names, as one data frame.
read_parts <- function(dir) {
  paths <- sort(list.files(dir, pattern = "\\.parquet$", full.names = TRUE))
  parts <- lapply(paths, function(p) as.data.frame(nanoparquet::read_parquet(p)))
  out <- do.call(rbind, parts)
  rownames(out) <- NULL
  out
}

plain <- function(x) {
  x <- as.data.frame(x)
  attributes(x) <- attributes(x)[c("names", "class", "row.names")]
  rownames(x) <- NULL
  x
}

test_that("the parts read back and bound are the table and its tier table, with the problems", {
  files <- c(cluster_fixtures(), test_path("fixtures", "no-such-file.TextGrid"))
  here <- signalled(tg_read(files, on_error = "warn"))
  whole <- here$value
  into <- file.path(withr::local_tempdir(), "corpus")
  written <- withr::with_options(list(pelmora.chunk_bytes = 4000),
                                 signalled(tg_read(files, on_error = "warn", into = into)))
  expect_identical(written$warnings, here$warnings)
  paths <- written$value
  expect_gt(sum(grepl("/items/part-", paths)), 5L)
  expect_identical(as.vector(paths), c(sort(list.files(file.path(into, "items"), full.names = TRUE)),
                            sort(list.files(file.path(into, "tiers"), full.names = TRUE))))
  expect_identical(read_parts(file.path(into, "items")), plain(whole))
  expect_identical(read_parts(file.path(into, "tiers")), plain(attr(whole, "tiers")))
  expect_identical(tg_problems(paths), tg_problems(whole))

  tiers_into <- file.path(withr::local_tempdir(), "tiers")
  suppressWarnings(tg_tiers(files, on_error = "warn", into = tiers_into))
  expect_identical(list.files(tiers_into), "tiers")
  expect_identical(read_parts(file.path(tiers_into, "tiers")), plain(attr(whole, "tiers")))
})

test_that("the parts keep plain column types: UTF-8 strings, doubles, integers", {
  path <- test_path("fixtures", "rich-long-utf8.TextGrid")
  into <- withr::local_tempdir()
  paths <- tg_read(path, into = into)
  types <- function(p) {
    s <- nanoparquet::read_parquet_schema(p)
    s <- s[!is.na(s$type), ]
    stats::setNames(ifelse(s$type == "BYTE_ARRAY", s$converted_type, s$type), s$name)
  }
  expect_identical(types(paths[1]), c(file = "UTF8", tier = "INT32", tier_name = "UTF8", tier_class = "UTF8",
                                      index = "INT32", xmin = "DOUBLE", xmax = "DOUBLE", label = "UTF8"))
  expect_identical(types(paths[2])[c("size", "grid_xmax", "encoding")],
                   c(size = "INT32", grid_xmax = "DOUBLE", encoding = "UTF8"))
  back <- nanoparquet::read_parquet(paths[1])
  expect_identical(back$label, tg_read(path)$label)
  expect_true(any(grepl("[^ -~]", back$label)))
})

test_that("on a cluster, each worker writes the parts of its chunks", {
  skip_if_not_installed("parallel")
  cl <- psock_cluster()
  invisible(parallel::clusterEvalQ(cl, setwd(tempdir())))
  files <- normalizePath(cluster_fixtures())
  here <- file.path(withr::local_tempdir(), "here")
  withr::local_dir(withr::local_tempdir())
  there <- "there" # relative to this process's directory, not the workers'
  withr::local_options(list(pelmora.chunk_bytes = 4000))
  a <- suppressWarnings(tg_read(files, on_error = "warn", into = here))
  b <- suppressWarnings(tg_read(files, on_error = "warn", into = there, cluster = cl))
  expect_identical(basename(b), basename(a))
  expect_identical(tg_problems(b), tg_problems(a))
  for (table in c("items", "tiers")) {
    expect_identical(read_parts(file.path(there, table)), read_parts(file.path(here, table)))
  }
  pids <- unlist(parallel::clusterEvalQ(cl, Sys.getpid()))
  expect_false(Sys.getpid() %in% pids)
})

test_that("no files make one empty part with the table's columns", {
  empty <- withr::local_tempdir()
  into <- withr::local_tempdir()
  paths <- suppressWarnings(tg_read(empty, into = into))
  expect_length(paths, 2L)
  expect_identical(read_parts(file.path(into, "items")), plain(suppressWarnings(tg_read(empty))))
})

test_that("`into` must be a directory without Parquet files; an error leaves no parts", {
  path <- test_path("fixtures", "small-long.TextGrid")
  dir <- withr::local_tempdir()
  tg_read(path, into = dir)
  expect_error(tg_read(path, into = dir), class = "pelmora_error_argument")
  file <- withr::local_tempfile()
  writeLines("x", file)
  for (bad in list(file, NA_character_, c("a", "b"), 1)) {
    expect_error(tg_read(path, into = bad), class = "pelmora_error_argument")
  }
  files <- c(path, test_path("fixtures", "malformed-dot-number.TextGrid"), path)
  fresh <- file.path(withr::local_tempdir(), "fresh")
  withr::with_options(list(pelmora.chunk_bytes = 100),
                      expect_error(tg_read(files, into = fresh), class = "pelmora_error_format"))
  expect_identical(list.files(fresh, recursive = TRUE), character())
})

test_that("Praat's analyses go into parts of their own, which bound are the table", {
  files <- file.path(praat_analyses(), rep(c("text", "binary"), 2L), paste0(rep(c("one", "two"), each = 2L), ".Pitch"))
  whole <- praat_read(files)
  into <- file.path(withr::local_tempdir(), "pitch")
  paths <- withr::with_options(list(pelmora.chunk_bytes = 1), praat_read(files, into = into))
  expect_identical(as.vector(paths), sort(list.files(file.path(into, "analyses"), full.names = TRUE)))
  expect_gt(length(paths), 1L)
  expect_identical(read_parts(file.path(into, "analyses")), plain(whole))
})
