#!/bin/sh
# Renders the window icon's PNG sizes from the SVG. The PNGs are committed: decoding them needs
# no SVG plugin at start-up. Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
svg="$top/packaging/org.kestrowrestore.KestrowRestore.svg"
for size in 32 64 128; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$top/app/icons/icon-$size.png"
done
