#!/usr/bin/env bash
# A countdown of the real program seen through an X protocol tracer: while it counts down, no
# GrabServer request reaches the X server, and the program never changes the event mask of one
# of its windows once that window is mapped. The tracer sits between the program and a private
# Xvfb; the window manager and xdotool talk to the Xvfb directly, so the trace is the program's.
#
# no-grab.sh PROGRAM ARTIFACTS   (the trace and the logs are kept in ARTIFACTS)
set -euo pipefail

program=$1
artifacts=$2
[ -x "$program" ] && [ -n "$artifacts" ] || { echo "usage: $0 PROGRAM ARTIFACTS" >&2; exit 2; }
rm -rf "$artifacts"
mkdir -p "$artifacts"
trace=$artifacts/trace.txt

logs=$artifacts
. "$(dirname "$0")/../../desktop/session.sh"
. "$(dirname "$0")/../../desktop/desktop.sh"
session_begin nograb
printf '[ユゲポット]\nTime=1\nSound=0\n' >"$XDG_CONFIG_HOME/YugePot.ini"
session_x 1024x768
session_xtrace "$trace"

# The window manager talks to the X server directly, not through the tracer.
desktop_use openbox
desktop_start

DISPLAY=$traced_display QT_QPA_PLATFORM=xcb "$program" >"$artifacts/program.log" 2>&1 &
pids+=($!)

window_shown() {
    xdotool search --onlyvisible --class '^yugepot$' >"$work/window" 2>/dev/null
}
wait_until 600 window_shown || { echo "the window did not show" >&2; exit 1; }
window=$(head -n1 "$work/window")
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key --clearmodifiers Return

# Some forty ticks: until the title reads 0:52 or less. A sanitizer build behind the tracer on a
# loaded machine may show its first title two or three seconds after Enter, so a shorter wait
# would see too few ticks to tell anything.
counted_down() {
    case $(xdotool getwindowname "$window" 2>/dev/null) in
        0:5[0-2] | 0:[0-4][0-9]) return 0 ;;
    esac
    return 1
}
wait_until 600 counted_down || { echo "the countdown did not reach 0:52" >&2; exit 1; }

# Stop the program and the tracer, so that the trace is complete.
for ((i = ${#pids[@]} - 1; i >= 1; --i)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
done
pids=("${pids[0]}")

# Each request line of xtrace reads "CONN:<:SEQ: LENGTH: Request(N): Name window=0x... ...".
awk '
function window_of(line) {
    return match(line, /window=0x[0-9a-f]+/) ? substr(line, RSTART + 7, RLENGTH - 7) : ""
}
/ Request\([0-9]+\): / {
    w = window_of($0)
    if ($0 ~ /Request\(36\): GrabServer/) {
        ++grabs
        if (shown < 3) { print "grab:   " substr($0, 1, 160); ++shown }
    } else if ($0 ~ /Request\(1\): CreateWindow /) {
        created[w] = 1
    } else if ($0 ~ /Request\(8\): MapWindow /) {
        mapped[w] = 1
    } else if ($0 ~ /Request\(2\): ChangeWindowAttributes / && $0 ~ /event-mask=/ \
               && (w in created) && (w in mapped)) {
        ++masks
        if (shown < 6) { print "mask:   " substr($0, 1, 160); ++shown }
    } else if ($0 ~ /Request\(18\): ChangeProperty / && $0 ~ /"_NET_WM_ICON"/) {
        ++icons
    }
}
END {
    printf "icon changes traced: %d; GrabServer requests: %d; " \
        "event mask changes on mapped windows: %d\n", icons, grabs, masks
    # Every tick changes the icon; fewer than fifteen means the trace missed the countdown.
    exit !(icons >= 15 && grabs == 0 && masks == 0)
}' "$trace"
