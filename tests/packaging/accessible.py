"""What the accessibility tests share: the program as a screen reader finds it on the session's
accessibility bus, a wait for what it shows, and a walk through a window's tree."""

import sys
import time

import pyatspi


def wait_for(find, what, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    sys.exit(f"FAIL: {what} never appeared")


def walk(node, deepest, depth=0):
    yield node
    if depth < deepest:
        for child in node:
            if child is not None:
                yield from walk(child, deepest, depth + 1)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        # A screen reader names the application as the program names itself.
        if app is not None and app.name == "ユゲポット":
            return app
    return None
