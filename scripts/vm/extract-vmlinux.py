"""Writes the ELF kernel inside a compressed x86 kernel image, as the kernel's own
extract-vmlinux does: the uncompressed kernel boots through PVH, faster than the image."""
import lzma
import sys

image, out = sys.argv[1], sys.argv[2]
data = open(image, "rb").read()
start = data.find(b"\xfd7zXZ\x00")
if start < 0:
    sys.exit(f"{image}: no xz payload")
kernel = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[start:])
if not kernel.startswith(b"\x7fELF"):
    sys.exit(f"{image}: the payload is no ELF kernel")
open(out, "wb").write(kernel)
