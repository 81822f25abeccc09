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

# Exact powers of ten, 10^0 to 10^19, and each split into two halves of
# 26 bits (Veltkamp), for exact products.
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
# decimal reads back as x, or NA where this is not decided here. The
# k-digit decimal of x is N / s with s = 10^(k - 1 - e), e the decimal
# exponent of x and N the integer nearest to x * s; it reads back as x when
# it lies within half an ulp of x. x * s is taken exactly as a sum of two
# doubles (Dekker's product), so the distance is exact but for one
# rounding. Decided only for 1e-4 <= |x| < 1e15 (s exact), x not a power of
# two (its ulp differs on either side), and distances not within a
# millionth of half an ulp.
decimal_digits_ <- function(x) {
  digits <- rep(NA_integer_, length(x))
  a <- abs(x)
  at <- which(a >= 1e-4 & a < 1e15)
  if (length(at) == 0L) return(digits)
  a <- a[at]
  e2 <- floor(log2(a))
  e2 <- e2 - (2^e2 > a) + (2^(e2 + 1) <= a) # log2() may round across a power of two
  half_ulp <- 2^(e2 - 53)
  e10 <- pmin(pmax(floor(log10(a)), -4), 14)
  a_high <- split_high_(a)
  a_low <- a - a_high
  result <- rep(NA_integer_, length(a))
  todo <- which(a != 2^e2)
  for (k in 15:16) {
    if (length(todo) == 0L) break
    i <- k - e10[todo]
    s <- powers_of_ten_[i]
    ah <- a_high[todo]
    al <- a_low[todo]
    p <- a[todo] * s
    # the rounding error of p, so that x * s = p + err exactly
    err <- ((ah * powers_high_[i] - p) + ah * powers_low_[i] + al * powers_high_[i]) + al * powers_low_[i]
    m <- round(p)
    t <- (p - m) + err
    dist <- abs(t - round(t)) / s
    # N strictly between 10^(k-1) and 10^k: else the exponent may be off by
    # one (or x a power of ten, or its decimal rounds up to one)
    in_range <- m > powers_of_ten_[k] & m < powers_of_ten_[k + 1L]
    h <- half_ulp[todo]
    result[todo[in_range & dist < h * (1 - 1e-6)]] <- k
    # those that need more digits go on; too close to call stays NA
    todo <- todo[in_range & dist > h * (1 + 1e-6)]
  }
  result[todo] <- 17L
  digits[at] <- result
  digits
}
