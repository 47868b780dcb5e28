#!/bin/sh
# Makes docs/screenshot.png: the window of the tool built in BUILD as it first shows, under an
# Xvfb of its own. Needs xvfb, xdotool and imagemagick.
#   scripts/screenshot.sh BUILD
set -eu
[ "$#" -eq 1 ] || { echo "usage: $0 BUILD" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
tool="$(realpath -m "$1")/kestrow-restore"
[ -x "$tool" ] || { echo "$1 has no kestrow-restore: build a preset first (make build, or make run)" >&2; exit 1; }
. "$top/scripts/xvfb-lib.sh"
XVFB_PID=""
app=""
trap 'stop_pids "$app" "$XVFB_PID"' EXIT

start_xvfb
"$tool" 2>/dev/null &
app=$!
window=$(timeout 20 xdotool search --sync --name 'KestrowII' | head -n 1)
# Let the first paint land before the grab.
sleep 0.5
import -window "$window" "$top/docs/screenshot.png"
echo "wrote docs/screenshot.png"
