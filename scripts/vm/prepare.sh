#!/bin/sh
# Makes what a guest needs to run on real serial drivers with RELEASE's kernel (bookworm,
# trixie), in WORK: the release's own kernel and modules, fetched with an apt configuration of
# this script's own from this machine's Debian mirror, and this machine's release of udev, kmod,
# ModemManager and brltty with every package they depend on, as apt resolves them for a system
# that has nothing. All is unpacked into a layer that only the guest mounts, never installed on
# this machine (udev's install scripts would start udevd here). The guest's userland stays this
# machine's release whatever the kernel: udev needs the libc it was built with. Then an
# uncompressed kernel, which boots faster, and a small initramfs.
# Done once: a WORK that has it all, from the same list of packages, is left as it is.
set -eu
[ "$#" -eq 2 ] || { echo "usage: $0 WORK RELEASE" >&2; exit 2; }
work=$(realpath -m "$1")
release=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../apt-sources-lib.sh"
apt=$work/apt

# apt with the release's own sources on this machine's mirror, lists and downloads under WORK.
# As root, with no sandbox user: the folder above WORK may be one that only root may enter.
releaseApt() {
    command=$1
    shift
    "$command" -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$apt/lists" -o Dir::State::status="$apt/status" \
        -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root "$@"
}
# The release as a system of it has it: its updates and its security fixes. The kernel is the
# newest of them.
fetchLists() {
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/status"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    release_sources "$release" | sed "s|^deb |deb [signed-by=$keyring] |" >"$apt/sources.list"
    [ -s "$apt/sources.list" ] ||
        { echo "no suite of $release resolves on this machine's Debian sites" >&2; exit 1; }
    releaseApt apt-get -qq update
}
# The kernel package that the release's linux-image-amd64 points at.
releaseKernel() {
    releaseApt apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1
}
# What a system that has nothing installs for PACKAGES, Depends and Pre-Depends, without
# Recommends, from this machine's own sources.
closure() {
    : >"$work/empty-status"
    apt-get -s -o Dir::State::status="$work/empty-status" -o APT::Install-Recommends=false install "$@" |
        awk '$1 == "Inst" { print $2 }' | sort | paste -sd ' '
}

fetchLists
kernel=$(releaseKernel)
[ -n "$kernel" ] || { echo "no kernel in the suites of $release" >&2; exit 1; }
userland=$(closure udev kmod modemmanager brltty)
packages="$kernel $userland"
[ "$(cat "$work/ready" 2>/dev/null)" = "$packages" ] && exit 0
rm -rf "$work/debs" "$work/layer" "$work/initramfs" && mkdir -p "$work/debs" "$work/layer"

(cd "$work/debs" && releaseApt apt-get -qq download "$kernel")
# shellcheck disable=SC2086 # one word a package
(cd "$work/debs" && apt-get -qq -o APT::Sandbox::User=root download $userland)
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/layer"; done
version=${kernel#linux-image-}

# The host's / is merged /usr: the layer's files go under usr/, or the overlay would hide the
# host's /lib -> usr/lib link.
for dir in bin sbin lib lib64; do
    if [ -d "$work/layer/$dir" ] && [ ! -L "$work/layer/$dir" ]; then
        mkdir -p "$work/layer/usr/$dir"
        cp -a "$work/layer/$dir/." "$work/layer/usr/$dir/"
        rm -rf "${work:?}/layer/$dir"
    fi
    [ -L "$work/layer/$dir" ] && rm "$work/layer/$dir"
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

# The modules that reach the host's shares, each after those it needs, as depmod found them;
# none for a driver the kernel has built in.
modules=$work/layer/usr/lib/modules/$version
initramfs=$work/initramfs
mkdir -p "$initramfs/bin" "$initramfs/modules" "$initramfs/proc" "$initramfs/sys" "$initramfs/dev"
cp /bin/busybox "$initramfs/bin/busybox"
cp "$here/initramfs-init" "$initramfs/init"
chmod +x "$initramfs/init"
for module in virtio_pci 9pnet_virtio 9p overlay; do
    grep -q "/$module\.ko" "$modules/modules.builtin" && continue
    line=$(grep -E "/$module\.ko(\.[a-z]+)?:" "$modules/modules.dep") ||
        { echo "$version has no module $module" >&2; exit 1; }
    # modules.dep lists what a module needs with the first to load last.
    echo "$line" | tr -d : | tr ' ' '\n' | tac
done | awk '!seen[$0]++' >"$work/initramfs-modules"
order=""
while read -r path; do
    name=${path##*/}
    name=${name%%.ko*}
    case $path in
    *.ko) cp "$modules/$path" "$initramfs/modules/$name.ko" ;;
    *.ko.xz) xz -dc "$modules/$path" >"$initramfs/modules/$name.ko" ;;
    *.ko.zst) zstd -qdc "$modules/$path" >"$initramfs/modules/$name.ko" ;;
    *) echo "$path: a module in a form this does not know" >&2; exit 1 ;;
    esac
    order="$order $name"
done <"$work/initramfs-modules"
echo "$order" >"$initramfs/modules/order"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initramfs.gz")
echo "$packages" >"$work/ready"
