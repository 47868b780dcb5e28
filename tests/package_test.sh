#!/bin/sh
# Builds the Debian package, checks its fields and files, unpacks it into a scratch root and
# runs the unpacked executable under an Xvfb of its own until its window shows.
set -eu
build=$1
scratch=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb)

dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6serialport6' || fail "Depends lacks Qt Serial Port"
dpkg-deb -f "$deb" Recommends | grep -q 'fonts-wqy-microhei' || fail "no CJK font recommended"
dpkg-deb -f "$deb" Description | grep -q 'dialout' || fail "the description does not tell about dialout"

dpkg -x "$deb" "$scratch/root"
for file in usr/bin/kestrow-restore \
    usr/share/applications/org.kestrowrestore.KestrowRestore.desktop \
    usr/share/metainfo/org.kestrowrestore.KestrowRestore.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.kestrowrestore.KestrowRestore.svg; do
    [ -e "$scratch/root/$file" ] || fail "the package lacks $file"
done

Xvfb -displayfd 3 -screen 0 640x240x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
tries=0
until [ -s "$scratch/display" ]; do
    tries=$((tries + 1)); [ "$tries" -gt 100 ] && fail "Xvfb did not start"
    sleep 0.1
done
export DISPLAY=":$(cat "$scratch/display")"
"$scratch/root/usr/bin/kestrow-restore" 2>/dev/null &
app=$!
timeout 20 xdotool search --sync --name 'KestrowII' >/dev/null || fail "the unpacked tool showed no window"
