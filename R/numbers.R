# Numbers as Praat writes them, for the writer and for the numbers the
# readers' messages show.

# Numbers as Praat writes them: the shortest of %.15g, %.16g and %.17g that
# C's strtod() reads back as the same double. `x` is finite.
number_text_ <- function(x) sprintf("%.*g", number_digits_(x), x)

# The digits (15, 16 or 17) of each number as Praat writes it. Worked out
# in double arithmetic where that is exact (decimal_digits_()), so that
# most numbers are formatted only once, in the text they go into; the rest
# are formatted with 15, then 16 digits and read back.
number_digits_ <- function(x) {
  digits <- decimal_digits_(x)
  try <- which(is.na(digits))
  for (d in 15:16) {
    if (length(try) == 0L) break
    back <- cpp_parse_praat_numbers(sprintf("%.*g", d, x[try]))$value == x[try]
    digits[try[back]] <- d
    try <- try[!back]
  }
  digits[try] <- 17L
  digits
}

# The digits of the bounds of consecutive intervals: where an interval
# ends at the next one's start (as in every tier Praat makes), that number
# is worked out once.
bounds_digits_ <- function(xmin, xmax) {
  a <- number_digits_(xmin)
  n <- length(xmin)
  if (n == 0L) return(list(a, a))
  shared <- c(xmax[-n] == xmin[-1L], FALSE)
  b <- integer(n)
  b[shared] <- a[c(FALSE, shared[-n])]
  b[!shared] <- number_digits_(xmax[!shared])
  list(a, b)
}

# Exact powers of ten, 10^0 to 10^19 (each a double without rounding).
powers_of_ten_ <- 10^(0:19)

# Veltkamp's split of doubles into high and low parts of at most 26 bits
# each, so that the product of two parts is exact.
split_high_ <- function(v) {
  c <- 134217729 * v
  c - (c - v)
}
powers_high_ <- split_high_(powers_of_ten_)
powers_low_ <- powers_of_ten_ - powers_high_

# For each x, the fewest digits (15, 16 or 17) whose correctly rounded
# decimal reads back as x, or NA where this is not decided here. Decided
# for 1e-4 <= |x| < 1e14; each step makes as few temporaries as it can, as
# their memory is what a big grid's digits cost.
#
# 15 digits: signif(x, 15) rounds x * 10^(14 - e) (e the decimal exponent
# of x; the product below 10^15, so off by at most 1/16) to an integer N
# and divides back, correctly rounded. Where %.15g reads back as x, the
# exact product lies within 1/8 of its nearest integer, so N is that
# integer and signif() gives x back; where it does not, no 15-digit
# decimal reads back as x. So signif(x, 15) == x is the test itself.
#
# 16 digits: the 16-digit decimal of x is N / s with s = 10^(15 - e) and N
# the integer nearest to x * s; it reads back as x when it lies within half
# an ulp of x. x * s is taken exactly as a sum of two doubles (Dekker's
# product), so the distance is exact but for one rounding. Left undecided:
# x a power of two (its ulp differs on either side) and distances within a
# millionth of half an ulp.
decimal_digits_ <- function(x) {
  digits <- rep(NA_integer_, length(x))
  a <- abs(x)
  at <- which(a >= 1e-4 & a < 1e14)
  if (length(at) == 0L) return(digits)
  a <- a[at]
  fifteen <- signif(a, 15L) == a
  digits[at[fifteen]] <- 15L
  more <- which(!fifteen)
  if (length(more) == 0L) return(digits)
  at <- at[more]
  a <- a[more]
  # (each line below makes one or two vectors as long as `a`; R reuses
  # the memory of temporaries in a chain of arithmetic)
  e2 <- floor(log2(a))
  e2 <- e2 + ((2 * (pow2 <- 2^e2) <= a) - (pow2 > a)) # log2() may round across a power of two
  i <- 16L - pmin(pmax(floor(log10(a)), -4), 13) # s = 10^(i - 1)
  p <- a * (s <- powers_of_ten_[i])
  ah <- split_high_(a)
  sh <- powers_high_[i]
  sl <- powers_low_[i]
  # t = x * s - round(p): the rounding error of p (exact, by Dekker's
  # product) plus p - round(p). Its distance to the nearest integer is that
  # of x * s to N; divided by s, it is the distance of N / s from x, here in
  # units of half an ulp of x (2^(e2 - 53)).
  t <- ((ah * sh - p) + ah * sl + (a - ah) * sh) + (a - ah) * sl + (p - (m <- round(p)))
  dist <- abs(t - round(t)) / s * 2^(53 - e2)
  # N strictly between 10^15 and 10^16: else the exponent may be off by one
  # (or x a power of ten, or its decimal rounds up to one); and x not a
  # power of two
  ok <- m > 1e15 & m < 1e16 & a != 2^e2
  digits[at[ok & dist < 1 - 1e-6]] <- 16L
  digits[at[ok & dist > 1 + 1e-6]] <- 17L
  digits
}
