# tg_read() of the 5,000-file corpus of bench/read.R (4 tiers x 50
# intervals per file) in one process and on a cluster of 2 local PSOCK
# workers, side by side in one run; then the parts of the time (a worker's
# work per file, the main process's work per file: finding the files,
# taking in and putting together the workers' tables) and a model of the
# speed-up on 8, 32 and 128 workers.
#
#   R_LIBS=lib Rscript bench/cluster.R
#
# Environment:
#   PELMORA_BENCH_QUICK=1  a quick run: 500 files, fewer repetitions.
#   PELMORA_BENCH_DIR=dir  where to keep the generated files between runs
#                          (default: a fresh directory in tempdir(); the
#                          same files as bench/read.R's).
suppressPackageStartupMessages(library(pelmora))
source("bench/make-textgrid.R")

quick <- Sys.getenv("PELMORA_BENCH_QUICK") %in% c("1", "true", "TRUE", "yes")
n_files <- if (quick) 500L else 5000L
reps <- if (quick) 3L else 7L
options(cli.progress_show_after = Inf)

bench_dir <- Sys.getenv("PELMORA_BENCH_DIR", file.path(tempdir(), "pelmora-read-bench"))
dir.create(bench_dir, showWarnings = FALSE, recursive = TRUE)


cat(sprintf("pelmora %s from %s%s; %d cores\n", packageVersion("pelmora"), dirname(find.package("pelmora")),
            if (quick) "  (quick run)" else "", parallel::detectCores()))
dir <- many_files(n_files)
files <- list.files(dir, full.names = TRUE)
mb <- sum(file.size(files)) / 1e6

# Two PSOCK workers, as parallel::makeCluster() starts them. On Linux with
# automatic process groups (/proc/sys/kernel/sched_autogroup_enabled), all
# processes of one session share one group's fair share of the CPU: when
# other sessions keep the cores busy, two workers get no more CPU than one
# process would. A second cluster starts its workers each in a session of
# its own (setsid), so that each gets the share one process gets, as two
# otherwise idle cores would give them.
start_cluster <- function(own_sessions = FALSE) {
  rscript <- file.path(R.home("bin"), "Rscript")
  if (own_sessions) {
    wrapper <- tempfile("setsid-rscript-")
    writeLines(c("#!/bin/sh", sprintf("exec setsid %s \"$@\"", shQuote(rscript))), wrapper)
    Sys.chmod(wrapper, "0755")
    rscript <- wrapper
  }
  cl <- parallel::makeCluster(2L, rscript = rscript)
  set_libs <- function(paths) invisible(.libPaths(paths))
  environment(set_libs) <- baseenv()
  invisible(parallel::clusterCall(cl, set_libs, .libPaths()))
  invisible(parallel::clusterEvalQ(cl, {
    library(pelmora)
    options(cli.progress_show_after = Inf)
  }))
  cl
}
cl <- start_cluster()
own <- if (nzchar(Sys.which("setsid"))) start_cluster(own_sessions = TRUE)

# The CPU seconds (user + system) each worker of `cl` has used so far.
worker_cpu <- function(cluster = cl) {
  cpu <- function() sum(proc.time()[c("user.self", "sys.self")])
  environment(cpu) <- baseenv()
  unlist(parallel::clusterCall(cluster, cpu))
}

# Runs each function of `fs` `reps` times, taking turns so that the
# machine's changing load falls on all alike; the best (least) wall time of
# each, with that run's value and CPU seconds: this process's, and each
# worker's.
best_of <- function(reps, fs) {
  best <- lapply(fs, function(f) list(elapsed = Inf, value = NULL))
  for (i in seq_len(reps)) {
    for (k in seq_along(fs)) {
      gc()
      cluster <- if (identical(names(fs)[k], "own")) own else cl
      before <- worker_cpu(cluster)
      t <- system.time(value <- fs[[k]]())
      workers <- worker_cpu(cluster) - before
      if (t[["elapsed"]] < best[[k]]$elapsed) {
        best[[k]] <- list(elapsed = t[["elapsed"]], value = value, cpu = sum(t[c("user.self", "sys.self")]),
                          workers = workers)
      }
    }
  }
  best
}

cat(sprintf("\n%d files, %.1f MB: tg_read(dir) in one process and on 2 PSOCK workers (best of %d, turn about)\n",
            n_files, mb, reps))
runs <- list(one = function() tg_read(dir), two = function() tg_read(dir, cluster = cl))
if (!is.null(own)) runs$own <- function() tg_read(dir, cluster = own)
side <- best_of(reps, runs)
stopifnot(identical(side$one$value, side$two$value))
t1 <- side$one$elapsed
t2 <- side$two$elapsed
rows <- nrow(side$one$value)
cat(sprintf("  1 process   %6.3f s  %6.0f files/s   CPU %.2f s\n", t1, n_files / t1, side$one$cpu))
cat(sprintf("  2 workers   %6.3f s  %6.0f files/s   CPU %.2f s here, %s s on the workers\n", t2, n_files / t2,
            side$two$cpu, paste(sprintf("%.2f", side$two$workers), collapse = " + ")))
