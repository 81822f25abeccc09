#!/usr/bin/env bash
# R CMD build + R CMD check --as-cran, offline: an empty local repository
# stands in for CRAN and the manual is not built (no LaTeX here).
set -euo pipefail

# R CMD check --as-cran looks at the sizes of the built vignette's files with
# qpdf, and warns without it. Only this target needs it.
if ! command -v qpdf >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing with apt-get: qpdf"
    apt-get update -qq >/dev/null || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qpdf >/dev/null || echo "could not install qpdf"
  else
    echo "qpdf is missing (apt-get install qpdf): R CMD check will warn about the vignette's size"
  fi
fi

out=${CHECK_DIR:-check}
rm -rf "$out" && mkdir -p "$out/repo/src/contrib"
: > "$out/repo/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = 'file://$(realpath "$out")/repo'))" > "$out/Rprofile"
version=$(sed -n 's/^Version: *//p' DESCRIPTION)
tarball=pelmora_$version.tar.gz
R CMD build --no-manual . >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
mv "$tarball" "$out/"
cd "$out"
R_PROFILE_USER=$PWD/Rprofile _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=false _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --as-cran --no-manual "$tarball" | tee check.log
! grep -qE '^Status: .*(ERROR|WARNING)' check.log
