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
