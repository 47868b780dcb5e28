#!/bin/sh
# The Debian package checked as Debian checks a package, for each release in RELEASES (default
# "bookworm trixie"), in build/debian:
#   1. the source package of the files git tracks (scripts/debian-source.sh), once for all;
#   2. a clean root of the release (mmdebstrap's buildd variant) from this machine's Debian
#      mirror, one tarball that the next two steps unpack afresh each time;
#   3. its source and binary packages built by sbuild in that root, without network, as an
#      ordinary user that exists only in this check's own mount namespace; then, in the same
#      root after the build, that release's lintian over the .changes, as a maintainer runs it:
#      no error, warning or pedantic tag;
#   4. autopkgtest of that build's .deb in a throwaway copy of the root, unprivileged
#      (autopkgtest-virt-unshare), never on this machine;
# and then, on the first release only, since it does not depend on the release:
#   5. reprotest: that source package built twice, varied in all but the build path, the user and
#      the host name, to the same .deb.
# sbuild builds without the tests (DEB_BUILD_OPTIONS=nocheck and the nocheck profile): the main
# suite already runs in a bare root of each release, where it can make the user namespaces that
# a chrooted build is refused; here it would skip most of itself and only repeat the rest. The
# package's own tests are autopkgtest's. The builds, lintian and autopkgtest run as the builder,
# never as root. Needs root: for the namespace and the builder's lines in it.
#   [RELEASES="bookworm trixie"] scripts/check-debian.sh
set -eu
[ "$#" -eq 0 ] || { echo "usage: [RELEASES=...] $0 (no arguments)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "the Debian check needs root" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/apt-sources-lib.sh"
work=$top/build/debian
builder=kestrow-builder
releases=${RELEASES:-bookworm trixie}
jobs=$(nproc)

step() { echo "== $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each step's time is printed as it ends and kept for the table at the end.
step_begin=0
begin_step() {
    step "$*"
    step_name=$*
    step_begin=$(date +%s)
}
end_step() {
    seconds=$(($(date +%s) - step_begin))
    echo "-- $step_name: $seconds s"
    printf '%6d s  %s\n' "$seconds" "$step_name" >>"$work/times"
}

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
        # Without udev /dev/fuse may be root'\''s only; reprotest'\''s disorderfs needs it as Debian'\''s
        # udev rule makes it, open to all.
        if [ -c /dev/fuse ]; then
            mknod -m 666 "$mounts/fuse" c 10 229
            mount --bind "$mounts/fuse" /dev/fuse
        fi
        mkdir "$mounts/work"
        mount --bind "$work" "$mounts/work"
        cd "$mounts/work"
        exec setpriv --reuid="$uid" --regid="$uid" --clear-groups \
            env -i HOME="$mounts/work/home" USER="$name" LOGNAME="$name" TMPDIR="$mounts/work/home/tmp" \
            LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin "$@"
    ' as_builder "$builder" "$uid" "$subids" "$mounts" "$work" "$@"
}

# A log file that the builder owns, so that what it runs may open its own stderr again by name.
builder_log() {
    : >"$1"
    chown "$uid:$uid" "$1"
}

# A buildd root of release $1 in $work/$1/root.tar, its sources written from the release's name
# on this machine's mirrors, so that a release this machine does not run gets the same suites.
# Snapshot mirrors carry Release files past their Valid-Until, so the root takes this machine's
# own setting for that.
make_root() {
    release=$1
    release_sources "$release" >"$work/$release/sources.list"
    [ -s "$work/$release/sources.list" ] ||
        fail "no suite of $release resolves on this machine's Debian sites"
    mmdebstrap --quiet --variant=buildd --aptopt="$work/apt-options.conf" "$release" \
        "$work/$release/root.tar" "$work/$release/sources.list"
}

# sbuild's build of the source package for release $1, and after it that release's lintian in
# the same root: sbuild installs lintian there once the build is done. The times of the two are
# taken from sbuild's log as it is written.
build_and_lint() {
    release=$1
    out=$work/$release/out
    mkdir -p "$out"
    chown "$uid:$uid" "$out"
    # The .changes names debian/changelog's distribution; the root is the release's all the same.
    distribution=$(dpkg-parsechangelog --file "$tree/debian/changelog" --show-field Distribution)
    begin_step "$release: source and binary packages, built by sbuild as $builder (uid $uid)"
    status=0
    { as_builder sh -c 'cd "$1" && shift && exec env DEB_BUILD_OPTIONS=nocheck "$@"' sh \
        "$builder_work/$release/out" sbuild --verbose --chroot-mode=unshare \
        --chroot="$builder_work/$release/root.tar" --dist="$distribution" --source --jobs="$jobs" \
        --profiles=nocheck --run-lintian \
        --lintian-opts="--pedantic --display-info --display-experimental --fail-on error,warning,pedantic" \
        --no-run-autopkgtest --no-run-piuparts --no-apt-upgrade --no-apt-distupgrade \
        "$builder_work/source/$(basename "$dsc")" 2>&1 || echo "status $?" >"$work/$release/sbuild.status"
    } | while IFS= read -r line; do
        printf '%s\n' "$line" >>"$work/$release/sbuild.log"
        case $line in
        "Build finished at "*)
            end_step
            begin_step "$release: lintian --pedantic in the build's root"
            ;;
        "I: Lintian run was successful."* | "E: Lintian run failed"*) end_step ;;
        esac
    done
    [ ! -s "$work/$release/sbuild.status" ] || status=$(cut -d' ' -f2 "$work/$release/sbuild.status")
    build_log=$(ls "$out"/kestrow-restore_*_amd64.build 2>/dev/null || true)
    echo "lintian $(lintian_version "$release") of $release:"
    sed -n '/^Running lintian/,/^[IE]: Lintian run/{/^Running lintian/d;/^[IE]: Lintian run/d;/^$/d;p}' \
        "$work/$release/sbuild.log" | tee "$work/$release/lintian.log"
    if [ "$status" -ne 0 ]; then
        grep -q '^E: Lintian run failed' "$work/$release/sbuild.log" &&
            fail "$release: lintian reported an error, a warning or a pedantic tag"
        tail -n 150 "$work/$release/sbuild.log"
        fail "$release: sbuild failed with status $status; its log is ${build_log:-$work/$release/sbuild.log}"
    fi
    grep -q '^I: Lintian run was successful' "$work/$release/sbuild.log" || fail "$release: lintian did not run"
    grep -E '^(Install-Time|Build-Time|Status|Lintian):' "$work/$release/sbuild.log" || true
}

