#!/usr/bin/env bash
# Runs one countdown of the real program on XWayland under a headless Wayland compositor, with the
# user typing in a focused full-screen window when the alarm comes, and checks what the compositor
# shows (its own picture of the screen, or where it takes none its stacking order) and what
# XWayland holds.
#
# run-wayland-test.sh --desktop NAME --program PATH --artifacts DIR --user-window x|wayland
#   NAME     one of the test desktops (tests/desktop/adapters): kwin-wayland, gnome-wayland, sway
#   x        the user's window is an X one, `xterm -fullscreen`
#   wayland  a native Wayland one, the terminal that works under that desktop (foot or
#            weston-terminal)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
desktop= program= artifacts= user_window=
while [ $# -gt 0 ]; do
    case "$1" in
        --desktop) desktop=$2; shift ;;
        --program) program=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --user-window) user_window=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$desktop" ] && [ -x "$program" ] && [ -n "$artifacts" ] &&
    [[ "$user_window" =~ ^(x|wayland)$ ]] || { echo "usage: see $0" >&2; exit 2; }

. "$here/../desktop/session.sh"
. "$here/../desktop/desktop.sh"
desktop_use "$desktop"
desktop_need Xwayland xdpyinfo xprop xwininfo xdotool wayland-info import convert
desktop_needs
terminal=()
if [ "$user_window" = x ]; then
    desktop_need xterm
else
    terminal=("$(desktop_wayland_terminal)" --fullscreen)
    desktop_need "${terminal[0]}"
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
logs=$artifacts
session_begin wayland
wait_quietly=yes
problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
note() { echo "$(date +%T.%N | cut -c1-12) $*" | tee -a "$artifacts/events.log"; }

desktop_start
note "$desktop and XWayland $DISPLAY up"

active() { desktop_active; }
state() { desktop_run xprop -id "$1" -notype _NET_WM_STATE 2>/dev/null || true; }
title() { desktop_run xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'; }
icon() { desktop_run xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | md5sum | cut -c1-8; }
visible() { desktop_run xdotool search --onlyvisible --class yugepot 2>/dev/null; }
same_window() { [ $(($1)) -eq $(($2)) ]; }

# Written as the desktop's clients write, so that the program may save over it.
printf '[ユゲポット]\nTime=1\nSound=0\nSoundFile=\n' |
    desktop_run sh -c 'cat >"$1"' sh "$XDG_CONFIG_HOME/YugePot.ini"
desktop_run "$program" >"$artifacts/stdout.txt" 2>"$artifacts/stderr.txt" &
program_pid=$!
pids+=($program_pid)
wait_until 600 visible || { echo "the main window never showed" >&2; exit 1; }
main=$(visible | head -n1)
wait_until 300 eval 'same_window "$(active)" "$main"' ||
    problem "the main window did not become the active window"
# はかる is the main window's default button.
desktop_key Return
if desktop_minimises; then
    wait_until 300 desktop_minimised "$main" || problem "the main window was not minimised at the start"
else
    note "$desktop has no minimised state: the main window's is not checked"
fi
note "countdown started: title '$(title "$main")'"

# The user turns to a full-screen window and types in it.
printf '#!/bin/sh\nstty -icanon -echo\nexec cat > %q\n' "$HOME/typed" >"$work/record-keys"
chmod 755 "$work/record-keys"
if [ "$user_window" = x ]; then
    desktop_run xterm -fullscreen -e "$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
elif [ "${terminal[0]}" = foot ]; then
    desktop_run "${terminal[@]}" "$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
else
    desktop_run "${terminal[@]}" --shell="$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
fi
pids+=($!)
wait_until 600 test -e "$HOME/typed" || { echo "the user's window never started" >&2; exit 1; }
if [ "$user_window" = x ]; then
    wait_until 300 eval 'state "$(active)" | grep -q _NET_WM_STATE_FULLSCREEN' ||
        problem "the xterm did not become the active full-screen window"
else
    # While a Wayland window has the keyboard, no window of the user's is XWayland's active one:
    # it is 0 (mutter 48: a window of mutter's own, neither the program's nor full screen).
    x_window_active() {
        local a=$(active)
        ! same_window "$a" 0 &&
            { same_window "$a" "$main" || state "$a" | grep -q _NET_WM_STATE_FULLSCREEN; }
    }
    wait_until 300 eval '! x_window_active' ||
        problem "an X window stayed active beside the Wayland window"
fi
note "the user's window is up; active $(active) $(same_window "$(active)" 0 ||
    desktop_run xprop -id "$(active)" -notype WM_CLASS 2>/dev/null)"

# The countdown goes on in the title and the icon, from its first tick on.
counting() { [[ "$(title "$main")" =~ ^[0-9]+:[0-5][0-9]$ ]]; }
wait_until 50 counting || problem "the title never showed the remaining time"
# The icon moves on five times a second through six frames: read twice a round, 0.3 s apart,
# it cannot be read at the same frame every time.
titles=() icons=()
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
if desktop_minimises; then
    desktop_minimised "$main" || problem "the main window is no longer minimised"
