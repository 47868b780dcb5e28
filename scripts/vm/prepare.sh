#!/bin/sh
# Makes what a guest needs to run on real serial drivers, in WORK: Debian's own kernel, its
# modules and udev, unpacked into a layer that only the guest mounts, never installed on this
# machine (their install scripts would start udevd here); ModemManager and brltty with the
# libraries of theirs this machine lacks, as Debian 12 ships them (the system bus is this
# machine's dbus-daemon); an uncompressed kernel, which boots faster; and a small initramfs.
# Done once: a WORK that has it all, from the same list of packages, is left as it is.
set -eu
[ "$#" -eq 1 ] || { echo "usage: $0 WORK" >&2; exit 2; }
work=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
kernel=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
packages="$kernel udev kmod modemmanager libmm-glib0 libqmi-glib5 libmbim-glib4 libqrtr-glib0 libqmi-proxy
    libmbim-proxy brltty libbluetooth3 liblouis20 liblouis-data libpcre2-32-0"
[ "$(cat "$work/ready" 2>/dev/null)" = "$packages" ] && exit 0
rm -rf "$work" && mkdir -p "$work/debs" "$work/layer"

# shellcheck disable=SC2086 # one word a package
(cd "$work/debs" && apt-get download $packages 2>/dev/null)
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/layer"; done
version=${kernel#linux-image-}

# The host's / is merged /usr: the layer's files go under usr/, or the overlay would hide the
# host's /lib -> usr/lib link.
for dir in bin sbin lib; do
    if [ -d "$work/layer/$dir" ]; then
        mkdir -p "$work/layer/usr/$dir"
        cp -a "$work/layer/$dir/." "$work/layer/usr/$dir/"
        rm -rf "${work:?}/layer/$dir"
    fi
done
# kmod is one program that acts by the name it is called by.
ln -s "$work/layer/usr/bin/kmod" "$work/depmod"
"$work/depmod" -b "$work/layer/usr" "$version"
rm "$work/depmod"
# udev looks for its database under /lib/udev, which is /usr/lib/udev on the guest.
ln -s usr/lib "$work/layer/lib"
"$work/layer/usr/bin/systemd-hwdb" update --root="$work/layer" --usr
rm "$work/layer/lib"

python3 "$here/extract-vmlinux.py" "$work/layer/boot/vmlinuz-$version" "$work/vmlinux"

# The modules that reach the host's shares, in the order they need each other.
modules=$work/layer/usr/lib/modules/$version/kernel
initramfs=$work/initramfs
mkdir -p "$initramfs/bin" "$initramfs/modules" "$initramfs/proc" "$initramfs/sys" "$initramfs/dev"
cp /bin/busybox "$initramfs/bin/busybox"
cp "$here/initramfs-init" "$initramfs/init"
chmod +x "$initramfs/init"
order=""
for module in drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_legacy_dev \
    drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci fs/netfs/netfs fs/fscache/fscache \
    net/9p/9pnet net/9p/9pnet_virtio fs/9p/9p fs/overlayfs/overlay; do
    cp "$modules/$module.ko" "$initramfs/modules/"
    order="$order ${module##*/}"
done
echo "$order" >"$initramfs/modules/order"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initramfs.gz")
echo "$packages" >"$work/ready"
