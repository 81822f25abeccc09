# The grammar of the long and short text formats: value streams of many
# files -> their grids, read one field of every file at a time. After the
# file type come the object class, the grid's bounds, <exists> and the
# number of tiers; for each tier its class, name, bounds and number of
# items, then the items (an interval: xmin, xmax, text; a point: time,
# mark). The same reading finds where a file breaks the layout: the first
# value that is not what must come there, with what was expected.

# Reads the value streams `val` (value columns and `file`: each file's
# values in one run, files ascending) of the files `ids`, after the first
# `skip` values of each. Returns
#   items, tiers: columns (with file numbers) of the files read;
#   failed:  for each file that breaks the layout, `file`, `at` (the
#            number of the offending value in its file's stream, NA past
#            its end), `where` and `expected`;
#   lenient: the same for the first number of each file read from a token
#            with more characters than the number, and `count` of them.
read_grids_ <- function(val, ids, skip = 0L) {
  if (length(ids) == 0L) {
    none <- new_events_(0L)
    none$file <- integer()
    return(list(items = list(), tiers = list(), done = integer(), failed = none, lenient = none))
  }
  kind <- val$kind
  num <- val$num
  status <- val$status
  text <- val$text
  nf <- length(ids)
  counts <- if (nf > 0L) tabulate(val$file, nbins = max(ids))[ids] else integer()
  last <- cumsum(counts)
  start <- last - counts + skip  # each file's values are start + 1 .. last
  pos <- start
  good <- rep.int(TRUE, nf)
  failed <- new_events_(nf)
  lenient <- new_events_(nf)

  # Marks files `g` (positions in `ids`) as broken at value `at` (NA: past
  # their end).
  fail <- function(g, at, where, expected) {
    if (length(g) == 0L) return()
    good[g] <<- FALSE
    failed$at[g] <<- at - start[g]
    failed$where[g] <<- rep_len(where, length(g))
    failed$expected[g] <<- rep_len(expected, length(g))
  }
  note <- function(g, at, where, count = 1L) {
    first <- is.na(lenient$at[g])
    lenient$count[g] <<- lenient$count[g] + count
    g <- g[first]
    lenient$at[g] <<- at[first] - start[g]
    lenient$where[g] <<- rep_len(where, length(first))[first]
  }
  # The value `offset` past the current one of the good files among `g`,
  # which must be a value of kind `want`; `where(g)` names the place.
  # Returns list(g, i): the files still good and their values' indices.
  take <- function(g, offset, want, what, where) {
    g <- g[good[g]]
    i <- pos[g] + offset
    i[i > last[g]] <- NA
    ok <- !is.na(i) & kind[i] == want & status[i] != status_bad
    ok[is.na(ok)] <- FALSE
    bad <- which(!ok)
    if (length(bad) > 0L) {
      expected <- paste(kind_names[want], what)
      if (length(expected) > 1L) expected <- expected[bad]
      fail(g[bad], i[bad], where(g[bad]), expected)
    }
    soft <- which(ok & status[i] == status_lenient)
    if (length(soft) > 0L) note(g[soft], i[soft], where(g[soft]))
    list(g = g[ok], i = i[ok])
  }
  insist <- function(g, i, condition, where, expected) {
    bad <- which(!condition)
    if (length(bad) > 0L) fail(g[bad], i[bad], where(g[bad]), expected(bad))
  }
  nowhere <- function(g) ""

  all <- seq_len(nf)
  cls <- take(all, 1L, kind_string, "(the object class)", nowhere)
  insist(cls$g, cls$i, grepl("^TextGrid(\\s+0)?\\s*$", text[cls$i]), nowhere,
         function(bad) "the object class \"TextGrid\"")
  take(all, 2L, kind_number, "(the grid's xmin)", nowhere)
  upper <- take(all, 3L, kind_number, "(the grid's xmax)", nowhere)
  lower <- num[upper$i - 1L]
  insist(upper$g, upper$i, lower <= num[upper$i], nowhere,
         function(bad) sprintf("a grid xmax not less than its xmin %s", number_text_(lower[bad])))
  flag <- take(all, 4L, kind_flag, "(<exists> before the tiers)", nowhere)
  insist(flag$g, flag$i, startsWith(tolower(text[flag$i]), "<exists>"), nowhere,
         function(bad) "the flag <exists> before the tiers")
  count <- read_counts_(take(all, 5L, kind_number, "(the number of tiers)", nowhere), num, "tiers",
                        insist, nowhere)
  grid_xmin <- num[start + 2L]
  grid_xmax <- num[start + 3L]
  n_tiers <- integer(nf)
  n_tiers[count$g] <- count$n
  pos <- pos + 5L

  tiers <- list()
  items <- list()
  for (t in seq_len(max(0L, n_tiers[good]))) {
    g <- which(good & n_tiers >= t)
    if (length(g) == 0L) break
    at_tier <- function(g) sprintf("tier %d", t)
    named <- function(g) sprintf("tier %d \"%s\"", t, text[pos[g] + 2L])
    cls <- take(g, 1L, kind_string, "(the tier's class)", at_tier)
    insist(cls$g, cls$i, text[cls$i] %in% tier_classes, at_tier,
           function(bad) "the class \"IntervalTier\" or \"TextTier\"")
    take(g, 2L, kind_string, "(the tier's name)", at_tier)
    take(g, 3L, kind_number, "(the tier's xmin)", named)
    upper <- take(g, 4L, kind_number, "(the tier's xmax)", named)
    lower <- num[upper$i - 1L]
    insist(upper$g, upper$i, lower <= num[upper$i], named,
           function(bad) sprintf("a tier xmax not less than its xmin %s", number_text_(lower[bad])))
    g <- g[good[g]]
    is_interval <- text[pos[g] + 1L] == "IntervalTier"
    what <- ifelse(is_interval, "(the number of intervals)", "(the number of points)")
    size <- read_counts_(take(g, 5L, kind_number, what, named), num,
                         ifelse(is_interval, "intervals", "points"), insist, named)
    g <- size$g
    is_interval <- text[pos[g] + 1L] == "IntervalTier"
    width <- ifelse(is_interval, 3L, 2L)
    block <- read_items_(val, g, pos[g] + 5L, last[g], size$n, width)
    if (length(block$bad) > 0L) {
      b <- block$bad
      fail(g[b], block$bad_at, sprintf("%s: %s %d", named(g[b]), block$bad_item_kind, block$bad_item),
           block$bad_expected)
    }
    if (length(block$soft) > 0L) {
      s <- block$soft
      note(g[s], block$soft_at, sprintf("%s: %s %d", named(g[s]), block$soft_item_kind, block$soft_item),
           block$soft_count)
    }
    # An interval tier stored without intervals reads, as in Praat, as one
    # empty interval over the whole tier.
    empty <- which(is_interval & size$n == 0L)
    name <- text[pos[g] + 2L]
    tier_xmin <- num[pos[g] + 3L]
    tier_xmax <- num[pos[g] + 4L]
    if (length(empty) > 0L) {
      items[[length(items) + 1L]] <- list(
        file = g[empty], tier = rep.int(t, length(empty)), tier_name = name[empty],
        tier_class = rep.int("IntervalTier", length(empty)), index = rep.int(1L, length(empty)),
        xmin = tier_xmin[empty], xmax = tier_xmax[empty], label = rep.int("", length(empty))
      )
    }
    n <- size$n
    n[block$bad] <- 0L
    items[[length(items) + 1L]] <- list(
      file = g[block$owner], tier = rep.int(t, length(block$owner)),
      tier_name = rep.int(name, n), tier_class = rep.int(text[pos[g] + 1L], n),
      index = sequence(n), xmin = block$xmin, xmax = block$xmax, label = block$label
    )
    n <- size$n
    n[empty] <- 1L
    tiers[[t]] <- list(file = g, tier = rep.int(t, length(g)), tier_name = name,
                       tier_class = text[pos[g] + 1L], xmin = tier_xmin, xmax = tier_xmax, size = n,
                       grid_xmin = grid_xmin[g], grid_xmax = grid_xmax[g])
    pos[g] <- pos[g] + 5 + as.double(size$n) * width
  }

  done <- which(good)
  items <- in_time_order_(keep_files_(items, done, ids))
  tiers <- keep_files_(tiers, done, ids)
  list(items = items, tiers = tiers, done = ids[done],
       failed = events_of_(failed, which(!good), ids), lenient = events_of_(lenient, which(!is.na(lenient$at) & good), ids))
}

