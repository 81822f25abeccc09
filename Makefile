# Developer commands for pelmora. The package is installed into ./lib so that
# nothing outside the checkout changes.
LIB := $(CURDIR)/lib
export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))
RSCRIPT := Rscript --no-init-file

.PHONY: deps install demo test check document bench format clean

deps:
	@bash tools/deps.sh

install: deps
	@mkdir -p $(LIB)
	R CMD INSTALL --preclean --no-multiarch -l $(LIB) . >$(LIB)/install.log 2>&1 \
	  || { cat $(LIB)/install.log; exit 1; }

# The main job: read an example TextGrid and print the table.
demo: install
	@$(RSCRIPT) -e 'library(pelmora); path <- system.file("extdata", "example.TextGrid", package = "pelmora"); grid <- tg_read(path); grid$$file <- basename(grid$$file); print(grid); print(tg_tiers(path)[-1])'

test: install
	@$(RSCRIPT) tools/test.R

# R CMD check on the built tarball, offline (no CRAN look-ups, no LaTeX).
check: deps
	@bash tools/check.sh

# Regenerates src/cpp11.cpp, R/cpp11.R, NAMESPACE and man/ (needs roxygen2).
document:
	$(RSCRIPT) -e 'cpp11::cpp_register(); roxygen2::roxygenise()'

bench: install
	$(RSCRIPT) bench/numbers.R
	$(RSCRIPT) bench/scan.R
	$(RSCRIPT) bench/read.R
	$(RSCRIPT) bench/faults.R
	$(RSCRIPT) bench/write.R
	$(RSCRIPT) bench/verbs.R
	$(RSCRIPT) bench/edit.R
	$(RSCRIPT) bench/check.R
	$(RSCRIPT) bench/measure.R
	$(RSCRIPT) bench/praat-read.R
	$(RSCRIPT) bench/cluster.R
	$(RSCRIPT) bench/into.R

format:
	clang-format -i --style=Google src/*.cpp src/*.h

clean:
	rm -rf $(LIB) check src/*.o src/*.so

# Memory checks and fuzzing; each script says what it installs and builds.
# asan: test suite under gcc's AddressSanitizer + UBSan, leaks checked (./lib-asan).
# valgrind: test suite under valgrind's memcheck (./lib-valgrind).
# fuzz: libFuzzer harnesses of fuzz/, FUZZ_SECONDS each (default 60).
.PHONY: asan valgrind fuzz

asan: deps
	@bash tools/asan.sh

valgrind: deps
	@bash tools/valgrind.sh

fuzz: deps
	@bash tools/fuzz.sh
