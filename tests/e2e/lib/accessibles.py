"""Prints what a screen reader sees of one program over AT-SPI: one line per object that is on
screen, "role<TAB>name<TAB>description".   accessibles.py PROGRAM_NAME"""
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        if showing:
            name = (node.name or "").replace("\n", " ")
            description = (node.description or "").replace("\n", " ")
            print(f"{node.getRoleName()}\t{name}\t{description}")
        children = list(node) if showing or depth == 0 else []
    except Exception:  # an object that went away meanwhile
        return
    for child in children:
        walk(child, depth + 1)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == sys.argv[1]:
            walk(app)


main()
