# Speed of the analysis verbs on many times and items: tg_at() for 10^6
# times, in one grid and spread over 1,000 grids, and tg_nest() for 10^6
# phones in words; rPraat's lookup of one time at a time for scale, when it
# is installed. Run after `make install`: R_LIBS=lib Rscript bench/verbs.R
suppressPackageStartupMessages(library(pelmora))

# An item table of `grids` grids, each with a "words" tier of `words`
# intervals and a "phones" tier of 5 phones per word, 1 s per word.
make_items <- function(grids, words) {
  phones <- 5L * words
  one <- function(n, width, name, tier) {
    data.frame(tier = tier, tier_name = name, tier_class = "IntervalTier", index = seq_len(n),
               xmin = (seq_len(n) - 1) * width, xmax = seq_len(n) * width,
               label = sprintf("%s%d", substr(name, 1, 1), seq_len(n)), stringsAsFactors = FALSE)
  }
  grid <- rbind(one(words, 1, "words", 1L), one(phones, 0.2, "phones", 2L))
  files <- sprintf("grid%04d.TextGrid", seq_len(grids))
  out <- grid[rep(seq_len(nrow(grid)), grids), ]
  out <- cbind(file = rep(files, each = nrow(grid)), out, stringsAsFactors = FALSE)
  rownames(out) <- NULL
  out
}

# Elapsed seconds of `reps` runs (best and median), and the user and system
# CPU seconds of the best. System time is mostly the kernel handing R fresh
# pages for its vectors, which depends much on the machine.
time_it <- function(label, expr, reps = 5L) {
  times <- vapply(seq_len(reps), function(i) system.time(force(expr()))[c("elapsed", "user.self", "sys.self")], numeric(3))
  best <- which.min(times[1, ])
  cat(sprintf("%-60s best %.3f s (user %.3f, sys %.3f), median %.3f s, %d runs\n", label, times[1, best],
              times[2, best], times[3, best], stats::median(times[1, ]), reps))
}

set.seed(1)
n <- 1e6

one <- make_items(1L, 20000L)          # 20,000 words, 100,000 phones
t1 <- stats::runif(n, -10, 20010)
time_it("tg_at(): 10^6 times, one grid of 10^5 phones", function() tg_at(one, t1, "phones"))

many <- make_items(1000L, 20L)         # 1,000 grids, 20 words and 100 phones each
files <- unique(many$file)
tf <- sample(files, n, replace = TRUE)
t2 <- stats::runif(n, -1, 21)
time_it("tg_at(): 10^6 times over 1,000 grids of 100 phones", function() tg_at(many, t2, "phones", file = tf))

big <- make_items(1000L, 200L)         # 1,000 grids: 10^6 phones, 200,000 words
cat(sprintf("tg_nest() input: %d rows\n", nrow(big)))
time_it("tg_nest(): 10^6 phones in 200,000 words, 1,000 grids", function() tg_nest(big, "phones", "words"))

if (requireNamespace("rPraat", quietly = TRUE)) {
  # rPraat looks up one time per call: 10^4 times in a grid of 100 phones,
  # for scale.
  tg <- rPraat::tg.createNewTextGrid(0, 20)
  tg <- rPraat::tg.insertNewIntervalTier(tg, 1, "phones")
  for (b in seq(0.2, 19.8, by = 0.2)) tg <- rPraat::tg.insertBoundary(tg, "phones", b)
  small <- make_items(1L, 20L)
  t3 <- stats::runif(1e4, 0, 20)
  time_it("rPraat::tg.getIntervalIndexAtTime(): 10^4 times, one by one",
          function() vapply(t3, function(t) rPraat::tg.getIntervalIndexAtTime(tg, "phones", t), 0), reps = 3L)
  time_it("tg_at(): the same 10^4 times", function() tg_at(small, t3, "phones"))
  stopifnot(identical(as.integer(vapply(t3, function(t) rPraat::tg.getIntervalIndexAtTime(tg, "phones", t), 0)),
                      tg_at(small, t3, "phones")$index))
}
