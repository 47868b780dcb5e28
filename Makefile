# A thin layer over CMakePresets.json. CI sets CI=true, which makes warnings fatal.
PRESET := $(if $(CI),ci,dev)
JOBS := $(shell nproc)

.PHONY: run test build deps-build deps-package deps-test deps-bare lint lint-tests test-asan fuzz bench bench-short package \
	check-bare-system clean

run: deps-build
	cmake --preset app
	cmake --build --preset app
	./build/kestrow-restore

test: deps-test build
	ctest --preset $(PRESET) -j $(JOBS)
	$(MAKE) lint test-asan fuzz bench-short

build:
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

deps-build:
	scripts/install-deps.sh build

deps-package:
	scripts/install-deps.sh package

deps-test:
	scripts/install-deps.sh test

deps-bare:
	scripts/install-deps.sh bare

# clang-format over every file, clang-tidy over the tool's own code.
lint: deps-test build
	scripts/lint.sh build format
	scripts/lint.sh build tidy serial window app

# clang-tidy over the tests and benches: slow, so a check of its own that CI runs after the tests.
lint-tests: deps-test build
	scripts/lint.sh build tidy tests bench

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -j $(JOBS)

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz-settings.sh build-fuzz/tests/fuzz/settings_fuzzer

bench: deps-test build
	scripts/bench.sh

bench-short: build
	scripts/bench.sh --short

# Only what the package needs: the tool itself, without the tests and their toolchain.
package: deps-package
	cmake --preset app
	cmake --build --preset app
	cd build && cpack -G DEB

# The package, and the two set-up commands, in bare Debian 12 roots: slow, so a check of its own
# that CI runs after the tests. Needs root.
check-bare-system: deps-bare
	scripts/bare-system-check.sh

clean:
	rm -rf build build-asan build-fuzz build-bare
