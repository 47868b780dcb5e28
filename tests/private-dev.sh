#!/bin/sh
# Runs a command in this mount namespace with a /dev that holds only a pty slave linked as
# ttyUSB0, /dev/null, /dev/urandom and /dev/pts: no real serial device can be reached from it.
set -eu
slave=$1; shift
root=$(mktemp -d)
mount -t tmpfs -o mode=755 kestrow-dev "$root"
mkdir "$root/pts"
mount --rbind /dev/pts "$root/pts"
for node in null urandom; do touch "$root/$node"; mount --bind "/dev/$node" "$root/$node"; done
ln -s "$slave" "$root/ttyUSB0"
mount --move "$root" /dev
rmdir "$root" 2>/dev/null || true
exec "$@"
