#!/usr/bin/env bash
# with-desktop as a test uses it: what the machine's desktop sets does not reach the command, the
# command's status comes back, its input reaches the command, the process ids it tells are those
# of the desktop's X server and window manager, and once it is over nothing it started is left,
# not even what it started away from itself (as a session bus starts a service), nor the private
# folder.
#   session-test.sh DESKTOP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop=$1
problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}

status=0
# The machine's display stands at a number that the private X server, which takes the lowest free
# one, does not reach: :0 itself may well be free here.
WAYLAND_DISPLAY=wayland-0 DISPLAY=:4095 QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=wayland \
    XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true PULSE_SERVER=tcp:localhost \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus \
    "$here/with-desktop" "$desktop" -- bash -c '
        printf "%s\n" "$HOME" >"$0"
        env >"$0.env"
        xdpyinfo >/dev/null 2>&1 && echo answers >>"$0.env"
        read -r line && echo "read $line" >>"$0.env"
        for pid in "$DESKTOP_X_PID" "$DESKTOP_WM_PID"; do
            echo "process $(cat /proc/$pid/comm 2>/dev/null)" >>"$0.env"
        done
        # Away from the command, as the session bus starts what is asked of it.
        setsid sleep 1000 </dev/null >/dev/null 2>&1 &
        exit 3' "/tmp/session-test.$$" <<<"the input" || status=$?
home=$(cat "/tmp/session-test.$$")
seen=$(cat "/tmp/session-test.$$.env")
rm -f "/tmp/session-test.$$" "/tmp/session-test.$$.env"

[ "$status" -eq 3 ] || problem "with-desktop ended with $status, not the command's 3"
for variable in WAYLAND_DISPLAY QT_SCALE_FACTOR QT_QPA_PLATFORM XDG_CURRENT_DESKTOP KDE_FULL_SESSION; do
    grep -q "^$variable=" <<<"$seen" && problem "$variable reached the command: $(grep "^$variable=" <<<"$seen")"
done
grep -qx 'DISPLAY=:4095' <<<"$seen" && problem "the command was given the machine's display"
grep -q '^answers$' <<<"$seen" || problem "the private X server did not answer the command"
grep -qx 'read the input' <<<"$seen" || problem "the command did not read with-desktop's input"
wm=$([ "$desktop" = none ] || echo "$desktop")
[ "$(grep '^process ' <<<"$seen")" = "$(printf 'process Xvfb\nprocess %s' "$wm")" ] ||
    problem "DESKTOP_X_PID and DESKTOP_WM_PID named $(grep '^process ' <<<"$seen" | tr '\n' ' '), not Xvfb and ${wm:-nothing}"
grep -qE '^PULSE_SERVER=unix:/tmp/yugepot-' <<<"$seen" || problem "the command may reach the machine's sound server: $(grep ^PULSE_SERVER= <<<"$seen")"
grep -q '^DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/' <<<"$seen" && problem "the command was given the machine's session bus"
case $home in
    /tmp/yugepot-with-*/home) ;;
    *) problem "HOME was $home, not a private folder" ;;
esac
folder=${home%/home}
[ ! -e "$folder" ] || problem "the private folder $folder is left"
left=$(for proc in /proc/[0-9]*; do
    grep -qsF "$folder/" "$proc/environ" && echo "${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline")"
done || true)
if [ -n "$left" ]; then
    problem "left running: $left"
    kill $(cut -d' ' -f1 <<<"$left") 2>/dev/null || true
fi

[ "$problems" -eq 0 ] || exit 1
echo "passed"