new_events_ <- function(n) {
  list(at = rep.int(NA_real_, n), where = character(n), expected = character(n), count = integer(n))
}

events_of_ <- function(events, k, ids) {
  out <- lapply(events, `[`, k)
  out$file <- ids[k]
  out
}

# Counts (of tiers or items) from the number values `taken` (list(g, i)):
# whole numbers, a negative count read as none (as Praat reads it). Returns
# the files still good and their counts.
read_counts_ <- function(taken, num, what, insist, where) {
  n <- num[taken$i]
  whole <- n == round(n)
  insist(taken$g, taken$i, whole, where, function(bad) {
    sprintf("a whole number (the number of %s)", rep_len(what, length(whole))[bad])
  })
  g <- taken$g[whole]
  i <- taken$i[whole]
  n <- n[whole]
  fits <- n <= .Machine$integer.max
  what <- rep_len(what, length(taken$g))[whole]
  insist(g, i, fits, where, function(bad) {
    sprintf("a number of %s within range (at most %d)", what[bad], .Machine$integer.max)
  })
  list(g = g[fits], n = as.integer(pmax(n[fits], 0)))
}

# The items of the files `g`: `size[k]` of them laid out `width[k]` values
# each after value `from[k]`, in streams that end at `last[k]`: numbers,
# then the text. Returns their columns (`owner`: position in `g`) and, for
# the files where they are not what the layout asks, the first fault:
# `bad` (positions in `g`), `bad_at`, `bad_item`, `bad_item_kind`,
# `bad_expected`; and likewise `soft...` for the first lenient number.
# Each field is checked for all items at once, by stepping through the
# values `width` at a time: no vector is longer than the number of items.
read_items_ <- function(val, g, from, last, size, width) {
  kind <- val$kind
  status <- val$status
  n_g <- length(g)
  item_kind <- c("point", "interval")[width - 1L]
  # Items whose values are all in the stream, and what is left of the next.
  full <- as.integer(pmin(size, (last - from) %/% width))
  rest <- as.integer(pmin(last - from - as.double(full) * width, width - 1L))
  rest[full >= size] <- 0L
  starts <- sequence(full, from = from + 1L, by = width)
  owner <- rep.int(seq_len(n_g), full)
  item <- sequence(full)
  w <- width[owner]

  what_of <- function(f, w) {
    ifelse(w == 3L, c("(the interval's xmin)", "(the interval's xmax)", "(the interval's text)")[f],
           c("(the point's time)", "(the point's mark)")[pmin(f, 2L)])
  }
  faults <- list()
  soft <- list()
  # Field `f` of the items `sel` (positions in `starts`), which must be of
  # kind `want` (one per item or one for all).
  check_field <- function(sel, f, want) {
    i <- starts[sel] + (f - 1L)
    ok <- kind[i] == want & status[i] != status_bad
    bad <- which(!ok)
    if (length(bad) > 0L) {
      b <- sel[bad]
      faults[[length(faults) + 1L]] <<- list(owner = owner[b], at = i[bad], item = item[b], field = rep_len(f, length(b)))
    }
    lenient <- which(ok & status[i] == status_lenient)
    if (length(lenient) > 0L) soft[[length(soft) + 1L]] <<- list(owner = owner[sel[lenient]], at = i[lenient],
                                                                item = item[sel[lenient]])
  }
  all <- seq_along(starts)
  three <- which(w == 3L)
  check_field(all, 1L, kind_number)
  check_field(all, 2L, kind_number + (w == 2L))
  check_field(three, 3L, kind_string)

  xmin <- val$num[starts]
  xmax <- xmin
  xmax[three] <- val$num[starts[three] + 1L]
  # An interval whose xmax is less than its xmin is a fault at its xmax.
  rev <- three[which(xmin[three] > xmax[three])]
  reversed <- list(owner = owner[rev], at = starts[rev] + 1L, item = item[rev])

  # The item that the stream ends in: its values that are there, then the
  # first that is missing.
  cut <- which(full < size)
  cut_at <- from[cut] + as.double(full[cut]) * width[cut]
  for (f in 1:2) {
    have <- cut[rest[cut] >= f]
    if (length(have) == 0L) next
    i <- from[have] + as.double(full[have]) * width[have] + f
    want <- if (f == 1L) kind_number else kind_number + (width[have] == 2L)
    ok <- kind[i] == want & status[i] != status_bad
    bad <- which(!ok)
    if (length(bad) > 0L) {
      faults[[length(faults) + 1L]] <- list(owner = have[bad], at = i[bad], item = full[have[bad]] + 1L,
                                            field = rep_len(f, length(bad)))
    }
    if (f == 2L) {
      two <- which(ok & width[have] == 3L & val$num[i - 1L] > val$num[i])
      reversed <- bind_parts_(list(reversed, list(owner = have[two], at = i[two], item = full[have[two]] + 1L)),
                              c("owner", "at", "item"))
    }
  }
  faults[[length(faults) + 1L]] <- list(owner = cut, at = rep.int(Inf, length(cut)), item = full[cut] + 1L,
                                        field = rest[cut] + 1L)
  faults <- bind_parts_(faults, c("owner", "at", "item", "field"))
  faults$expected <- paste(ifelse(faults$field == width[faults$owner], kind_names[kind_string], kind_names[kind_number]),
                           what_of(faults$field, width[faults$owner]))
  if (length(reversed$owner) > 0L) {
    faults <- bind_parts_(list(faults, list(
      owner = reversed$owner, at = reversed$at, item = reversed$item, field = rep.int(2L, length(reversed$owner)),
      expected = sprintf("an xmax not less than the xmin %s", number_text_(val$num[reversed$at - 1L]))
    )), c("owner", "at", "item", "field", "expected"))
  }
  # The first fault of each file.
  first <- order(faults$owner, faults$at)
  first <- first[!duplicated(faults$owner[first])]
  bad <- faults$owner[first]
  bad_at <- faults$at[first]
  bad_at[is.infinite(bad_at)] <- NA

  soft <- bind_parts_(c(list(list(owner = integer(), at = double(), item = integer())), soft),
                      c("owner", "at", "item"))
  soft_count <- tabulate(soft$owner, nbins = n_g)
  s <- order(soft$owner, soft$at)
  s <- s[!duplicated(soft$owner[s]) & !(soft$owner[s] %in% bad)]

  keep <- !(owner %in% bad)
  list(
    owner = owner[keep], xmin = xmin[keep], xmax = xmax[keep],
    label = val$text[starts[keep] + w[keep] - 1L],
    bad = bad, bad_at = bad_at, bad_item = faults$item[first], bad_item_kind = item_kind[bad],
    bad_expected = faults$expected[first],
    soft = soft$owner[s], soft_at = soft$at[s], soft_item = soft$item[s], soft_item_kind = item_kind[soft$owner[s]],
    soft_count = soft_count[soft$owner[s]]
  )
}

# The rows of `parts` (lists of columns with `file` as positions in `ids`)
# of the files `done`, one part after another, with `file` as ids.
keep_files_ <- function(parts, done, ids) {
  parts <- Filter(Negate(is.null), parts)
  if (length(parts) == 0L) return(list())
  out <- bind_parts_(parts, names(parts[[1L]]))
  keep <- out$file %in% done
  if (!all(keep)) out <- lapply(out, `[`, keep)
  out$file <- ids[out$file]
  in_file_order_(out)
}

# Item columns with each tier's items in time order, as Praat keeps them;
# the sort is stable, and items that start at the same time are all kept
# (Praat keeps only the first of them).
in_time_order_ <- function(items) {
  n <- length(items$xmin)
  if (n < 2L) return(items)
  same <- items$file[-1L] == items$file[-n] & items$tier[-1L] == items$tier[-n]
  if (!any(same & items$xmin[-1L] < items$xmin[-n])) return(items)
  ord <- order(items$file, items$tier, items$xmin, method = "radix")
  index <- items$index
  items <- lapply(items, `[`, ord)
  items$index <- index
  items
}
