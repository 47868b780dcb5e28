#!/bin/sh
# Runs the settings fuzzer of the fuzz build in BUILD (the fuzz preset: build/fuzz) for a bounded
# time from the seed corpus; a crash fails the run and leaves the input that caused it in BUILD.
#   scripts/fuzz-settings.sh BUILD
set -eu
[ "$#" -eq 1 ] || { echo "usage: $0 BUILD" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "$1")
fuzzer="$build/tests/fuzz/settings_fuzzer"
[ -x "$fuzzer" ] || { echo "$1 has no tests/fuzz/settings_fuzzer: build the fuzz preset first (make build-fuzz)" >&2; exit 1; }
seconds=${FUZZ_SECONDS:-60}
corpus="$build/corpus"
mkdir -p "$corpus"
cd "$build"
"$fuzzer" -max_total_time="$seconds" -timeout=5 -max_len=4096 -print_final_stats=1 \
    "$corpus" "$top/tests/fuzz/seeds"
