#!/bin/sh
# The guest's own init, on the host's root: the file systems a system has, udev for the
# emulated serial devices, then the scenario the host put beside this file. Everything it
# prints is the guest's log; it powers the guest off at the end, whatever the scenario did.
exec >/mnt/results/guest.log 2>&1
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mkdir -p /run/lock
# The host's folders that the scenarios use, at the paths the host has them: a checkout under
# /tmp or /run is hidden by the mounts above, and comes back from the root beneath them.
mkdir -p /mnt/root
mount --bind / /mnt/root
for folder in $(cat /mnt/results/host-folders); do
    [ -d "$folder" ] || { mkdir -p "$folder" && mount --bind "/mnt/root$folder" "$folder"; }
done
/lib/systemd/systemd-udevd --daemon
# Only what the scenarios use: a full trigger costs seconds under emulation.
udevadm trigger --action=add --subsystem-match=pci --subsystem-match=usb --subsystem-match=usb-serial \
    --subsystem-match=tty
for node in $(cat /mnt/results/expected-nodes); do
    timeout 30 udevadm wait "$node" || echo "no $node"
done
sh /mnt/results/scenario.sh
echo "scenario ended: $?"
echo o >/proc/sysrq-trigger
sleep 30
