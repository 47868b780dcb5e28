#!/bin/sh
# The bare-system check, in minimal Debian 12 roots made fresh from the mirror this machine's apt
# uses:
#   1. the package installs with apt, recommends left out, and its window shows;
#   2. in a root with only git added, the README's two commands set the machine up: the first
#      builds and shows the tool; the second installs all that the tests need and builds every
#      preset, sanitizer and fuzzer included, then runs the main suite to a green end. The
#      sanitizer suite, the fuzzer, clang-tidy and the bench ran on this machine already.
# The roots show their windows on an Xvfb of this machine. What they mount lives in mount
# namespaces of their own, and they see no serial device. Needs root (mmdebstrap, chroot).
# It builds the package itself (make package, into BUILD/package); the roots live in build/bare.
#   scripts/bare-system-check.sh BUILD
set -eu
[ "$#" -eq 1 ] || { echo "usage: $0 BUILD (the build folder the package goes into)" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "$1")
work=$top/build/bare
window_title="KestrowII"

. "$top/scripts/xvfb-lib.sh"
XVFB_PID=""
STARTED=""

remove_roots() {
    # No mount of a root outlives its namespace; --one-file-system keeps it so even if one did.
    rm -rf --one-file-system "$work"
}
trap 'stop_pids $STARTED "$XVFB_PID"; remove_roots' EXIT

step() { echo "== $*"; }

# Runs a command in ROOT as a fresh login would, with /proc, /sys, its own ptys, /dev/shm and a
# private /run/lock, and the source tree at /mnt/source.
in_root() {
    root=$1
    shift
    unshare -m --propagation private sh -eu -c '
        root=$1 source=$2
        shift 2
        # As on a real system, the root is a mount point, which a private mount namespace needs.
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind -o ro /sys "$root/sys"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
        mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mkdir -p "$root/run/lock" "$root/mnt/source"
        mount -t tmpfs tmpfs "$root/run/lock"
        mount --bind -o ro "$source" "$root/mnt/source"
        exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM=dumb DISPLAY="$DISPLAY" "$@"
    ' in_root "$root" "$top" "$@"
}

apt_options="$work/apt-options.conf"

make_root() {
    root=$1
    shift
    sources=""
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -s "$file" ] && sources="$sources $file"
    done
    # shellcheck disable=SC2086
    mmdebstrap --quiet --variant=apt --aptopt="$apt_options" "$@" bookworm "$root" $sources
}

seconds_since() { echo $(($(date +%s) - $1)); }

# Waits up to SECONDS for the tool's window to be mapped; prints the pid that owns it.
wait_for_window() {
    deadline=$(($(date +%s) + $1))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        window=$(xdotool search --onlyvisible --name "$window_title" 2>/dev/null | head -n 1 || true)
        if [ -n "$window" ]; then
            xdotool getwindowpid "$window"
            return 0
        fi
        sleep 0.5
    done
    echo "no window titled $window_title showed within $1 s" >&2
    return 1
}

# Starts COMMAND in ROOT, waits up to SECONDS for the tool's window, then ends the tool through
# its window's pid, as a desktop's close would; the command must then end with status 0.
show_and_end() {
    seconds=$1 root=$2
    shift 2
    in_root "$root" "$@" &
    STARTED=$!
    tool=$(wait_for_window "$seconds")
    kill -TERM "$tool"
    status=0
    wait "$STARTED" || status=$?
    STARTED=""
    [ "$status" -eq 0 ] || { echo "the tool ended with status $status" >&2; return 1; }
}

command -v mmdebstrap >/dev/null || { echo "the bare-system check needs mmdebstrap" >&2; exit 1; }
remove_roots
mkdir -p "$work"
# Mirrors that are snapshots carry Release files past their Valid-Until; the roots take this
# machine's own setting for that.
apt-config dump --no-empty --format '%f "%v";%n' Acquire::Check-Valid-Until Acquire::Check-Date \
    >"$apt_options"
start_xvfb

begin=$(date +%s)
step "the package, built here"
make -C "$top" package BUILD="$build"
deb=$(ls "$build"/package/kestrow-restore_*_amd64.deb)
echo "built $deb in $(seconds_since "$begin") s"

begin=$(date +%s)
step "the package in a bare root"
make_root "$work/package-root"
cp "$deb" "$work/package-root/tmp/kestrow-restore.deb"
in_root "$work/package-root" sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends /tmp/kestrow-restore.deb'
show_and_end 60 "$work/package-root" kestrow-restore
echo "installed and showed its window in $(seconds_since "$begin") s"

begin=$(date +%s)
step "the README's first command in a bare root with git"
make_root "$work/git-root" --include=git
in_root "$work/git-root" git clone --quiet /mnt/source /root/kestrow-restore
show_and_end 1200 "$work/git-root" sh -c 'cd /root/kestrow-restore && exec ./run.sh'
echo "installed, built and showed its window in $(seconds_since "$begin") s"

begin=$(date +%s)
step "the README's second command in the same root, up to the main suite"
in_root "$work/git-root" sh -c 'cd /root/kestrow-restore && exec ./test.sh test-main'
echo "installed, built every preset and ran the main suite in $(seconds_since "$begin") s"
