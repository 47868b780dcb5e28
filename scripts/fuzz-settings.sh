#!/bin/sh
# Runs the settings fuzzer for a bounded time from the seed corpus; a crash fails the run and
# leaves the input that caused it in build-fuzz/.
set -eu
fuzzer=$(realpath "$1")
seconds=${FUZZ_SECONDS:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
corpus="$top/build-fuzz/corpus"
mkdir -p "$corpus"
cd "$top/build-fuzz"
"$fuzzer" -max_total_time="$seconds" -timeout=5 -max_len=4096 -print_final_stats=1 \
    "$corpus" "$top/tests/fuzz/seeds"
