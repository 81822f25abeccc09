# What the readers of value streams share: the runs of values that are
# each file's, and checks of the values at given positions that give fault
# records. A reader checks a field of all its files (or tiers, or items) at
# once; every fault it finds is a record with its value's position, and a
# file's first fault in reading order is the one it reports.

# The runs of equal `file`, and an empty run for each of `ids` that has no
# values: `file`, `start` (the position before its first value) and `last`
# (its last value's position; `start` for an empty run).
value_runs_ <- function(file, ids) {
  n <- length(file)
  ends <- if (n == 0L) integer() else c(which(file[-1L] != file[-n]), n)
  starts <- c(0L, ends[-length(ends)])[seq_along(ends)]
  empty <- setdiff(ids, file[ends])
  list(file = c(file[ends], empty), start = c(starts, integer(length(empty))),
       last = c(ends, integer(length(empty))))
}

# Whether the values at positions `i` of the files whose last values are
# at `last` are there, of kind `want` and read well.
value_ok_ <- function(val, i, last, want) {
  ok <- i <= last
  if (length(want) > 1L) want <- want[ok]
  ok[ok] <- val$kind[i[ok]] == want & val$status[i[ok]] != status_bad
  ok
}

# Faults where the values at positions `i` (of runs `r`, whose last values
# are at `last`) are not of kind `want`; `what` says what the value is, the
# rest where it stands. Returns list(ok, faults).
check_kind_ <- function(val, r, i, last, want, what, ...) {
  ok <- value_ok_(val, i, last, want)
  bad <- which(!ok)
  list(ok = ok, faults = if (length(bad) > 0L) {
    faults_at_(bad, r, i, paste(kind_names[want], what), ...)
  })
}

# Faults where `holds` is FALSE (NA: not looked at) for the values at `i`.
# `expected` may be a function that words it for the elements `bad`.
check_value_ <- function(holds, r, i, expected, ...) {
  bad <- which(holds %in% FALSE)
  if (length(bad) > 0L) faults_at_(bad, r, i, expected, ...)
}

# Fault records for the elements `bad` of values at positions `i` of runs
# `r`; `expected` and the place fields (...) hold one value or one per
# element.
faults_at_ <- function(bad, r, i, expected, ...) {
  if (is.function(expected)) expected <- expected(bad)
  pick <- function(x) if (length(x) == 1L) rep.int(x, length(bad)) else x[bad]
  place <- lapply(list(...), pick)
  do.call(new_faults_, c(list(file = r[bad], at = i[bad], expected = pick(expected)), place))
}

# What is expected of an xmax (`what`) less than its xmin (`xmin`), worded
# only for the faults `bad`.
not_less_ <- function(what, xmin) {
  force(xmin)
  function(bad) {
    article <- if (startsWith(what, "an xmax")) "the" else "its"
    sprintf("%s not less than %s xmin %s", what, article, number_text_(xmin[bad]))
  }
}

# The first fault of each run among the fault records `parts` (positions
# in the stream), as records of files (`at` within the file's values); and
# `good`, the runs without a fault.
first_run_faults_ <- function(run, parts) {
  faults <- first_faults_(bind_faults_(parts))
  good <- setdiff(seq_along(run$file), faults$file)
  faults$at <- faults$at - run$start[faults$file]
  faults$file <- run$file[faults$file]
  list(faults = faults, good = good)
}

# The runs that hold the values at positions `i`.
run_of_ <- function(i, run) {
  present <- which(run$last > run$start)
  present[findInterval(i, run$start[present] + 1L)]
}

# Whether numbers `n` are counts Praat reads (whole, within an integer;
# a negative count reads as none).
is_count_ <- function(n) !is.na(n) & n == round(n) & n <= .Machine$integer.max

count_faults_ <- function(n, r, i, what, ...) {
  bind_faults_(list(
    check_value_(n == round(n), r, i, sprintf("a whole number (the number of %s)", what), ...),
    check_value_(ifelse(n == round(n), n <= .Machine$integer.max, NA), r, i,
                 sprintf("a number of %s within range (at most %d)", what, .Machine$integer.max), ...)
  ))
}
