"""Writes the ELF kernel inside a compressed x86 kernel image, as the kernel's own
extract-vmlinux does: the uncompressed kernel boots through PVH, faster than the image.
Debian 12's images hold an xz payload, Debian 13's a zstd one."""
import lzma
import subprocess
import sys


def xz(payload):
    return lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(payload)


def zstd(payload):
    # The image goes on after the payload's frame: zstd writes the frame, then fails on what
    # follows, which is no fault here.
    return subprocess.run(["zstd", "-qdc"], input=payload, capture_output=True).stdout


image, out = sys.argv[1], sys.argv[2]
data = open(image, "rb").read()
for magic, decompress in ((b"\xfd7zXZ\x00", xz), (b"\x28\xb5\x2f\xfd", zstd)):
    start = data.find(magic)
    if start < 0:
        continue
    kernel = decompress(data[start:])
    if kernel.startswith(b"\x7fELF"):
        open(out, "wb").write(kernel)
        sys.exit(0)
sys.exit(f"{image}: no xz or zstd payload holds an ELF kernel")
