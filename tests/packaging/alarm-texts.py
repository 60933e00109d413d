#!/usr/bin/python3
"""Reads the main window and the alarm through the accessibility tree, as a screen reader does:
the main window is a frame named by its title, during the countdown too, and the alarm is an
alert whose notification holds the message as a text of its own, which is what a reader puts on
braille and in its history of notifications, and which the alert reads only once. Runs against
the program already started on the session's accessibility bus, set to one minute."""

import re
import sys

import pyatspi

from accessible import application, wait_for, walk

MESSAGE = "1分たちました。"


def window(app, role):
    for child in app:
        if child is not None and child.getRole() == role:
            return child
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def plain_texts(root):
    """The texts a screen reader takes as the words of a notification or an alert: labels below
    it that label nothing and are on the screen, apart from those repeating the name above."""
    texts = []
    for node in walk(root, 4):
        if node is root or node.getRole() not in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
            continue
        if node.getRelationSet() or not showing(node):
            continue
        name = node.name
        if name and name not in (root.name, node.parent.name) and name not in root.name:
            texts.append(name)
    return texts


def press(node, action_name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index(action_name))


problems = []
app = wait_for(application, "the program on the accessibility bus")
main = wait_for(lambda: window(app, pyatspi.ROLE_FRAME), "the main window as a frame")
if main.name != "ユゲポット":
    problems.append(f"the main window is named {main.name!r}")

start = next(node for node in walk(main, 4)
             if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "はかる")
press(start, "Press")
# The title counts down, and the frame's name with it.
wait_for(lambda: True if re.fullmatch(r"0:[0-5][0-9]", main.name) else None,
         "the remaining time as the main window's name", 20)
print("main window during the countdown:", main.name)

alert = wait_for(lambda: window(app, pyatspi.ROLE_ALERT), "the alarm", 120)
wait_for(lambda: True if showing(alert) else None, "the alarm on the screen")
notifications = [node for node in walk(alert, 4) if node.getRole() == pyatspi.ROLE_NOTIFICATION]
print("alarm:", alert.name, [(node.name, plain_texts(node)) for node in notifications],
      plain_texts(alert), repr(alert.description))
if len(notifications) != 1:
    problems.append(f"{len(notifications)} notifications in the alarm")
elif plain_texts(notifications[0]) != [MESSAGE]:
    problems.append(f"the notification's text is {plain_texts(notifications[0])}")
# Reaching the alarm reads its name, its texts and, without texts, its description.
if plain_texts(alert) + ([alert.description] if alert.description else []) != [MESSAGE]:
    problems.append(f"the alarm reads {plain_texts(alert)} and {alert.description!r}")

ok = next(node for node in walk(alert, 4)
          if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "OK")
press(ok, "Press")

for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
