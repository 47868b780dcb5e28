#!/usr/bin/python3
# Presses buttons of one running program through AT-SPI, as a screen reader or a switch user
# does: finds the push buttons named on the command line, prints "ready", and at each line read
# from standard input presses the next one and prints the open button's name as it is then.
import sys

import pyatspi


def buttons_of(pid):
    found = {}
    for application in pyatspi.Registry.getDesktop(0):
        if application is None or application.get_process_id() != pid:
            continue
        stack = [application]
        while stack:
            node = stack.pop()
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                found[node.name] = node
            stack.extend(child for child in node if child is not None)
    return found


def main():
    pid = int(sys.argv[1])
    open_name, names = sys.argv[2], sys.argv[3:]
    buttons = buttons_of(pid)
    missing = [name for name in [open_name] + names if name not in buttons]
    if missing:
        print("missing " + " ".join(missing), flush=True)
        return 1
    print("ready", flush=True)
    for name in names:
        if not sys.stdin.readline():
            return 1
        buttons[name].queryAction().doAction(0)
        print(buttons[open_name].name, flush=True)
    return 0


sys.exit(main())
