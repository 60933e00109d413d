#!/usr/bin/env python3
# Checks the launcher entry's Update signals a one-minute countdown sent, as dbus-monitor
# recorded them: while counting, the progress rises from 0 to 1 and the count is the minutes
# left, both shown; at the alarm the entry asks for attention; at the end nothing is shown.
#
# check-launcher-signals.py FILE     exit status 0 when every check passed, 1 otherwise
# check-launcher-signals.py --quit FILE   the same for a countdown the program was told to quit
#                                  during: progress shown, never a call for attention, nothing
#                                  shown at the end
import re
import sys


def parse(path):
    """The Update signals in order, each as (application id, {property: value})."""
    updates = []
    current = None
    key = None
    for line in open(path, encoding="utf-8", errors="replace"):
        if line.startswith(("signal ", "method ", "error ", "method return ")):
            current = None
            if "member=Update" in line and "interface=com.canonical.Unity.LauncherEntry" in line:
                current = [None, {}]
                updates.append(current)
            continue
        if current is None:
            continue
        text = line.strip()
        value = re.match(r'(?:variant\s+)?(string|double|boolean|int64|int32|uint32|uint64)\s+(.*)$', text)
        if not value:
            continue
        kind, literal = value.groups()
        if kind == "string":
            literal = literal[1:-1] if literal.startswith('"') else literal
        if current[0] is None and kind == "string" and not text.startswith("variant"):
            current[0] = literal
        elif key is None and kind == "string" and not text.startswith("variant"):
            key = literal
        elif key is not None:
            if kind == "double":
                current[1][key] = float(literal)
            elif kind == "boolean":
                current[1][key] = literal == "true"
            elif kind == "string":
                current[1][key] = literal
            else:
                current[1][key] = int(literal)
            key = None
    return [(application, properties) for application, properties in updates]


def main():
    quit_early = sys.argv[1] == "--quit"
    updates = parse(sys.argv[-1])
    problems = []
    print(f"launcher entry: {len(updates)} Update signal(s)")
    for application, properties in updates:
        shown = " ".join(f"{name}={value}" for name, value in properties.items())
        print(f"  {application}: {shown}")
    if not updates:
        print("FAILED: the program sent no launcher entry Update signal", file=sys.stderr)
        return 1

    applications = sorted({str(application) for application, _ in updates})
    if len(applications) != 1 or not re.fullmatch(r"application://[^/]+\.desktop", applications[0]):
        problems.append(f"the signals name {applications}, not one application://….desktop")

    # Each signal carries what changed; the launcher keeps the rest.
    state = {}
    progress, counts, urgentAt = [], [], None
    for index, (_, properties) in enumerate(updates):
        state.update(properties)
        if state.get("urgent") and urgentAt is None:
            urgentAt = index
        if urgentAt is None:
            if state.get("progress-visible") and "progress" in properties:
                progress.append(properties["progress"])
            if state.get("count-visible") and "count" in properties:
                counts.append(properties["count"])
    if not progress:
        problems.append("no progress was shown (progress with progress-visible true) while counting")
    elif any(not 0 <= value <= 1 for value in progress):
        problems.append(f"the progress left 0…1: {progress}")
    elif any(later < earlier for earlier, later in zip(progress, progress[1:])):
        problems.append(f"the progress went back: {progress}")
    elif len(set(progress)) < 2 and not quit_early:
        problems.append(f"the progress did not rise: {progress}")
    # A one-minute countdown: one minute left, then none, never more.
    if not counts:
        problems.append("no count was shown (count with count-visible true) while counting")
    elif counts[0] != 1 or any(value not in (0, 1) for value in counts) or counts != sorted(counts, reverse=True):
        problems.append(f"the count is not the minutes left of one minute: {counts}")
    if urgentAt is not None:
        # What the launcher shows at the alarm: the bar full, no minutes on the badge.
        atAlarm = {}
        for _, properties in updates[:urgentAt + 1]:
            atAlarm.update(properties)
        if atAlarm.get("count-visible") is not False:
            problems.append(f"at the alarm the count is still shown: {atAlarm}")
        if atAlarm.get("progress") != 1 or atAlarm.get("progress-visible") is not True:
            problems.append(f"at the alarm the progress is not full: {atAlarm}")
    if quit_early and urgentAt is not None:
        problems.append("the entry asked for attention (urgent true) with no alarm")
    elif urgentAt is None and not quit_early:
        problems.append("the entry never asked for attention (urgent true) at the alarm")
    if state.get("progress-visible") is not False or state.get("count-visible") is not False:
        problems.append(
            "at the end the entry still shows progress-visible="
            f"{state.get('progress-visible')} count-visible={state.get('count-visible')}")
    print(f"launcher entry at the end: {state}")
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
