# Conditions and argument checks shared by the readers.

# Signals an error of class `pelmora_error` (and any subclasses in `class`).
# Extra fields (such as `file`) travel in the condition object.
pelmora_abort_ <- function(message, class = NULL, ..., call = NULL) {
  cnd <- structure(
    list(message = message, call = call, ...),
    class = c(class, "pelmora_error", "error", "condition")
  )
  stop(cnd)
}

# Signals a warning of class `pelmora_warning` (and any subclasses in
# `class`), without a call.
pelmora_warn_ <- function(message, class = NULL, ...) {
  cnd <- structure(
    list(message = message, call = NULL, ...),
    class = c(class, "pelmora_warning", "warning", "condition")
  )
  warning(cnd)
}

# A file (or text) that is not a TextGrid pelmora can read. `where` names the
# place ("line 12", "byte 301", "tier 2 \"words\", interval 3"), `what` says
# what was expected and what was found, in one sentence without a full stop.
# `line` (when the place has one), `expected` and `found` (when the fault
# is of that kind) travel in the condition, for tg_problems().
abort_format_ <- function(file, where, what, line = NA_integer_, expected = NA_character_, found = NA_character_) {
  where <- where[nzchar(where)]
  message <- paste(c(file, where, what), collapse = ": ")
  pelmora_abort_(message, class = "pelmora_error_format", file = file, line = as.integer(line),
                expected = expected, found = found)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# A name or a text shown inside a message: in double quotes, control
# characters and quotes escaped (so that it never breaks the message across
# lines), cut to `width` characters.
quote_shown_ <- function(x, width = 40L) {
  if (is.na(x)) return("NA")
  if (nchar(x, type = "chars", allowNA = TRUE) > width) x <- paste0(substr(x, 1L, width), "...")
  encodeString(x, quote = "\"")
}

# A token found in a file, shown inside a message: a token that is a quoted
# string already shows its quotes, so it is shown as it stands (escaped);
# anything else is quoted by quote_shown_().
quote_found_ <- function(x, width = 40L) {
  if (is.na(x) || !startsWith(x, "\"")) return(quote_shown_(x, width))
  if (nchar(x, type = "chars", allowNA = TRUE) > width) x <- paste0(substr(x, 1L, width), "...")
  encodeString(x)
}

# How every message names a tier and an item: `tier 2 "words"` (or
# `tier 2` where the name is not known), `interval 3`, `point 1`.
tier_text_ <- function(number, name = NA_character_) {
  named <- !is.na(name)
  out <- sprintf("tier %s", format_count_(number))
  # each distinct name quoted once: a corpus's messages repeat a few names
  shown <- unique(name[named])
  out[named] <- paste(out[named], vapply(shown, quote_shown_, "", USE.NAMES = FALSE)[match(name[named], shown)])
  out
}

item_text_ <- function(kind, index) sprintf("%s %s", kind, format_count_(index))

format_count_ <- function(n) ifelse(is.na(n), "NA", format(n, scientific = FALSE, trim = TRUE))

# `value` checked to be one of `choices` (exactly; the argument `arg`),
# for arguments whose default is NULL or the vector of choices (then the
# first is taken).
check_choice_ <- function(value, choices, arg) {
  if (identical(value, choices)) return(choices[[1L]])
  if (!is.character(value) || length(value) != 1L || is.na(value) || !value %in% choices) {
    pelmora_abort_(sprintf("`%s` must be one of %s.", arg, paste(vapply(choices, quote_shown_, ""), collapse = ", ")),
                  class = "pelmora_error_argument")
  }
  value
}
