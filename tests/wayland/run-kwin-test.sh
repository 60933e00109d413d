#!/usr/bin/env bash
# Runs one countdown of the real program on XWayland under a headless kwin_wayland, with the user
# typing in a focused full-screen window when the alarm comes, and checks what KWin shows (its own
# picture of the screen, or on KWin 6 without OpenGL its stacking order) and what XWayland holds.
#
# run-kwin-test.sh --program PATH --artifacts DIR --user-window x|wayland
#   x        the user's window is an X one, `xterm -fullscreen`
#   wayland  a native Wayland one: foot, or weston-terminal where foot is older than 1.14 (foot
#            1.13 never maps a window under KWin 5.27)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program= artifacts= user_window=
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --user-window) user_window=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] && [ -n "$artifacts" ] && [[ "$user_window" =~ ^(x|wayland)$ ]] ||
    { echo "usage: see $0" >&2; exit 2; }

# A scene this machine cannot set is skipped (77), not failed.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 && continue
        echo "cannot run this test here: $tool is not installed (scripts/ensure-deps installs it)" >&2
        exit 77
    done
}
need kwin_wayland Xwayland dbus-daemon xdpyinfo xprop xdotool wayland-info wayland-scanner gcc \
    import
protocol=/usr/share/plasma-wayland-protocols/fake-input.xml
[ -f "$protocol" ] || { echo "cannot run this test here: no $protocol" >&2; exit 77; }
# Debian's python3-gi, for the session bus.
/usr/bin/python3 -c "import gi" 2>/dev/null || { echo "cannot run this test here: no python3-gi" >&2; exit 77; }
terminal=()
if [ "$user_window" = x ]; then
    need xterm
elif command -v foot >/dev/null && ! foot --version | grep -qE 'version: 1\.([0-9]|1[0-3])\.'; then
    terminal=(foot --fullscreen)
else
    need weston-terminal
    terminal=(weston-terminal --fullscreen)
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/yugepot-kwin.XXXXXX)
pids=() display_number=
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    # XWayland, and what the session bus started, are no children of this script; their
    # environment names the private folder.
    local proc
    for proc in /proc/[0-9]*; do
        [ "${proc#/proc/}" != $$ ] && grep -qsF "$work/" "$proc/environ" &&
            kill "${proc#/proc/}" 2>/dev/null || true
    done
    if [ -n "$display_number" ]; then
        rm -f "/tmp/.X$display_number-lock" "/tmp/.X11-unix/X$display_number"
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# waits up to $1 tenths of a second for the command after it to succeed
wait_until() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; ++i)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
note() { echo "$(date +%T.%N | cut -c1-12) $*" | tee -a "$artifacts/events.log"; }

# Nothing of the machine's own desktop, sound or session reaches the program.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR QT_FONT_DPI \
    SESSION_MANAGER XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
    XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME PULSE_SERVER PULSE_SINK
unset $(compgen -e | grep -E '^(KDE_|GNOME_|XDG_SESSION_|DESKTOP_SESSION)') 2>/dev/null || true
export LC_ALL=C.UTF-8
mkdir -m 700 "$work/runtime" "$work/home"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir "$XDG_CONFIG_HOME"
printf 'autospawn = no\n' >"$work/pulse-client.conf"
export PULSE_CLIENTCONFIG=$work/pulse-client.conf PULSE_SERVER=unix:$work/no-sound-server-here

dbus-daemon --session --nofork --print-address=3 --address="unix:path=$work/runtime/bus" \
    3>"$work/bus-address" >"$artifacts/dbus-daemon.log" 2>&1 &
pids+=($!)
wait_until 600 grep -q unix: "$work/bus-address" || { echo "dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")

# Keys and clicks go in through KWin, as from the user's own devices.
wayland-scanner client-header "$protocol" "$work/fake-input-client.h"
wayland-scanner private-code "$protocol" "$work/fake-input.c"
gcc -O2 -I"$work" -o "$work/fake-input" "$here/FakeInput.c" "$work/fake-input.c" -lwayland-client
mkdir -p "$HOME/.local/share/applications"
printf '[Desktop Entry]\nType=Application\nName=fake-input\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$work/fake-input" >"$HOME/.local/share/applications/fake-input.desktop"
key() { "$work/fake-input" "key:$1:1" "key:$1:0" sleep:0.05; }