# The version of lintian that release $1's root installs, as its apt would choose it.
lintian_version() {
    sed -n 's/^Setting up lintian (\(.*\)) \.\.\.$/\1/p' "$work/$1/sbuild.log" 2>/dev/null | tail -n 1
}

# autopkgtest of release $1's .deb in a throwaway copy of its root, from the source as the build
# unpacked it: autopkgtest-virt-unshare unpacks the tarball anew, in a user namespace with its
# own mounts, pids and /dev, and removes it afterwards. mmdebstrap leaves the root without apt's
# lists, which --apt-upgrade fetches.
test_package() {
    release=$1
    deb=$(ls "$work/$release"/out/kestrow-restore_*_amd64.deb)
    begin_step "$release: autopkgtest of $(basename "$deb") in a throwaway $release root"
    status=0
    builder_log "$work/$release/autopkgtest.log"
    as_builder sh -c 'dpkg-source --extract "$1" "$2" >/dev/null && cd "$2" && shift 2 && exec "$@"' sh \
        "$builder_work/source/$(basename "$dsc")" "$builder_work/$release/test-source" \
        autopkgtest --output-dir="$builder_work/$release/autopkgtest" \
        -B "$builder_work/$release/out/$(basename "$deb")" ./ \
        --apt-upgrade -- unshare --tarball "$builder_work/$release/root.tar" \
        >"$work/$release/autopkgtest.log" 2>&1 || status=$?
    echo "autopkgtest summary of $release:"
    cat "$work/$release/autopkgtest/summary" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        tail -n 80 "$work/$release/autopkgtest.log"
        fail "$release: autopkgtest ended with status $status; its log is $work/$release/autopkgtest.log"
    fi
    # Every test must have run: a skipped one passes autopkgtest but proves nothing.
    if grep -v ' PASS' "$work/$release/autopkgtest/summary"; then
        fail "$release: a test did not pass"
    fi
    end_step
}

# reprotest of the source package on this machine as the builder. Its num_cpus variation numbers
# CPUs from 0: a copy of scripts/reprotest-taskset.sh keeps the builds on the cores this check
# may use.
reproduce() {
    begin_step "reprotest: two varied builds of $(basename "$dsc") on this machine"
    mkdir -p "$work/bin"
    cp "$top/scripts/reprotest-taskset.sh" "$work/bin/taskset"
    status=0
    builder_log "$work/reprotest.log"
    as_builder sh -c 'dpkg-source --extract "$1" "$2" >/dev/null && cd "$2" && shift 2 && exec "$@"' sh \
        "$builder_work/source/$(basename "$dsc")" "$builder_work/repro-source" \
        env PATH="$builder_work/bin:/usr/bin:/bin" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        reprotest --vary=-build_path,-user_group,-domain_host \
        'dpkg-buildpackage -us -uc -b -Pnocheck' '../*.deb' -- null >"$work/reprotest.log" 2>&1 || status=$?
    sed -n '/^=\{10,\}/,$p' "$work/reprotest.log"
    if [ "$status" -ne 0 ]; then
        tail -n 80 "$work/reprotest.log"
        fail "reprotest ended with status $status; its log is $work/reprotest.log"
    fi
    end_step
}

for tool in mmdebstrap sbuild newuidmap autopkgtest autopkgtest-virt-unshare reprotest dpkg-source; do
    command -v "$tool" >/dev/null || fail "the Debian check needs $tool: make deps-debian installs it"
done
# What the builder left is owned by its subordinate ids; only this check's own folder is removed.
rm -rf --one-file-system "$work"
mkdir -p "$work/home/tmp" "$work/source"
for release in $releases; do mkdir -p "$work/$release"; done
chown -R "$uid:$uid" "$work"
begin_all=$(date +%s)

begin_step "the source package"
tree=$("$top/scripts/debian-source.sh" "$work/source")
chown -R "$uid:$uid" "$work/source"
as_builder sh -c 'cd source && exec dpkg-source --build "$1" >/dev/null' sh "$(basename "$tree")"
dsc=$(ls "$work"/source/kestrow-restore_*.dsc)
end_step

# The roots are mostly downloads: all are made at once, each waited for when its build starts.
apt-config dump --no-empty --format '%f "%v";%n' Acquire::Check-Valid-Until Acquire::Check-Date \
    >"$work/apt-options.conf"
for release in $releases; do
    (
        begin_step "$release: a clean buildd root"
        make_root "$release" >"$work/$release/mmdebstrap.log" 2>&1 ||
            { cat "$work/$release/mmdebstrap.log"; fail "$release: mmdebstrap failed"; }
        end_step
    ) &
    echo "$!" >"$work/$release/root.pid"
done
for release in $releases; do
    wait "$(cat "$work/$release/root.pid")" || fail "$release: no root"
    build_and_lint "$release"
    test_package "$release"
done

reproduce

echo "== times"
cat "$work/times"
echo "the Debian check of $releases passed in $(($(date +%s) - begin_all)) s"
