"""Sends commands to a QEMU guest's QMP socket, each once the one before has done its work, and
prints the replies: the host's hand on the guest's hardware, as in plugging and unplugging a
USB adapter. Each command is a name and its arguments as JSON. The last line printed
is the time from the first command to the last, in milliseconds."""
import json
import socket
import sys
import time


path, commands = sys.argv[1], sys.argv[2:]
with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as qmp:
    qmp.connect(path)
    replies = qmp.makefile("r")
    json.loads(replies.readline())
    qmp.sendall(json.dumps({"execute": "qmp_capabilities"}).encode() + b"\n")
    json.loads(replies.readline())
    sent = []
    for name, text in zip(commands[0::2], commands[1::2]):
        sent.append(time.monotonic())
        qmp.sendall(json.dumps({"execute": name, "arguments": json.loads(text)}).encode() + b"\n")
        for line in replies:
            reply = json.loads(line)
            if "return" in reply or "error" in reply:
                print(json.dumps(reply))
                if "error" in reply:
                    sys.exit(1)
                break
    print(round((sent[-1] - sent[0]) * 1000))
