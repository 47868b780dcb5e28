# A thin layer over CMakePresets.json. CI sets CI=true, which makes warnings fatal.
PRESET := $(if $(CI),ci,dev)
# Each preset builds into build/<preset>; every script that needs a build takes that folder first.
BUILD := build/$(PRESET)
JOBS := $(shell nproc)
# The Debian releases the checks prove the tool on: 12 and 13.
RELEASES := bookworm trixie

.PHONY: run test test-main test-release build build-asan build-fuzz deps-build deps-package deps-test \
	deps-bare lint lint-format lint-tidy test-asan fuzz bench bench-short package check-bare-system \
	check-real-drivers check-debian deps-vm deps-debian clean

run: deps-build
	cmake --preset app
	cmake --build --preset app
	build/app/kestrow-restore

# Everything: the main suite, the sanitizer suite, clang-format and clang-tidy, the fuzzer and a
# short bench. The fuzzer keeps one core busy for its 60 s, so clang-tidy runs beside it.
test: test-main
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory -j 2 --output-sync=target lint fuzz
	$(MAKE) --no-print-directory bench-short

# What a fresh machine needs to be proven ready: every preset built, the package too, the main
# suite run (the package test among it).
test-main: deps-test build-asan build-fuzz test-release

# What depends on the release: the package and the main suite, the package test and the window
# tests among it. The sanitizer and fuzzer builds prove the same on every release, so it leaves
# them out.
test-release: deps-test build package
	ctest --preset $(PRESET) -j $(JOBS)

build:
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

build-asan:
	cmake --preset asan
	cmake --build --preset asan

build-fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz

deps-build:
	scripts/install-deps.sh build

deps-package:
	scripts/install-deps.sh package

deps-test:
	scripts/install-deps.sh test

deps-bare:
	scripts/install-deps.sh bare

deps-vm:
	scripts/install-deps.sh vm

deps-debian:
	scripts/install-deps.sh debian

# clang-format over every file, clang-tidy over every file the build compiles.
lint: lint-format lint-tidy

lint-format: deps-test
	scripts/lint.sh $(BUILD) format

lint-tidy: deps-test build
	scripts/lint.sh $(BUILD) tidy serial window app tests bench

test-asan: deps-test build-asan
	ctest --preset asan -j $(JOBS)

fuzz: deps-test build-fuzz
	scripts/fuzz-settings.sh build/fuzz

bench: deps-test build
	scripts/bench.sh $(BUILD)

bench-short: build
	scripts/bench.sh $(BUILD) --short

# The Debian package, as dpkg-buildpackage builds it without the tests (make test runs them), into
# $(BUILD)/package, where the build's package test looks: it builds in a tree unpacked there, so
# what it writes to .. lands there too.
package: deps-package
	rm -rf $(BUILD)/package
	cd "$$(scripts/debian-source.sh $(BUILD)/package)" && \
		DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b
	rm -rf $(BUILD)/package/kestrow-restore-*/

# The two set-up commands, and the package each release's root builds, in bare roots of each
# release in RELEASES: slow, so a check of its own, in build/bare. Needs root.
check-bare-system: deps-bare
	for release in $(RELEASES); do scripts/bare-system-check.sh $(BUILD) $$release || exit 1; done

# The tool on real serial drivers, in a QEMU guest of Debian's own kernel and udev: a check of its
# own, as the bare-system one, that CI runs after the tests. The guest runs each kernel of
# RELEASES, Debian 12's and 13's (bookworm trixie) unless given: make check-real-drivers
# RELEASES=trixie.
check-real-drivers: deps-vm build
	RELEASES="$(RELEASES)" scripts/check-real-drivers.sh $(BUILD)

# The Debian package as Debian builds, checks, tests and reproduces it, for each release in
# RELEASES (default bookworm trixie): sbuild in a clean root of the release, that release's
# lintian, autopkgtest in a throwaway root, and reprotest on the first release, into build/debian.
# A check of its own that CI runs last, as root; the builds and tests never run as root.
check-debian: deps-debian
	RELEASES="$(RELEASES)" scripts/check-debian.sh

clean:
	rm -rf build
