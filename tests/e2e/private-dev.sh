#!/bin/sh
# Runs a command in this mount namespace with a /dev that holds only a pty slave linked as
# ttyUSB0, /dev/null, /dev/urandom and /dev/pts: no real serial device can be reached from it.
# The nodes it keeps are bound aside first and back after the new /dev covers the old one,
# since a user namespace may not move mounts. The place aside is in the shared /tmp, so it
# goes before the command starts, and also when a step fails.
set -eu
slave=$1; shift
kept=$(mktemp -d)
unkeep() {
    for mounted in "$kept/pts" "$kept/null" "$kept/urandom"; do
        if mountpoint -q "$mounted"; then umount -l "$mounted"; fi
    done
    # Never rm -r: while a bind is still there, it would reach into the real /dev.
    rm -f "$kept/null" "$kept/urandom"
    if [ -d "$kept/pts" ]; then rmdir "$kept/pts"; fi
    rmdir "$kept"
}
trap unkeep EXIT
mkdir "$kept/pts"
mount --rbind /dev/pts "$kept/pts"
for node in null urandom; do touch "$kept/$node"; mount --bind "/dev/$node" "$kept/$node"; done
mount -t tmpfs -o mode=755 kestrow-dev /dev
mkdir /dev/pts
mount --rbind "$kept/pts" /dev/pts
for node in null urandom; do touch "/dev/$node"; mount --bind "$kept/$node" "/dev/$node"; done
ln -s "$slave" /dev/ttyUSB0
trap - EXIT
unkeep
exec "$@"
