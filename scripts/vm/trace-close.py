"""Reads QEMU's trace of the 16550 for the last close at FRAME (as the trace names it, e.g.
"baudrate=1200 parity='O' data=7 stop=2"): the bytes written to the transmitter after the line
was set to it, and the seconds from the first of them to the next setting of the line, which is
the close restoring the old settings. Prints both."""
import re
import sys

path, frame = sys.argv[1], sys.argv[2]
event = re.compile(r"^\d+@(\d+\.\d+):(\w+) (.*)$")
lines = [match.groups() for match in map(event.match, open(path)) if match]
opened = max(index for index, (_, name, text) in enumerate(lines)
             if name == "serial_update_parameters" and text == frame)
sent, first, restored = 0, None, None
for when, name, text in lines[opened + 1:]:
    if name != "serial_write":
        continue
    if text.startswith("write addr 0x03 "):
        restored = float(when)
        break
    if text.startswith("write addr 0x00 "):
        sent += 1
        first = first or float(when)
print(sent, round(restored - first, 3) if first and restored else "none")
