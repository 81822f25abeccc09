# Jobs run on the workers of a cluster (from parallel::makeCluster() or
# mirai::make_cluster()), with what each job signalled brought back and
# signalled here as if it had run in this process. Only parallel's
# exported functions are used; they work on both kinds of cluster.

# `cluster` checked: NULL, or a cluster whose every worker answers and has
# pelmora (the same version as this session) and the packages `need`.
# Anything else is an error of class `pelmora_error_argument`.
check_cluster_ <- function(cluster, need = character()) {
  if (is.null(cluster)) return(NULL)
  if (!inherits(cluster, "cluster") || length(cluster) == 0L) {
    pelmora_abort_("`cluster` must be NULL or a cluster made by parallel::makeCluster() or mirai::make_cluster().",
                  class = "pelmora_error_argument")
  }
  need_package_("parallel", "`cluster`")
  # The probe travels without pelmora's namespace (a worker without pelmora
  # could not take it in), so it lives in the base environment.
  probe <- function(need) {
    have <- vapply(c("pelmora", need), requireNamespace, NA, quietly = TRUE)
    version <- if (have[[1L]]) format(utils::packageVersion("pelmora")) else NA_character_
    list(have = have, version = version)
  }
  environment(probe) <- baseenv()
  found <- tryCatch(parallel::clusterCall(cluster, probe, need), error = identity)
  if (inherits(found, "error")) {
    pelmora_abort_(sprintf("`cluster`: its workers do not answer (%s).", one_line_(conditionMessage(found))),
                  class = "pelmora_error_argument")
  }
  have <- do.call(rbind, lapply(found, `[[`, "have"))
  for (pkg in colnames(have)) {
    lacking <- which(!have[, pkg])
    if (length(lacking) > 0L) {
      pelmora_abort_(sprintf(
        "`cluster`: %s cannot load %s (%s); install it there, or give the workers its library first, as in parallel::clusterCall(cluster, function(lib) .libPaths(lib), .libPaths()).",
        workers_text_(lacking, length(cluster)), pkg, if (pkg == "pelmora") "it reads the files" else "it writes the parts"
      ), class = "pelmora_error_argument")
    }
  }
  version <- vapply(found, `[[`, "", "version")
  mine <- format(utils::packageVersion("pelmora"))
  other <- which(version != mine)
  if (length(other) > 0L) {
    pelmora_abort_(sprintf("`cluster`: %s %s pelmora %s, this session %s; give them the same version.",
                          workers_text_(other, length(cluster)), if (length(other) == 1L) "has" else "have",
                          version[other[1L]], mine), class = "pelmora_error_argument")
  }
  cluster
}

# "worker 2 of 4", "workers 1, 3 of 4".
workers_text_ <- function(k, n) {
  sprintf("worker%s %s of %d", if (length(k) == 1L) "" else "s", paste(k, collapse = ", "), n)
}

one_line_ <- function(x) gsub("\\s+", " ", trimws(x))

# An error of class `pelmora_error_argument` for `arg` when the suggested
# package `pkg` is not installed.
need_package_ <- function(pkg, arg) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    pelmora_abort_(sprintf("%s needs the package %s: install.packages(\"%s\").", arg, pkg, pkg),
                  class = "pelmora_error_argument")
  }
}

