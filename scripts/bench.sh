#!/bin/sh
# Prints the start-up, memory and click-to-wire figures. With --short, a quick run that only
# shows the benches still work.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
runs=20
iterations=1000
if [ "${1:-}" = "--short" ]; then runs=3; iterations=50; fi

. "$top/scripts/xvfb-lib.sh"
XVFB_PID=""
# A runtime directory of the bench's own, as a desktop session gives one.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'stop_pids "$XVFB_PID"; rm -rf "$XDG_RUNTIME_DIR"' EXIT
start_xvfb

echo "== start-up: exec to the first painted frame, median of $runs runs, alternating with the floor"
"$top/build/bench/startup_bench" "$runs" "$top/build/kestrow-restore" "$top/build/bench/floor_window"
echo "== the same under zh_CN.UTF-8, where the tool loads its translations and Qt's"
env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=zh_CN.UTF-8 \
    "$top/build/bench/startup_bench" "$runs" "$top/build/kestrow-restore" "$top/build/bench/floor_window"
echo "== what start-up touches: file calls of 3 idle seconds after launch, under strace"
trace="$top/build/bench/startup.strace"
strace -f -qq -e trace=%file,getdents64 -o "$trace" timeout 3 "$top/build/kestrow-restore" 2>/dev/null || true
echo "serial device or tty sysfs paths touched: $(grep -cE '"/dev/tty|"/sys/class/tty|"/dev"' "$trace" || true)"
echo "== click to wire, $iterations iterations"
KESTROW_BENCH_ITERATIONS=$iterations QT_QPA_PLATFORM=offscreen "$top/build/bench/click_bench"
