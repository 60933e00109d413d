#!/usr/bin/env bash
# Runs the program on a private X server with a private session bus and the accessibility bus
# that bus starts, as on a desktop with a screen reader, and reads the sound dialog from there.
#   sound-dialog-a11y.sh PROGRAM
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../desktop/session.sh"
session_begin a11y
# What the program said, where the test failed.
scratch_extra() {
    if [ "$status" -ne 0 ]; then
        echo "the program's standard error:"
        cat "$work/program.log" 2>/dev/null || true
    fi
}
session_x 1024x768
session_bus

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
pids+=($!)
timeout 120 /usr/bin/python3 "$here/sound-dialog-texts.py"
