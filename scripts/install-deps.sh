#!/bin/sh
# Installs the Debian packages that building (with "package", packaging; with "test", testing;
# with "bare", the bare-system check; with "vm", the check on real serial drivers; with "debian",
# the Debian check) needs and are missing.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

# One LLVM on every release this builds on, so that clang-format and clang-tidy judge the code
# alike everywhere, and the fuzzer links the same runtime; Debian 12 and 13 both carry 19.
llvm=19

build="make cmake ninja-build g++ pkgconf qt6-base-dev libudev-dev libgl-dev qt6-l10n-tools qt6-tools-dev qt6-translations-l10n qt6-gtk-platformtheme fonts-wqy-microhei"
# What building the tests and benches adds, with the two checkers that their configuration looks
# for; the real-driver check builds them for its guest.
tests_build="qt6-serialport-dev googletest libgtest-dev libbenchmark-dev libx11-dev libxdamage-dev
      desktop-file-utils appstream"
test="$build $tests_build psmisc xvfb xdotool x11-utils util-linux strace
      clang-$llvm libclang-rt-$llvm-dev clang-format-$llvm clang-tidy-$llvm dpkg-dev lintian
      weston xwayland qt6-wayland dbus at-spi2-core python3-pyatspi"

package="$build build-essential dpkg-dev debhelper"
# The bare roots build the package themselves: the host only makes them and shows their windows.
bare="make mmdebstrap xvfb xdotool"
# The guest's kernel and udev are never installed here: the check unpacks them for the guest, with
# xz and zstd for the kernels and modules that each release compresses.
vm="$build $tests_build gcc libc6-dev qemu-system-x86 busybox-static python3 xz-utils zstd debian-archive-keyring
    xvfb xdotool x11-utils"
# The Build-Depends of debian/control that a build without the tests needs, as reprotest builds
# on this machine with nocheck; debhelper provides debhelper-compat. lintian and the package's
# tests run in roots of each release, which sbuild and autopkgtest fill themselves.
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/{/<!nocheck>/d;s/^ \([a-z0-9][a-z0-9.+-]*\).*/\1/p}' \
    "$top/debian/control" | grep -vx debhelper-compat)
debian="$build_depends build-essential debhelper dpkg-dev mmdebstrap sbuild uidmap autopkgtest
        reprotest faketime disorderfs locales-all diffoscope-minimal xz-utils"

case "${1:-build}" in
build) wanted=$build ;;
package) wanted=$package ;;
bare) wanted=$bare ;;
vm) wanted=$vm ;;
debian) wanted=$debian ;;
test) wanted=$test ;;
*) echo "usage: $0 [build|package|test|bare|vm|debian]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
[ -z "$missing" ] && exit 0

. /etc/os-release
echo "On ${PRETTY_NAME:-an unnamed release}, installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null; then
    sudo="sudo"
else
    echo "Installing packages needs root: run this as root, or install sudo." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
$sudo apt-get update -q || true
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
