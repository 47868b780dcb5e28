#!/bin/sh
# Prints the start-up, memory and click-to-wire figures of the build in BUILD, which must have
# the benches (the dev or ci preset: build/dev, build/ci). With --short, a quick run that only
# shows the benches still work.
#   scripts/bench.sh BUILD [--short]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: $0 BUILD [--short]" >&2; exit 2; }
case "$#" in 1 | 2) ;; *) usage ;; esac
case "$1" in -*) usage ;; esac
runs=20
iterations=1000
# The opens beside thousands of busy processes, each a look through all of them.
open_iterations=40
# Each close held in the kernel for 200 ms.
close_iterations=40
case "${2:-}" in
"") ;;
--short) runs=3; iterations=50; open_iterations=3; close_iterations=3 ;;
*) usage ;;
esac
build=$(realpath -m "$1")
for file in kestrow-restore bench/startup_bench bench/floor_window bench/click_bench; do
    [ -x "$build/$file" ] || { echo "$1 has no $file: build a preset with the benches first (make build)" >&2; exit 1; }
done

. "$top/scripts/xvfb-lib.sh"
XVFB_PID=""
# A runtime directory of the bench's own, as a desktop session gives one.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'stop_pids "$XVFB_PID"; rm -rf "$XDG_RUNTIME_DIR"' EXIT
start_xvfb

echo "== start-up: exec to the first painted frame, median of $runs runs, alternating with the floor"
"$build/bench/startup_bench" "$runs" "$build/kestrow-restore" "$build/bench/floor_window"
echo "== the same under zh_CN.UTF-8, where the tool loads its translations and Qt's"
env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=zh_CN.UTF-8 \
    "$build/bench/startup_bench" "$runs" "$build/kestrow-restore" "$build/bench/floor_window"
echo "== what start-up touches: file calls of 3 idle seconds after launch, under strace"
trace="$build/bench/startup.strace"
strace -f -qq -e trace=%file,getdents64 -o "$trace" timeout 3 "$build/kestrow-restore" 2>/dev/null || true
echo "serial device or tty sysfs paths touched: $(grep -cE '"/dev/tty|"/sys/class/tty|"/dev"' "$trace" || true)"
echo "== click to wire and the soak test's round, $iterations iterations; opens beside 1000 and 2000 busy processes, $open_iterations; closes that block, $close_iterations"
KESTROW_BENCH_ITERATIONS=$iterations KESTROW_BENCH_OPEN_ITERATIONS=$open_iterations \
    KESTROW_BENCH_CLOSE_ITERATIONS=$close_iterations QT_QPA_PLATFORM=offscreen \
    "$build/bench/click_bench"
