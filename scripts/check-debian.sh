#!/bin/sh
# The Debian package checked as Debian checks a package, in build/debian:
#   1. the source package of the files git tracks (scripts/debian-source.sh), then its source
#      and binary packages built by sbuild in a clean bookworm root (mmdebstrap's buildd variant)
#      without network, as an ordinary user that exists only in this check's own mount namespace;
#   2. lintian over that build's .changes, as a maintainer runs it: no error, warning or pedantic
#      tag;
#   3. autopkgtest of that build's .deb on this machine (the null server), after which the
#      packages it installed are purged;
#   4. reprotest: that source package built twice, varied in all but the build path, the user and
#      the host name, to the same .deb.
# Needs root: for the namespace and the user, and for autopkgtest and reprotest's null server.
#   scripts/check-debian.sh
set -eu
[ "$#" -eq 0 ] || { echo "usage: $0 (no arguments)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "the Debian check needs root" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
work=$top/build/debian
builder=kestrow-builder
jobs=$(nproc)

step() { echo "== $*"; }
seconds_since() { echo $(($(date +%s) - $1)); }
fail() { echo "FAIL: $*" >&2; exit 1; }

# The builder's numbers: a user and group id that this machine does not use, and 65536
# subordinate ids above every range /etc/subuid and /etc/subgid hand out.
uid=2000
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
subids=$(awk -F: 'BEGIN { end = 100000 } $3 > 0 && $2 + $3 > end { end = $2 + $3 } END { print end }' \
    /etc/subuid /etc/subgid)

# Runs a command as the builder, in a mount namespace of its own in which /etc/passwd, /etc/group,
# /etc/subuid and /etc/subgid are copies with the builder's lines added; the machine's own files
# stay as they are. The check's folder is there at $builder_work, below a tmpfs on the empty
# folder $mounts, so that the builder reaches it whoever owns the folders above the clone.
mounts=$(mktemp -d)
trap 'rmdir "$mounts"' EXIT
builder_work=$mounts/work
as_builder() {
    unshare -m --propagation private sh -eu -c '
        name=$1 uid=$2 subids=$3 mounts=$4 work=$5
        shift 5
        mount -t tmpfs -o mode=755 kestrow-builder "$mounts"
        for file in passwd group subuid subgid; do cp "/etc/$file" "$mounts/$file"; done
        echo "$name:x:$uid:$uid:Debian package builder:$mounts/work/home:/bin/sh" >>"$mounts/passwd"
        echo "$name:x:$uid:" >>"$mounts/group"
        echo "$name:$subids:65536" >>"$mounts/subuid"
        echo "$name:$subids:65536" >>"$mounts/subgid"
        for file in passwd group subuid subgid; do mount --bind "$mounts/$file" "/etc/$file"; done
        mkdir "$mounts/work"
        mount --bind "$work" "$mounts/work"
        cd "$mounts/work"
        exec setpriv --reuid="$uid" --regid="$uid" --clear-groups \
            env -i HOME="$mounts/work/home" USER="$name" LOGNAME="$name" TMPDIR="$mounts/work/home/tmp" \
            LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin "$@"
    ' as_builder "$builder" "$uid" "$subids" "$mounts" "$work" "$@"
}

installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

# Purges what autopkgtest installed: the package and autopkgtest's own dependency package, then
# whatever came with them that nothing else needs now.
purge_test_packages() {
    installed >"$work/installed-after"
    comm -13 "$work/installed-before" "$work/installed-after" >"$work/installed-new"
    [ -s "$work/installed-new" ] || return 0
    echo "purging what the test installed: $(tr '\n' ' ' <"$work/installed-new")"
    grep -x -e kestrow-restore -e 'autopkgtest-satdep.*' "$work/installed-new" |
        xargs -r env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q >/dev/null
    apt-get -s autoremove | sed -n 's/^Remv \([^ ]*\) .*/\1/p' | sort |
        comm -12 - "$work/installed-new" |
        xargs -r env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q >/dev/null
    installed | comm -12 - "$work/installed-new" >"$work/installed-left"
    [ ! -s "$work/installed-left" ] || fail "still installed: $(tr '\n' ' ' <"$work/installed-left")"
}

for tool in mmdebstrap sbuild newuidmap lintian autopkgtest reprotest dpkg-source; do
    command -v "$tool" >/dev/null || fail "the Debian check needs $tool: make deps-debian installs it"
done
# What the builder left is owned by its subordinate ids; only this check's own folder is removed.
rm -rf --one-file-system "$work"
mkdir -p "$work/home/tmp" "$work/source" "$work/tmp"
begin_all=$(date +%s)

begin=$(date +%s)
step "the source package"
tree=$("$top/scripts/debian-source.sh" "$work/source")
mkdir -p "$work/out"
chown -R "$uid:$uid" "$work/home" "$work/source" "$work/out"
as_builder sh -c 'cd source && exec dpkg-source --build "$1" >/dev/null' sh "$(basename "$tree")"
dsc=$(ls "$work"/source/kestrow-restore_*.dsc)
echo "made $(basename "$dsc") in $(seconds_since "$begin") s"

begin=$(date +%s)
step "a clean bookworm root"
# From the mirror this machine's apt uses; snapshot mirrors carry Release files past their
# Valid-Until, so the root takes this machine's own setting for that.
apt-config dump --no-empty --format '%f "%v";%n' Acquire::Check-Valid-Until Acquire::Check-Date \
    >"$work/apt-options.conf"
sources=""
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && sources="$sources $file"
done
# shellcheck disable=SC2086
mmdebstrap --quiet --variant=buildd --aptopt="$work/apt-options.conf" bookworm "$work/bookworm.tar" $sources
echo "made the root in $(seconds_since "$begin") s"

begin=$(date +%s)
step "source and binary packages, built by sbuild as $builder (uid $uid)"
# The .changes names debian/changelog's distribution; the root is bookworm's all the same.
distribution=$(dpkg-parsechangelog --file "$tree/debian/changelog" --show-field Distribution)
status=0
as_builder sh -c 'cd out && exec "$@"' sh sbuild --chroot-mode=unshare \
    --chroot="$builder_work/bookworm.tar" --dist="$distribution" --source --jobs="$jobs" --no-run-lintian \
    --no-run-autopkgtest --no-run-piuparts --no-apt-upgrade --no-apt-distupgrade \
    "$builder_work/source/$(basename "$dsc")" >"$work/sbuild.log" 2>&1 || status=$?
# sbuild's own log of the build, beside what it builds.
build_log=$(ls "$work"/out/kestrow-restore_*_amd64.build 2>/dev/null || true)
if [ "$status" -ne 0 ]; then
    cat "$work/sbuild.log"
    [ -z "$build_log" ] || tail -n 150 "$build_log"
    fail "sbuild failed with status $status; its log is ${build_log:-$work/sbuild.log}"
fi
grep -E '^(Install-Time|Build-Time|Status):' "$build_log" || true
changes=$(ls "$work"/out/kestrow-restore_*_amd64.changes)
deb=$(ls "$work"/out/kestrow-restore_*_amd64.deb)
echo "built $(basename "$deb") in $(seconds_since "$begin") s"

begin=$(date +%s)
step "lintian --pedantic --display-info --display-experimental $(basename "$changes")"
status=0
as_builder lintian --pedantic --display-info --display-experimental --fail-on error,warning,pedantic \
    "$builder_work/out/$(basename "$changes")" >"$work/lintian.log" 2>&1 || status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian reported an error, a warning or a pedantic tag"
echo "lintian in $(seconds_since "$begin") s"

begin=$(date +%s)
step "autopkgtest of $(basename "$deb") on this machine"
installed >"$work/installed-before"
# Its tests run from the source as the build unpacked it.
dpkg-source --extract "$dsc" "$work/test-source" >/dev/null
status=0
(cd "$work/test-source" && TMPDIR="$work/tmp" autopkgtest --output-dir="$work/autopkgtest" -B "$deb" ./ -- null) \
    >"$work/autopkgtest.log" 2>&1 || status=$?
purge_test_packages
cat "$work/autopkgtest/summary" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
    tail -n 80 "$work/autopkgtest.log"
    fail "autopkgtest ended with status $status; its log is $work/autopkgtest.log"
fi
echo "autopkgtest in $(seconds_since "$begin") s"

begin=$(date +%s)
step "reprotest: two varied builds of $(basename "$dsc")"
dpkg-source --extract "$dsc" "$work/repro-source" >/dev/null
# Its num_cpus variation numbers CPUs from 0: scripts/reprotest-taskset.sh keeps the builds on the
# cores this check may use.
mkdir -p "$work/bin"
ln -s "$top/scripts/reprotest-taskset.sh" "$work/bin/taskset"
status=0
(cd "$work/repro-source" && PATH="$work/bin:$PATH" DEB_BUILD_OPTIONS=nocheck TMPDIR="$work/tmp" \
    reprotest --vary=-build_path,-user_group,-domain_host \
    'dpkg-buildpackage -us -uc -b' '../*.deb' -- null) >"$work/reprotest.log" 2>&1 || status=$?
sed -n '/^=\{10,\}/,$p' "$work/reprotest.log"
if [ "$status" -ne 0 ]; then
    tail -n 80 "$work/reprotest.log"
    fail "reprotest ended with status $status; its log is $work/reprotest.log"
fi
echo "reprotest in $(seconds_since "$begin") s"

echo "the Debian check passed in $(seconds_since "$begin_all") s"
