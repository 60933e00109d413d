#!/usr/bin/python3
"""Reads the sound dialog through the accessibility tree, as a screen reader does: opens it with
the sound button's own action, checks that it speaks Japanese and shows the filter once, and
cancels it. Runs against the program already started on the session's accessibility bus."""

import re
import sys

import pyatspi

from accessible import application, wait_for, walk

ENGLISH_WORD = re.compile(r"[A-Za-z]{2,}")

# Roles by their numbers: the names they print as change between releases of the accessibility
# libraries ("push button" became "button").
ROLES = {
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_TABLE_COLUMN_HEADER: "table column header",
}


def role(node):
    return ROLES.get(node.getRole())


def window(app, title):
    for child in app:
        if child is not None and child.name == title:
            return child
    return None


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press"))


app = wait_for(application, "the program on the accessibility bus")
main = wait_for(lambda: window(app, "ユゲポット"), "the main window")
sound_button = next(node for node in walk(main, 3)
                    if role(node) == "push button" and node.name.startswith("音設定"))
press(sound_button)
dialog = wait_for(lambda: window(app, "音の設定"), "the dialog 音の設定")

texts = {}
for node in walk(dialog, 3):
    if role(node) is not None:
        texts.setdefault(role(node), []).append(node.name)
print("read from the dialog:", texts)

problems = []
if len(texts.get("label", [])) < 3:
    problems.append(f"only {len(texts.get('label', []))} labels")
if len(texts.get("push button", [])) < 8:
    problems.append(f"only {len(texts.get('push button', []))} buttons")
if "ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav)" not in texts.get("combo box", []):
    problems.append(f"the type filter does not read ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav): {texts.get('combo box')}")
for kind in ("label", "push button", "table column header"):
    for name in texts.get(kind, []):
        # An access key such as "(O)" may follow the Japanese; an English word may not.
        if not name or ENGLISH_WORD.search(name):
            problems.append(f"{kind} {name!r} is not Japanese")

cancel = next((node for node in walk(dialog, 3)
               if role(node) == "push button" and node.name == "キャンセル"), None)
if cancel is None:
    problems.append("no button キャンセル")
else:
    press(cancel)
    wait_for(lambda: None if window(app, "音の設定") else True, "the dialog's closing")

for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