# Runs `fun(job, args)` for each of `jobs` and returns the values in the
# order of `jobs`: on the workers of `cluster` (a round of one job per
# worker at a time), or here, one after the other, when it is NULL. `fun`
# must be a function of pelmora's namespace (it travels by name). Each job
# is a list whose `names` are the files it holds, for messages.
#
# What a job signals is signalled here, as if the job had run here: its
# warnings as they came, then (after the warnings of every job that ran)
# the error of the first job that failed. Warnings of the classes `drop`
# are left out: the caller says them once for all jobs. A worker that dies
# is an error of class `pelmora_error_file` that names the files its job
# held; no partial result is ever returned.
run_jobs_ <- function(jobs, fun, args, cluster = NULL, progress = FALSE, drop = character()) {
  n <- length(jobs)
  out <- vector("list", n)
  if (n == 0L) return(out)
  rounds <- if (is.null(cluster)) as.list(seq_len(n)) else split(seq_len(n), (seq_len(n) - 1L) %/% length(cluster))
  bar <- if (progress && length(rounds) > 1L) cli::cli_progress_bar("Chunks of files", total = n, clear = TRUE)
  failed <- NULL
  for (at in rounds) {
    if (is.null(cluster)) {
      done <- list(run_job_(jobs[[at]], fun, args))
    } else {
      done <- tryCatch(parallel::clusterApply(cluster, jobs[at], run_job_, job_fun = fun, job_args = args),
                       error = identity)
      if (inherits(done, "error")) lost_worker_(cluster, jobs[at], done)
    }
    out[at] <- done
    if (!is.null(bar)) cli::cli_progress_update(inc = length(at), id = bar)
    # without a cluster, the jobs after a failure are not run
    if (is.null(cluster) && !is.null(done[[1L]]$error)) break
  }
  if (!is.null(bar)) cli::cli_progress_done(id = bar)
  for (job in out) {
    for (w in job$warnings) if (!inherits(w, drop)) warning(w)
  }
  for (job in out) if (!is.null(job$error)) stop(job$error)
  lapply(out, `[[`, "value")
}

# One job, where it runs: list(value, warnings, error), the warnings and
# the error kept as conditions instead of signalled (a cluster's worker
# would keep only an error's message).
run_job_ <- function(job, job_fun, job_args) {
  warnings <- list()
  error <- NULL
  value <- withCallingHandlers(
    tryCatch(job_fun(job, job_args), error = function(e) {
      error <<- e
      NULL
    }),
    warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- w
      invokeRestart("muffleWarning")
    }
  )
  list(value = value, warnings = warnings, error = error)
}

# The error for a round of `jobs` whose results did not all come back
# (`cnd`, the cluster's own error): the workers that no longer answer are
# found by asking each in turn, and the files their jobs held are named
# (those of the whole round where no worker can be blamed: a mirai
# cluster may answer again at once).
lost_worker_ <- function(cluster, jobs, cnd) {
  alive <- function() TRUE
  environment(alive) <- baseenv()
  answers <- vapply(seq_along(jobs), function(k) {
    node <- cluster[k]
    attributes(node) <- attributes(cluster) # a mirai cluster's `[` drops them
    isTRUE(tryCatch(parallel::clusterCall(node, alive)[[1L]], error = function(e) FALSE))
  }, NA)
  lost <- which(!answers)
  blamed <- length(lost) > 0L
  if (!blamed) lost <- seq_along(jobs)
  files <- unlist(lapply(jobs[lost], `[[`, "names"), use.names = FALSE)
  shown <- utils::head(files, 5L)
  more <- if (length(files) > 5L) sprintf(" and %d more", length(files) - 5L) else ""
  listed <- sprintf("(%s%s)", paste(shown, collapse = ", "), more)
  who <- if (blamed) {
    sprintf("%s stopped before %s done with the %s %s held %s", workers_text_(lost, length(cluster)),
            if (length(lost) == 1L) "it was" else "they were", count_text_(length(files), "file"),
            if (length(lost) == 1L) "it" else "they", listed)
  } else {
    sprintf("a worker failed before it was done with its files, which were among the %s given to %s %s",
            count_text_(length(files), "file"), workers_text_(lost, length(cluster)), listed)
  }
  pelmora_abort_(sprintf("`cluster`: %s; nothing is returned (%s).", who, one_line_(conditionMessage(cnd))),
                class = c("pelmora_error_worker", "pelmora_error_file"), files = files)
}

# Deals items of weights `weight` (such as file sizes) into `k` runs of
# consecutive items of similar total weight: returns the run of each item,
# from 1 (never more runs than items, and no run empty).
deal_runs_ <- function(weight, k) {
  n <- length(weight)
  if (n == 0L) return(integer())
  k <- max(1L, min(as.integer(k), n))
  ends <- cumsum(as.numeric(weight))
  mid <- ends - weight / 2
  run <- pmin(k, 1L + floor(mid / ends[n] * k))
  if (!is.finite(ends[n]) || ends[n] <= 0) run <- 1L + (seq_len(n) - 1L) * k %/% n
  # runs numbered consecutively, none left empty
  match(run, unique(run))
}
