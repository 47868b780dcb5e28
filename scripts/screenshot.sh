#!/bin/sh
# Makes docs/screenshot.png: the window as it first shows, under an Xvfb of its own.
# Needs xvfb, xdotool and imagemagick.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 640x240x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
until [ -s "$scratch/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")"
"$top/build/kestrow-restore" 2>/dev/null &
app=$!
window=$(timeout 20 xdotool search --sync --name 'KestrowII' | head -n 1)
# Let the first paint land before the grab.
sleep 0.5
import -window "$window" "$top/docs/screenshot.png"
echo "wrote docs/screenshot.png"
