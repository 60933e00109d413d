#!/usr/bin/env bash
# Runs the program on a private X server with a private session bus and the accessibility bus
# that bus starts, as on a desktop with a screen reader, set to one minute, and reads the main
# window and the alarm from there through a whole countdown.
#   alarm-a11y.sh PROGRAM
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../desktop/session.sh"
session_begin alarm-a11y
# What the program said, where the test failed.
scratch_extra() {
    if [ "$status" -ne 0 ]; then
        echo "the program's standard error:"
        cat "$work/program.log" 2>/dev/null || true
    fi
}
printf '[ユゲポット]\nTime=1\nSound=0\nSoundFile=\n' >"$XDG_CONFIG_HOME/YugePot.ini"
session_x 1024x768
session_bus

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
pids+=($!)
timeout 240 /usr/bin/python3 "$here/alarm-texts.py"