cat(sprintf("  ratio of wall times %.2f (target <= 0.65: %s)\n", t2 / t1, if (t2 / t1 <= 0.65) "met" else "NOT met"))
if (!is.null(own)) {
  t3 <- side$own$elapsed
  cat(sprintf("  2 workers, each in a session of its own: %6.3f s  %6.0f files/s   CPU %.2f s here, %s s on the workers\n",
              t3, n_files / t3, side$own$cpu, paste(sprintf("%.2f", side$own$workers), collapse = " + ")))
  cat(sprintf("  ratio of wall times %.2f (target <= 0.65: %s)\n", t3 / t1, if (t3 / t1 <= 0.65) "met" else "NOT met"))
}
# On a machine whose cores are shared with other work, the wall time of the
# workers depends on it; the CPU seconds do not: the longest a core is busy
# (this process's seconds plus the busiest worker's) over one process's.
critical <- side$two$cpu + max(side$two$workers)
cat(sprintf("  ratio of CPU on the critical path (here + the busiest worker) to one process's CPU: %.2f\n",
            critical / side$one$cpu))
cat(sprintf("  load average at the end: %s\n", paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))

# --- The parts of the time ---------------------------------------------------

# A worker's work per file: reading a share of the files where it runs
# (CPU seconds of the worker, which the load of the machine changes less
# than its wall time).
share <- files[seq_len(n_files %/% 2L)]
worker_run <- best_of(reps, list(function() {
  parallel::clusterCall(cl[1], function(f) nrow(tg_read(f)), share)[[1L]]
}))[[1L]]
worker_s <- worker_run$workers[[1L]]
w <- worker_s / length(share)

# The main process's work: finding the files, then taking in the workers'
# tables (unserialising them, as the cluster's connection does) and putting
# them together; measured on the two halves that two workers send.
find_s <- best_of(reps, list(function() pelmora:::file_sources_(pelmora:::find_files_(dir, "TextGrid"))))[[1L]]$cpu
halves <- split(files, rep(1:2, each = ceiling(n_files / 2))[seq_len(n_files)])
pieces <- lapply(halves, function(f) serialize(pelmora:::pack_frame_(tg_read(f)), NULL, xdr = FALSE))
take_s <- best_of(reps, list(function() pelmora:::bind_frames_(lapply(pieces, unserialize))))[[1L]]$cpu
bind_s <- best_of(reps, list(function() {
  frames <- lapply(pieces, unserialize)
  system.time(pelmora:::bind_frames_(frames))[["elapsed"]]
}))[[1L]]$value
a <- (find_s + take_s) / n_files

# What a call costs whatever the number of files: asking the workers for
# their pelmora, and one round of jobs.
empty <- file.path(tempdir(), "empty-corpus")
dir.create(empty, showWarnings = FALSE)
probe_s <- best_of(reps, list(function() suppressWarnings(tg_read(empty, cluster = cl))))[[1L]]$elapsed
round_s <- best_of(reps, list(function() parallel::clusterCall(cl, function() NULL)))[[1L]]$elapsed

cat("\nParts of the time (CPU seconds)\n")
cat(sprintf("  worker: reading, per file                     %8.1f us  (%d files: %.3f s CPU, %.3f s wall)\n",
            w * 1e6, length(share), worker_s, worker_run$elapsed))
cat(sprintf("  main: finding the files, per file             %8.1f us\n", find_s / n_files * 1e6))
cat(sprintf("  main: taking in and binding tables, per file  %8.1f us  (binding alone %.1f us wall; %d rows)\n",
            take_s / n_files * 1e6, bind_s / n_files * 1e6, rows))
cat(sprintf("  per call (wall): a call on an empty corpus %.3f s; one round of empty jobs %.4f s\n", probe_s, round_s))

# --- Model -------------------------------------------------------------------

# T(p) = c + N w / p + N a: the workers share the reading; the main process
# finds the files and takes in every table alone; c is the fixed cost of a
# call (probing the workers, a few rounds). Speed-up = T(1 process) / T(p),
# with T(1 process) = N times one process's CPU seconds per file, as
# measured above.
model <- function(p, n) {
  one <- n * (side$one$cpu / n_files)
  many <- probe_s + n * w / p + n * a
  c(seconds = many, speedup = one / many)
}
cat("\nModel: T(p) = c + N*w/p + N*a, with c =", sprintf("%.3f s,", probe_s),
    sprintf("w = %.1f us, a = %.1f us (limit of the speed-up, one process per file / a: %.1f)\n",
            w * 1e6, a * 1e6, side$one$cpu / n_files / a))
for (n in c(n_files, 292000, 1e6)) {
  cat(sprintf("  N = %s files:", format(n, big.mark = ",", scientific = FALSE)))
  for (p in c(2, 8, 32, 128)) {
    m <- model(p, n)
    cat(sprintf("  p=%d %.1fx (%.2f s)", p, m[["speedup"]], m[["seconds"]]))
  }
  cat("\n")
}
cat(sprintf("  (measured at p = 2: %.2fx in wall time, %.2fx on the CPU critical path; the model says %.2fx)\n",
            t1 / t2, side$one$cpu / critical, model(2, n_files)[["speedup"]]))
parallel::stopCluster(cl)
if (!is.null(own)) parallel::stopCluster(own)