# kwin_wayland carries file capabilities, which execve refuses where the bounding set lacks them
# (containers); a plain copy has none. Its XWayland takes the first free display from :60.
cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
    /usr/bin/python3 "$here/kwin.py" launch "$work/display" "$work/kwin_wayland" --virtual \
    --xwayland --width 1280 --height 800 --socket yugepot-kwin --no-lockscreen \
    >"$artifacts/kwin.log" 2>&1 &
pids+=($!)
wait_until 600 grep -q '[0-9]' "$work/display" ||
    { echo "KWin found no free X display (see $artifacts/kwin.log)" >&2; exit 1; }
display_number=$(head -n1 "$work/display")
export WAYLAND_DISPLAY=yugepot-kwin DISPLAY=:$display_number XDG_SESSION_TYPE=wayland \
    XDG_CURRENT_DESKTOP=KDE
# A compositor may take a minute to start on a loaded machine.
wait_until 900 wayland-info || { echo "KWin did not start (see $artifacts/kwin.log)" >&2; exit 1; }
wait_until 900 xdpyinfo || { echo "XWayland did not start (see $artifacts/kwin.log)" >&2; exit 1; }
note "KWin and XWayland :$display_number up"

active() { xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' || echo 0x0; }
state() { xprop -id "$1" -notype _NET_WM_STATE 2>/dev/null || true; }
title() { xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'; }
icon() { xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | md5sum | cut -c1-8; }
same_window() { [ $(($1)) -eq $(($2)) ]; }

printf '[ユゲポット]\nTime=1\nSound=0\nSoundFile=\n' >"$XDG_CONFIG_HOME/YugePot.ini"
"$program" >"$artifacts/stdout.txt" 2>"$artifacts/stderr.txt" &
program_pid=$!
pids+=($program_pid)
wait_until 600 xdotool search --onlyvisible --class yugepot ||
    { echo "the main window never showed" >&2; exit 1; }
main=$(xdotool search --onlyvisible --class yugepot | head -n1)
wait_until 300 eval 'same_window "$(active)" "$main"' ||
    problem "the main window did not become the active window"
# はかる is the main window's default button.
key 28
wait_until 300 eval 'state "$main" | grep -q _NET_WM_STATE_HIDDEN' ||
    problem "the main window was not minimised at the start"
note "countdown started: title '$(title "$main")'"

# The user turns to a full-screen window and types in it.
printf '#!/bin/sh\nstty -icanon -echo\nexec cat > %q\n' "$work/typed" >"$work/record-keys"
chmod +x "$work/record-keys"
if [ "$user_window" = x ]; then
    xterm -fullscreen -e "$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
elif [ "${terminal[0]}" = foot ]; then
    "${terminal[@]}" "$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
else
    "${terminal[@]}" --shell="$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
fi
pids+=($!)
wait_until 600 test -e "$work/typed" || { echo "the user's window never started" >&2; exit 1; }
if [ "$user_window" = x ]; then
    wait_until 300 eval 'state "$(active)" | grep -q _NET_WM_STATE_FULLSCREEN' ||
        problem "the xterm did not become the active full-screen window"
else
    # While a Wayland window has the keyboard, no X window is active.
    wait_until 300 eval 'same_window "$(active)" 0' ||
        problem "an X window stayed active beside the Wayland window"
fi
note "the user's window is up; active $(active)"

# The countdown goes on in the title and the icon, from its first tick on.
counting() { [[ "$(title "$main")" =~ ^[0-9]+:[0-5][0-9]$ ]]; }
wait_until 50 counting || problem "the title never showed the remaining time"
titles=() icons=()
# The icon's six frames take 1.2 s in all: samples about a second apart could see one frame
# each time on a slow machine, so each second also has a sample 0.3 s after its first.
for _ in 1 2 3 4; do
    titles+=("$(title "$main")") icons+=("$(icon "$main")")
    sleep 0.3
    icons+=("$(icon "$main")")
    sleep 0.8
done
note "titles ${titles[*]}; icons ${icons[*]}"
for t in "${titles[@]}"; do
    [[ "$t" =~ ^[0-9]+:[0-5][0-9]$ ]] || problem "the title '$t' is not the remaining time"
done
[ "${titles[0]}" != "${titles[3]}" ] || problem "the title did not count down"
[ "$(printf '%s\n' "${icons[@]}" | sort -u | wc -l)" -gt 1 ] || problem "the icon did not change"
state "$main" | grep -q _NET_WM_STATE_HIDDEN || problem "the main window is no longer minimised"
# KWin's own word on it, where it takes no pictures (KWin 6 without OpenGL) and so has to be asked.
pictures=yes
/usr/bin/python3 "$here/kwin.py" pixel 0 0 >/dev/null 2>"$artifacts/pixel.log" || pictures=no
if [ "$pictures" = no ]; then
    /usr/bin/python3 "$here/kwin.py" stacking "$artifacts/kwin.log" >"$artifacts/countdown-stacking.txt"
    grep -q '^yugepot - MINIMISED' "$artifacts/countdown-stacking.txt" ||
        problem "KWin does not hold the main window minimised: $(grep '^yugepot' "$artifacts/countdown-stacking.txt")"
fi

# The alarm: the program's other window, within a minute and a half of the start.
find_alarm() {
    local w
    for w in $(xdotool search --onlyvisible --class yugepot 2>/dev/null); do
        same_window "$w" "$main" || { echo "$w"; return 0; }
    done
    return 1
}
wait_until 1200 find_alarm || { echo "the alarm never showed" >&2; exit 1; }
alarm=$(find_alarm)
note "alarm window $alarm"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$alarm")"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
same_window "$(active)" "$alarm" && problem "the alarm took the keyboard when it came"
if [ "$pictures" = yes ]; then
    import -window "$alarm" "$artifacts/alarm.png"
    # Across the message and the OK button (the picture moves), each given a few frames.
    same_pixel() {
        shown=$(/usr/bin/python3 "$here/kwin.py" pixel $((cx + dx)) $((cy + dy)))
        [ "$shown" = "$own" ]
    }
    for offset in -30,-14 20,-14 0,0 40,16; do
        dx=${offset%,*} dy=${offset#*,}
        own=$(convert "$artifacts/alarm.png" -crop "1x1+$((WIDTH / 2 + dx))+$((HEIGHT / 2 + dy))" \
            -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#')
        for _ in 1 2 3 4 5; do
            same_pixel && break
            sleep 0.5
        done
        note "at $((cx + dx)),$((cy + dy)) KWin shows $shown, the alarm holds $own"
        [ "$shown" = "$own" ] ||
            problem "KWin shows $shown at $((cx + dx)),$((cy + dy)), not the alarm's $own"
    done
else
    # KWin 6 without OpenGL takes no pictures: its stacking order says what is on top.
    /usr/bin/python3 "$here/kwin.py" stacking "$artifacts/kwin.log" >"$artifacts/stacking.txt"
    cat "$artifacts/stacking.txt" >>"$artifacts/events.log"
    top=$(awk -v x="$cx" -v y="$cy" '{ split($4, g, ",")
        if ($3 != "MINIMISED" && x >= g[1] && x < g[1] + g[3] && y >= g[2] && y < g[2] + g[4]) t = $0 }
        END { print t }' "$artifacts/stacking.txt")
    [[ "$top" == yugepot* && "$top" == *",$WIDTH,"* ]] ||
        problem "the topmost window at the alarm's centre is not the alarm: $top"
    grep -q 'FULLSCREEN .* ACTIVE' "$artifacts/stacking.txt" ||
        problem "the user's full-screen window is not the active one"
fi

# Keys typed after the alarm reach the user's window.
"$work/fake-input" key:16:1 key:16:0 key:17:1 key:17:0 key:18:1 key:18:0
wait_until 50 grep -q qwe "$work/typed" ||
    problem "the keys typed after the alarm did not reach the user's window ('$(tr -d '\0' <"$work/typed")')"

# A click on the alarm, then Enter, ends the program.
"$work/fake-input" "move:$cx:$cy" sleep:0.1 button:272:1 sleep:0.05 button:272:0
sleep 0.5
key 28
if wait_until 150 eval '! kill -0 $program_pid'; then
    status=0
    wait "$program_pid" || status=$?
    note "the program ended with status $status"
    [ "$status" -eq 0 ] || problem "the program ended with status $status"
else
    problem "the program did not end after a click on the alarm and Enter"
fi

if [ "$problems" -gt 0 ]; then
    echo "$problems problem(s); results in $artifacts" >&2
    exit 1
fi
echo "passed; results in $artifacts"
