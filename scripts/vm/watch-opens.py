"""Watches device NODEs for opens through inotify's IN_OPEN: prints "watching" once the watch is
set, then one line for each open seen, with the processes that hold the node then, until it is
stopped. It first proves that it sees an open of /dev/null, a node of the same devtmpfs."""
import ctypes
import os
import select
import struct
import sys

IN_OPEN = 0x20
EVENT = struct.Struct("iIII")
libc = ctypes.CDLL(None, use_errno=True)
inotify = libc.inotify_init1(os.O_CLOEXEC)
if inotify < 0:
    sys.exit(f"inotify: {os.strerror(ctypes.get_errno())}")


def watch(path):
    descriptor = libc.inotify_add_watch(inotify, path.encode(), IN_OPEN)
    if descriptor < 0:
        sys.exit(f"{path}: {os.strerror(ctypes.get_errno())}")
    return descriptor


def events(timeout):
    if not select.select([inotify], [], [], timeout)[0]:
        return []
    data = os.read(inotify, 4096)
    seen = []
    while data:
        descriptor, _, _, length = EVENT.unpack_from(data)
        seen.append(descriptor)
        data = data[EVENT.size + length:]
    return seen


def holders(path):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            held = any(os.readlink(f"/proc/{pid}/fd/{fd}") == path for fd in os.listdir(f"/proc/{pid}/fd"))
            if held:
                found.append(f"{open(f'/proc/{pid}/comm').read().strip()} ({pid})")
        except OSError:
            pass
    return ", ".join(found) or "nobody by now"


probe = watch("/dev/null")
os.close(os.open("/dev/null", os.O_RDONLY))
if probe not in events(10):
    sys.exit("inotify did not see an open of /dev/null")
libc.inotify_rm_watch(inotify, probe)
events(0)

nodes = {watch(node): node for node in sys.argv[1:]}
print("watching", *nodes.values(), flush=True)
while True:
    for descriptor in events(None):
        if descriptor in nodes:
            print(f"opened {nodes[descriptor]}, held by {holders(nodes[descriptor])}", flush=True)
