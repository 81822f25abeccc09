skip_if_not_installed("parallel")
cl <- psock_cluster(env = teardown_env())
# the workers elsewhere than this process (in their own temporary
# directories): relative paths must still work
invisible(parallel::clusterEvalQ(cl, setwd(tempdir())))

test_that("a table read on a cluster is the table read here, with its problems, tiers and warnings", {
  files <- c(cluster_fixtures(), test_path("fixtures", "no-such-file.TextGrid"))
  corpus <- corpus_dir()
  if (dir.exists(corpus)) files <- c(files, corpus)
  cases <- expand.grid(reader = c("tg_read", "tg_tiers"), chunk = c(16 * 2^20, 4000), on_error = c("warn", "stop"),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    read <- get(case$reader, asNamespace("pelmora"))
    here <- signalled(read(files, on_error = case$on_error))
    there <- withr::with_options(list(pelmora.chunk_bytes = case$chunk),
                                 signalled(read(files, on_error = case$on_error, cluster = cl)))
    info <- paste(case, collapse = " ")
    expect_identical(there, here, info = info)
    if (case$on_error == "warn") {
      expect_gt(nrow(tg_problems(there$value)), 10L)
      expect_gt(nrow(there$value), 50L)
    } else {
      expect_identical(here$error$class[1:2], c("pelmora_error_format", "pelmora_error"), info = info)
    }
  }
})

test_that("no files on a cluster are the empty table", {
  empty <- withr::local_tempdir()
  for (read in list(tg_read, tg_tiers)) {
    expect_identical(suppressWarnings(read(empty, cluster = cl)), suppressWarnings(read(empty)))
  }
})

test_that("an error on a worker is the error without a cluster, with its class and fields", {
  files <- c(test_path("fixtures", "small-long.TextGrid"), test_path("fixtures", "no-such-file.TextGrid"))
  here <- tryCatch(tg_read(files), error = identity)
  there <- tryCatch(tg_read(files, cluster = cl), error = identity)
  expect_s3_class(there, "pelmora_error_file")
  expect_identical(there, here)
})

test_that("`cluster` must be a cluster whose workers have pelmora", {
  path <- test_path("fixtures", "small-long.TextGrid")
  for (bad in list("localhost", list(), 2L)) {
    expect_error(tg_read(path, cluster = bad), class = "pelmora_error_argument")
  }
  bare <- parallel::makeCluster(1L)
  on.exit(parallel::stopCluster(bare))
  set_lib_paths(bare, character()) # R's own libraries only
  err <- expect_error(tg_read(path, cluster = bare), class = "pelmora_error_argument")
  expect_match(conditionMessage(err), "worker 1 of 1 cannot load pelmora")
  expect_error(tg_write(tg_read(path), tempfile(), cluster = bare), class = "pelmora_error_argument")
})

test_that("files are dealt into runs of consecutive files of similar total size", {
  cases <- list(
    list(weight = rep(1, 10), k = 2, runs = rep(1:2, each = 5)),
    list(weight = c(8, 1, 1, 1, 1, 1, 1, 1, 1), k = 2, runs = c(1, rep(2, 8))),
    list(weight = c(1, 1, 1), k = 5, runs = 1:3),
    list(weight = c(100, 1, 1, 100), k = 3, runs = c(1, 2, 2, 3)),
    list(weight = numeric(), k = 3, runs = integer())
  )
  for (case in cases) {
    expect_identical(pelmora:::deal_runs_(case$weight, case$k), as.integer(case$runs), info = toString(case$weight))
  }
})

test_that("tg_write() on a cluster writes the bytes it writes here", {
  files <- cluster_fixtures()
  grid <- suppressWarnings(tg_read(files, on_error = "warn"))
  grids <- unique(grid$file)
  here <- file.path(withr::local_tempdir(), basename(grids))
  there <- file.path(withr::local_tempdir(), basename(grids))
  withr::local_dir(dirname(there[1]))
  there <- basename(there)
  suppressWarnings(tg_write(grid, here))
  withr::with_options(list(pelmora.write_chunk_rows = 10), suppressWarnings(tg_write(grid, there, cluster = cl)))
  expect_identical(lapply(there, readBin, "raw", 1e6), lapply(here, readBin, "raw", 1e6))
  expect_identical(list.files(), basename(grids)) # no temporary files left
})

