#!/bin/sh
# Boots a guest made by prepare.sh on the host's root, read-only, and runs the scenario that
# RESULTS holds (scenario.sh, and expected-nodes: the device nodes to wait for). The guest
# writes into RESULTS; the rest of the arguments are QEMU's, for the devices the scenario needs.
set -eu
[ "$#" -ge 2 ] || { echo "usage: $0 WORK RESULTS [QEMU-ARGUMENT...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(realpath "$1")
results=$(realpath "$2")
shift 2
cp "$here/guest-init.sh" "$results/guest-init.sh"
# TCG only: the machine's /dev/kvm does not carry a guest here.
exec qemu-system-x86_64 -machine q35,accel=tcg -m 2048 -smp 2 -display none -monitor none -serial none \
    -no-reboot -kernel "$work/vmlinux" -initrd "$work/initramfs.gz" -append "panic=-1 quiet" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$work/layer,mount_tag=layer,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$results,mount_tag=results,security_model=none,multidevs=remap" \
    "$@" </dev/null
