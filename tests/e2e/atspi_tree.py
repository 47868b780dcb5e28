#!/usr/bin/python3
# Prints what a screen reader reads of one running program through AT-SPI: each object under the
# program, as JSON, with its role, name, description and, where it has one, its text. The role is
# pyatspi's name for it, such as ROLE_PUSH_BUTTON, which stays the same where AT-SPI's own text
# for it changes ("push button" until 2.46, "button" in 2.56).
import json
import sys

import pyatspi


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def walk(node, found):
    found.append({
        "role": str(pyatspi.Role(node.getRole())),
        "name": node.name,
        "description": node.description,
        "text": text_of(node),
    })
    for child in node:
        if child is not None:
            walk(child, found)


def main():
    pid = int(sys.argv[1])
    found = []
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.get_process_id() == pid:
            walk(application, found)
    json.dump(found, sys.stdout, ensure_ascii=False)


main()