test_that("Praat's analyses read on a cluster are the table read here; classes are checked across chunks", {
  dir <- praat_analyses()
  for (class in c("Pitch", "Formant", "PitchTier")) {
    files <- file.path(dir, rep(c("text", "short", "binary"), 2L), paste0(rep(c("one", "two"), each = 3L), ".", class))
    here <- praat_read(files)
    # one chunk per file: the tables of many chunks put together
    there <- withr::with_options(list(pelmora.chunk_bytes = 1), praat_read(files, cluster = cl))
    expect_identical(there, here, label = class)
  }
  mixed <- file.path(dir, "text", c("one.Pitch", "two.Pitch", "one.Formant"))
  err <- withr::with_options(list(pelmora.chunk_bytes = 1),
                             tryCatch(praat_read(mixed, cluster = cl), error = identity))
  expect_s3_class(err, "pelmora_error_argument")
  expect_match(conditionMessage(err), "2 classes, Pitch .*Formant")
})

test_that("a FORK cluster reads the same table", {
  skip_on_os("windows")
  fork <- parallel::makeCluster(2L, type = "FORK")
  on.exit(parallel::stopCluster(fork))
  files <- cluster_fixtures()
  here <- suppressWarnings(tg_read(files, on_error = "warn"))
  there <- withr::with_options(list(pelmora.chunk_bytes = 4000),
                               suppressWarnings(tg_read(files, on_error = "warn", cluster = fork)))
  expect_identical(there, here)
})

test_that("a worker that dies is an error naming the files it held, never a partial table", {
  skip_on_os("windows")
  files <- cluster_fixtures()
  doomed <- test_path("fixtures", "small-long.TextGrid")
  # reads its chunk, unless the chunk holds `doomed`: then its process ends
  reader <- function(src, args, progress) {
    if (doomed %in% src$name) tools::pskill(Sys.getpid(), tools::SIGKILL)
    pelmora:::items_reader_(src, args, progress)
  }
  environment(reader) <- list2env(list(doomed = doomed), parent = baseenv())
  src <- pelmora:::file_sources_(files)
  args <- list(encoding = "auto", on_error = "warn")
  for (type in c("PSOCK", "FORK")) {
    doomed_cluster <- if (type == "PSOCK") psock_cluster() else parallel::makeCluster(2L, type = "FORK")
    if (type == "FORK") withr::defer(close_cluster(doomed_cluster))
    err <- withr::with_options(list(pelmora.chunk_bytes = 4000), expect_error(
      pelmora:::read_chunked_(src, reader, args, doomed_cluster, NULL, "items", FALSE),
      class = "pelmora_error_worker"
    ))
    expect_s3_class(err, "pelmora_error_file")
    expect_true(doomed %in% err$files, info = type)
    expect_match(conditionMessage(err), "stopped before it was done with the", info = type)
  }
})

# Last: once mirai has run, this process has threads of mirai's own, and
# a process forked from it (a FORK worker) may crash.
test_that("a mirai cluster reads the same table and gives the same errors", {
  skip_if_not_installed("mirai")
  mc <- mirai::make_cluster(2L)
  on.exit(parallel::stopCluster(mc))
  set_lib_paths(mc, .libPaths())
  files <- cluster_fixtures()
  here <- signalled(tg_read(files, on_error = "warn"))
  there <- withr::with_options(list(pelmora.chunk_bytes = 4000), signalled(tg_read(files, on_error = "warn", cluster = mc)))
  expect_identical(there, here)
  expect_identical(signalled(tg_read(files, cluster = mc)), signalled(tg_read(files)))
})
