"""Stops a line's output, as a device that takes nothing for a while would: opens LINE (root
passes the holder's exclusive mode), stops the kernel's output to it, closes it again and says
"stopped", since the tool writes nothing while another program has the line open. Once the file
GO exists, it opens the line again, waits until the kernel holds COUNT bytes for it, keeps it
stopped SECONDS longer, then lets it go."""
import fcntl
import os
import struct
import sys
import termios
import time

line, count, seconds, go = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
descriptor = os.open(line, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
termios.tcflow(descriptor, termios.TCOOFF)
os.close(descriptor)
print("stopped", flush=True)

deadline = time.monotonic() + 60
while not os.path.exists(go):
    if time.monotonic() > deadline:
        sys.exit(f"{go} did not come")
    time.sleep(0.05)
descriptor = os.open(line, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)


def queued():
    return struct.unpack("i", fcntl.ioctl(descriptor, termios.TIOCOUTQ, struct.pack("i", 0)))[0]


while queued() < count:
    if time.monotonic() > deadline:
        sys.exit(f"the kernel holds {queued()} bytes, not {count}")
    time.sleep(0.05)
time.sleep(seconds)
termios.tcflow(descriptor, termios.TCOON)
