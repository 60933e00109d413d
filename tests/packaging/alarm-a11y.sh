#!/usr/bin/env bash
# Runs the program on a private X server with a private session bus and the accessibility bus
# that bus starts, as on a desktop with a screen reader, set to one minute, and reads the main
# window and the alarm from there through a whole countdown.
#   alarm-a11y.sh PROGRAM
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/yugepot-alarm-a11y.XXXXXX)
pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "$status" -ne 0 ]; then
        echo "the program's standard error:"
        cat "$work/program.log" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unset WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE SESSION_MANAGER XAUTHORITY
mkdir -m 700 "$work/home" "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config \
    LC_ALL=C.UTF-8
mkdir "$XDG_CONFIG_HOME"
printf '[ユゲポット]\nTime=1\nSound=0\nSoundFile=\n' >"$XDG_CONFIG_HOME/YugePot.ini"

wait_for_file() {
    for ((i = 0; i < 600; ++i)); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    echo "$2 did not start" >&2
    return 1
}
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for_file "$work/display" Xvfb
export DISPLAY=:$(head -n1 "$work/display")
dbus-daemon --session --nofork --print-address=3 --address="unix:path=$work/bus" \
    3>"$work/bus-address" >/dev/null 2>&1 &
pids+=($!)
wait_for_file "$work/bus-address" dbus-daemon
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
pids+=($!)
timeout 240 /usr/bin/python3 "$here/alarm-texts.py"
