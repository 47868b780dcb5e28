#!/bin/sh
# Runs a command in this mount namespace with a /dev that holds only a pty slave linked as
# ttyUSB0, /dev/null, /dev/urandom and /dev/pts: no real serial device can be reached from it.
# The nodes it keeps are bound aside first and back after the new /dev covers the old one,
# since a user namespace may not move mounts.
set -eu
slave=$1; shift
kept=$(mktemp -d)
mkdir "$kept/pts"
mount --rbind /dev/pts "$kept/pts"
for node in null urandom; do touch "$kept/$node"; mount --bind "/dev/$node" "$kept/$node"; done
mount -t tmpfs -o mode=755 kestrow-dev /dev
mkdir /dev/pts
mount --rbind "$kept/pts" /dev/pts
for node in null urandom; do touch "/dev/$node"; mount --bind "$kept/$node" "/dev/$node"; done
ln -s "$slave" /dev/ttyUSB0
exec "$@"
