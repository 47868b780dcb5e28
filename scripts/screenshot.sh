#!/bin/sh
# Makes docs/screenshot.png: the window as it first shows, under an Xvfb of its own.
# Needs xvfb, xdotool and imagemagick.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/xvfb-lib.sh"
XVFB_PID=""
app=""
trap 'stop_pids "$app" "$XVFB_PID"' EXIT

start_xvfb
"$top/build/kestrow-restore" 2>/dev/null &
app=$!
window=$(timeout 20 xdotool search --sync --name 'KestrowII' | head -n 1)
# Let the first paint land before the grab.
sleep 0.5
import -window "$window" "$top/docs/screenshot.png"
echo "wrote docs/screenshot.png"
