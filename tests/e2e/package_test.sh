#!/bin/sh
# Checks the Debian package that make package wrote into FOLDER (build/dev/package): its fields and
# files, then unpacks it into a scratch root and runs the unpacked executable under an Xvfb of its
# own until its window shows. Without a package there it reports itself skipped (77).
#   tests/e2e/package_test.sh FOLDER
set -eu
folder=$1
scratch=$(mktemp -d)
. "$(dirname "$0")/../../scripts/xvfb-lib.sh"
XVFB_PID=""
app=""
trap 'stop_pids "$app" "$XVFB_PID"; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

set -- "$folder"/kestrow-restore_*_amd64.deb
[ -e "$1" ] || { echo "no package in $folder: make package builds it"; exit 77; }
[ "$#" -eq 1 ] || fail "more than one package in $folder: $*"
deb=$1

dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries"
dpkg-deb -f "$deb" Depends | grep -q 'libudev1' || fail "Depends lacks libudev"
dpkg-deb -f "$deb" Depends | grep -q 'fonts-wqy-microhei | fonts-noto-cjk' || fail "Depends names no CJK font"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' || fail "Depends lacks Qt's own translations"
dpkg-deb -f "$deb" Description | grep -q 'dialout' || fail "the description does not tell about dialout"

dpkg -x "$deb" "$scratch/root"
for file in usr/bin/kestrow-restore \
    usr/share/applications/org.kestrowrestore.KestrowRestore.desktop \
    usr/share/metainfo/org.kestrowrestore.KestrowRestore.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.kestrowrestore.KestrowRestore.svg \
    usr/share/icons/hicolor/256x256/apps/org.kestrowrestore.KestrowRestore.png \
    usr/share/man/man1/kestrow-restore.1.gz \
    usr/share/doc/kestrow-restore/copyright \
    usr/share/doc/kestrow-restore/changelog.gz \
    usr/share/doc/kestrow-restore/changelog.Debian.gz; do
    [ -e "$scratch/root/$file" ] || fail "the package lacks $file"
done

# The Debian changelog's newest entry is the package's version, and the upstream changelog's the
# upstream part of it.
version=$(dpkg-deb -f "$deb" Version)
newest=$(zcat "$scratch/root/usr/share/doc/kestrow-restore/changelog.Debian.gz" | head -n 1)
[ "$newest" = "kestrow-restore ($version) unstable; urgency=medium" ] ||
    fail "the Debian changelog's newest entry is not version $version: $newest"
newest=$(zcat "$scratch/root/usr/share/doc/kestrow-restore/changelog.gz" | grep -m 1 '^## ')
[ "${newest#"## ${version%-*} "}" != "$newest" ] ||
    fail "the changelog's newest entry is not version ${version%-*}: $newest"

# The menu entry and the software centre's text speak both languages; the name is the title.
entry="$scratch/root/usr/share/applications/org.kestrowrestore.KestrowRestore.desktop"
for key in 'GenericName\[zh_CN\]' 'Comment\[zh_CN\]' 'Keywords\[zh_CN\]'; do
    grep -q "^$key=" "$entry" || fail "the desktop entry has no $key"
done
! grep -q '^Name\[' "$entry" || fail "the desktop entry translates its name, the window's fixed title"
grep -q '<summary xml:lang="zh_CN">' "$scratch/root/usr/share/metainfo/org.kestrowrestore.KestrowRestore.metainfo.xml" ||
    fail "the AppStream metadata has no Chinese summary"

# Debian's own check of the package: no error and no warning; what it only notes is shown.
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed"
lintian --tag-display-limit 0 -I "$deb" >"$scratch/lintian.log" 2>/dev/null || true
grep '^I:' "$scratch/lintian.log" || true
! grep -E '^[EW]:' "$scratch/lintian.log" || fail "lintian reports errors or warnings"

start_xvfb || fail "Xvfb did not start"
"$scratch/root/usr/bin/kestrow-restore" 2>/dev/null &
app=$!
timeout 60 xdotool search --sync --name "KestrowII" >/dev/null || fail "the unpacked tool showed no window"
