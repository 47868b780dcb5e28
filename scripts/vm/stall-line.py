"""Stops a line's output, as a device that takes nothing for a while would: opens LINE (root
passes the holder's exclusive mode), stops the kernel's output to it and says "stopped", waits
until the kernel holds COUNT bytes for it, keeps it stopped SECONDS longer, then lets it go."""
import fcntl
import os
import struct
import sys
import termios
import time

line, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
descriptor = os.open(line, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
termios.tcflow(descriptor, termios.TCOOFF)
print("stopped", flush=True)


def queued():
    return struct.unpack("i", fcntl.ioctl(descriptor, termios.TIOCOUTQ, struct.pack("i", 0)))[0]


deadline = time.monotonic() + 60
while queued() < count:
    if time.monotonic() > deadline:
        sys.exit(f"the kernel holds {queued()} bytes, not {count}")
    time.sleep(0.05)
time.sleep(seconds)
termios.tcflow(descriptor, termios.TCOON)
