# Writes long-format TextGrids for the benchmarks: `write_long_textgrid()`
# makes one file of `n_tiers` interval tiers with `n` intervals each, with
# times of realistic precision and one-word labels (some empty).
write_long_textgrid <- function(path, n, n_tiers = 1L, seed = 1L) {
  set.seed(seed)
  words <- c("", "the", "a", "speech", "sound", "praat", "\u0259", "word", "sil", "hello")
  con <- file(path, open = "wb")
  on.exit(close(con))
  total <- n * 0.25
  header <- c(
    'File type = "ooTextFile"', 'Object class = "TextGrid"', "",
    "xmin = 0 ", sprintf("xmax = %s ", format(total, digits = 17)),
    "tiers? <exists> ", sprintf("size = %d ", n_tiers), "item []: "
  )
  writeLines(enc2utf8(header), con, useBytes = TRUE)
  for (t in seq_len(n_tiers)) {
    bounds <- c(0, sort(stats::runif(n - 1L, 0, total)), total)
    tier <- c(
      sprintf("    item [%d]:", t), '        class = "IntervalTier" ',
      sprintf('        name = "tier%d" ', t), "        xmin = 0 ",
      sprintf("        xmax = %s ", format(total, digits = 17)),
      sprintf("        intervals: size = %d ", n)
    )
    writeLines(tier, con, useBytes = TRUE)
    i <- seq_len(n)
    body <- sprintf(
      '        intervals [%d]:\n            xmin = %s \n            xmax = %s \n            text = "%s" ',
      i, format_time(bounds[i]), format_time(bounds[i + 1L]),
      sample(words, n, replace = TRUE)
    )
    writeLines(enc2utf8(body), con, useBytes = TRUE)
  }
  invisible(path)
}

# Times with up to 17 significant digits (C's %g drops trailing zeros).
format_time <- function(x) {
  trimws(formatC(x, digits = 17, format = "g"))
}

# The files the benchmarks share, made once under `bench_dir` (a variable of
# the script that sources this one) and kept for the next run: a long-format
# file of `n` intervals in one tier, and a directory of `n` files of 4 tiers x
# 50 intervals (a stamp file marks it complete).
long_file <- function(n) {
  path <- file.path(bench_dir, sprintf("long-%d.TextGrid", as.integer(n)))
  if (!file.exists(path)) {
    tmp <- paste0(path, ".part")
    write_long_textgrid(tmp, n)
    file.rename(tmp, path)
  }
  path
}

many_files <- function(n) {
  dir <- file.path(bench_dir, sprintf("files-%d", n))
  stamp <- file.path(bench_dir, sprintf("files-%d.done", n))
  if (!file.exists(stamp)) {
    unlink(dir, recursive = TRUE)
    dir.create(dir)
    for (k in seq_len(n)) {
      write_long_textgrid(file.path(dir, sprintf("grid-%05d.TextGrid", k)), 50, n_tiers = 4L, seed = k)
    }
    file.create(stamp)
  }
  dir
}

# Timing: CPU seconds of a system.time() (this process and its children), and
# the best of `reps` runs of each function of `fs`.
cpu_of <- function(t) sum(t[c("user.self", "sys.self", "user.child", "sys.child")], na.rm = TRUE)

# Runs each function of the list `fs` `reps` times, taking turns so that the
# machine's changing load falls on all of them alike; keeps for each its
# best (least) wall time, with that run's CPU time and value.
best_of <- function(reps, fs) {
  best <- lapply(fs, function(f) list(elapsed = Inf, cpu = NA, value = NULL))
  for (i in seq_len(reps)) {
    for (k in seq_along(fs)) {
      gc()
      t <- system.time(value <- fs[[k]]())
      if (t[["elapsed"]] < best[[k]]$elapsed) {
        best[[k]] <- list(elapsed = t[["elapsed"]], cpu = cpu_of(t), value = value)
      }
    }
  }
  best
}
