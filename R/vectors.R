# Vector helpers that the writer and the verbs share: running maxima within
# groups, and tests over long vectors a piece at a time.

# Long vectors are tested and written in pieces of this many records (option
# `pelmora.write_piece`, for the tests), so that a big grid never has all
# its temporaries in memory at once. Smaller pieces keep less alive when R's
# collector runs, and so less that it promotes to an older generation only
# to be garbage there: with 16,384 records a write of 10^6 intervals peaks
# about 35 MB lower than with 65,536, at the same speed.
piece_size_ <- function() getOption("pelmora.write_piece", 16384L)

# The indices in from..to for which `test(lo, hi)`, given a piece lo..hi of
# them, is TRUE. Pieces keep a big grid's temporaries small: the memory R
# takes is set by what is alive at once.
which_in_pieces_ <- function(from, to, test, piece = piece_size_()) {
  if (from > to) return(integer())
  hits <- list()
  for (lo in seq.int(from, to, by = piece)) {
    hi <- min(to, lo + piece - 1L)
    hits[[length(hits) + 1L]] <- lo - 1L + which(test(lo, hi))
  }
  as.integer(unlist(hits))
}

# cummax() of `v` within each run of equal `g` (nondecreasing: grids,
# tiers), without a loop: the values' ranks are lifted by their group so
# that one cummax() over the whole vector restarts at each group.
running_max_by_ <- function(g, v) {
  n <- length(v)
  if (n < 2L || anyNA(v) || !is.unsorted(v) || !any(v[-1L] < v[-n] & g[-1L] == g[-n], na.rm = TRUE)) return(v)
  values <- sort(unique(v))
  rank <- match(v, values)
  lifted <- cummax(as.double(g) * (length(values) + 1) + rank)
  values[lifted - as.double(g) * (length(values) + 1)]
}

# The smallest (largest) `x` of each group 1..n of `g`; NA for a group
# without values.
group_min_ <- function(x, g, n) {
  out <- rep(NA_real_, n)
  o <- order(g, x)
  out[g[o][!duplicated(g[o])]] <- x[o][!duplicated(g[o])]
  out
}

group_max_ <- function(x, g, n) -group_min_(-x, g, n)
