"""Sends one command to a QEMU guest's QMP socket and prints the reply: the host's hand on the
guest's hardware, as in plugging and unplugging a USB adapter."""
import json
import socket
import sys

path, command = sys.argv[1], sys.argv[2]
arguments = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as qmp:
    qmp.connect(path)
    replies = qmp.makefile("r")
    json.loads(replies.readline())
    qmp.sendall(json.dumps({"execute": "qmp_capabilities"}).encode() + b"\n")
    json.loads(replies.readline())
    qmp.sendall(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
    for line in replies:
        reply = json.loads(line)
        if "return" in reply or "error" in reply:
            print(json.dumps(reply))
            sys.exit(1 if "error" in reply else 0)