fi
# The desktop's own word on it, where it takes no pictures and so has to be asked.
seen=pictures
desktop_picture countdown || seen=stacking
if [ "$seen" = stacking ]; then
    desktop_stacking >"$artifacts/countdown-stacking.txt" ||
        { echo "$desktop took no picture and told no stacking order" >&2; exit 1; }
    grep -q '^yugepot - MINIMISED' "$artifacts/countdown-stacking.txt" ||
        problem "$desktop does not hold the main window minimised: $(grep '^yugepot' "$artifacts/countdown-stacking.txt")"
fi

# The alarm: the program's other window, within a minute and a half of the start.
find_alarm() {
    local w
    for w in $(visible); do
        same_window "$w" "$main" || { echo "$w"; return 0; }
    done
    return 1
}
wait_until 1200 find_alarm || { echo "the alarm never showed" >&2; exit 1; }
alarm=$(find_alarm)
note "alarm window $alarm"
sleep 1
# Where the alarm's own pixels are on the screen, inside any frame the window manager put round it.
geometry=$(desktop_run xwininfo -id "$alarm")
field() { sed -n "s/^ *$1: *\([-0-9]*\).*/\1/p" <<<"$geometry"; }
X=$(field 'Absolute upper-left X') Y=$(field 'Absolute upper-left Y')
WIDTH=$(field Width) HEIGHT=$(field Height)
note "the alarm's inside is at $X,$Y, ${WIDTH}x$HEIGHT"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
same_window "$(active)" "$alarm" && problem "the alarm took the keyboard when it came"
if [ "$seen" = pictures ]; then
    desktop_run import -window "$alarm" png:- >"$artifacts/alarm.png"
    # Across the message and the OK button (the picture moves), each given a few frames.
    offsets=(-30,-14 20,-14 0,0 40,16) own=()
    for offset in "${offsets[@]}"; do
        dx=${offset%,*} dy=${offset#*,}
        own+=("$(convert "$artifacts/alarm.png" -crop "1x1+$((WIDTH / 2 + dx))+$((HEIGHT / 2 + dy))" \
            -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#')")
    done
    for attempt in 1 2 3 4 5; do
        desktop_picture "alarm-$attempt"
        shown=() matched=0
        for i in "${!offsets[@]}"; do
            dx=${offsets[i]%,*} dy=${offsets[i]#*,}
            shown+=("$(desktop_pixel $((cx + dx)) $((cy + dy)))")
            [ "${shown[i]}" = "${own[i]}" ] && matched=$((matched + 1))
        done
        [ "$matched" -eq ${#offsets[@]} ] && break
        sleep 0.5
    done
    for i in "${!offsets[@]}"; do
        dx=${offsets[i]%,*} dy=${offsets[i]#*,}
        note "at $((cx + dx)),$((cy + dy)) $desktop shows ${shown[i]}, the alarm holds ${own[i]}"
        [ "${shown[i]}" = "${own[i]}" ] ||
            problem "$desktop shows ${shown[i]} at $((cx + dx)),$((cy + dy)), not the alarm's ${own[i]}"
    done
else
    # A desktop that takes no pictures: its stacking order says what is on top.
    desktop_stacking >"$artifacts/stacking.txt"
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
desktop_type qwe
wait_until 50 grep -q qwe "$HOME/typed" ||
    problem "the keys typed after the alarm did not reach the user's window ('$(tr -d '\0' <"$HOME/typed")')"

# A click on the alarm, then Enter, ends the program. Where the desktop gives a window no
# keyboard by a click, Enter goes to the user's window instead: the alarm's OK button, in its
# lower right quarter, takes a click by itself.
keyboard=yes
desktop_click_to_focus "$cx" "$cy" "$alarm" || keyboard=no
sleep 0.5
desktop_key Return
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
if [ "$keyboard" = no ] && ! wait_until 50 ended; then
    note "Enter did not reach the alarm after a click on it; a click on its OK button instead"
    desktop_click $((X + WIDTH * 3 / 4)) $((Y + HEIGHT * 2 / 3))
fi
if wait_until 150 ended; then
    status=0
    wait "$program_pid" || status=$?
    note "the program ended with status $status"
    [ "$status" -eq 0 ] || problem "the program ended with status $status"
else
    problem "the program did not end after a click on the alarm and Enter (active $(active), alarm's state '$(state "$alarm")')"
    desktop_picture ended || true
fi
note "the user's window was typed '$(tr -d '\0' <"$HOME/typed" | od -An -c | tr -s ' ')'"

if [ "$problems" -gt 0 ]; then
    echo "$problems problem(s); results in $artifacts" >&2
    exit 1
fi
echo "passed; results in $artifacts"
