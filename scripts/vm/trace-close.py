"""Reads QEMU's trace of the 16550 for the last close at FRAME (as the trace names it, e.g.
"baudrate=1200 parity='O' data=7 stop=2"): prints how many bytes were written to the
transmitter after the line was set to it and before its next setting, which is the close
restoring the old settings; "none" if that never came."""
import re
import sys

path, frame = sys.argv[1], sys.argv[2]
event = re.compile(r"^\d+@\d+\.\d+:(\w+) (.*)$")
lines = [match.groups() for match in map(event.match, open(path)) if match]
opened = max(index for index, (name, text) in enumerate(lines)
             if name == "serial_update_parameters" and text == frame)
sent = 0
for name, text in lines[opened + 1:]:
    if name == "serial_write" and text.startswith("write addr 0x03 "):
        print(sent)
        sys.exit(0)
    if name == "serial_write" and text.startswith("write addr 0x00 "):
        sent += 1
print("none")
