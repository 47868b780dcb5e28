#!/bin/sh
# Renders the icon's PNG sizes from the SVG: the window's, and the software centre's 256 px one.
# The PNGs are committed: decoding them needs no SVG plugin at start-up. Needs rsvg-convert
# (Debian: librsvg2-bin).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
svg="$top/packaging/org.kestrowrestore.KestrowRestore.svg"
for size in 32 64 128; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$top/app/icons/icon-$size.png"
done
rsvg-convert -w 256 -h 256 "$svg" -o "$top/packaging/icon-256.png"
