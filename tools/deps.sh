#!/usr/bin/env bash
# Installs the R packages that building, testing and demonstrating pelmora
# need, when they are missing. As root on Debian it takes Debian's prebuilt
# r-cran-* packages; otherwise, or when apt has no such package, CRAN's.
set -euo pipefail

# knitr and markdown build the vignette (R CMD build, make check); mirai
# and nanoparquet serve `cluster =` and `into =` (and their tests).
pkgs=(cpp11 testthat cli withr knitr markdown mirai nanoparquet)

missing=()
for pkg in "${pkgs[@]}"; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "installing with apt-get: ${missing[*]}"
  apt-get update -qq >/dev/null || true
  debs=()
  # only those Debian has (mirai and nanoparquet, for one, come from CRAN):
  # one unknown name would make apt-get install none of them
  for pkg in "${missing[@]}"; do
    apt-cache show "r-cran-${pkg,,}" >/dev/null 2>&1 && debs+=("r-cran-${pkg,,}")
  done
  [ ${#debs[@]} -gt 0 ] && { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null || true; }
fi

still=()
for pkg in "${missing[@]}"; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" || still+=("$pkg")
done
if [ ${#still[@]} -gt 0 ]; then
  echo "installing from CRAN: ${still[*]}"
  list=$(printf '"%s",' "${still[@]}")
  Rscript -e "install.packages(c(${list%,}))"
fi
