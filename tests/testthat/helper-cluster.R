# Clusters of local workers for the tests of `cluster =`, and the
# conditions a call signals, for comparing a read on a cluster with one
# without.

# A cluster of two local PSOCK workers that load pelmora from this
# session's libraries (the test library); stopped when `env` ends.
psock_cluster <- function(n = 2L, env = parent.frame()) {
  cl <- parallel::makeCluster(n)
  withr::defer(close_cluster(cl), envir = env)
  set_lib_paths(cl, .libPaths())
  cl
}

# Stops the cluster `cl`, also when a worker has died: a dead worker cannot
# be told to stop, and the connections to it and to those after it are
# then closed here.
close_cluster <- function(cl) {
  try(parallel::stopCluster(cl), silent = TRUE)
  for (node in cl) if (!is.null(node$con)) try(close(node$con), silent = TRUE)
}

# Sets the library paths of the workers of `cl`. (base::.libPaths itself
# would travel with a copy of the paths it sets, and change only that.)
set_lib_paths <- function(cl, paths) {
  set <- function(paths) invisible(.libPaths(paths))
  environment(set) <- baseenv()
  parallel::clusterCall(cl, set, paths)
}

# The value of `expr` with the warnings it signalled (class and message,
# in order) and its error (NULL when none), nothing signalled further.
signalled <- function(expr) {
  warnings <- list()
  value <- withCallingHandlers(
    tryCatch(expr, error = function(e) structure(list(e), class = "caught_error")),
    warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- list(class = class(w), message = conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  error <- NULL
  if (inherits(value, "caught_error")) {
    error <- list(class = class(value[[1L]]), message = conditionMessage(value[[1L]]))
    value <- NULL
  }
  list(value = value, warnings = warnings, error = error)
}

# The fixtures that read, and those that do not, in a fixed order.
cluster_fixtures <- function() {
  sort(list.files(test_path("fixtures"), pattern = "\\.TextGrid$", full.names = TRUE))
}
