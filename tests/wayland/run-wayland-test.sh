#!/usr/bin/env bash
# Runs one countdown of the real program on XWayland under a headless Wayland compositor, with the
# user typing in a focused full-screen window when the alarm comes, and checks what the compositor
# shows (its own picture of the screen, or on KWin 6 without OpenGL its stacking order) and what
# XWayland holds.
#
# run-wayland-test.sh --compositor kwin|gnome|sway --program PATH --artifacts DIR --user-window x|wayland
#   kwin     kwin_wayland --virtual, with keys and clicks through its fake-input protocol
#   gnome    gnome-shell --headless, started and driven by the Wayland session kit beside the tree
#            (../shared/tools/wayland-sessions)
#   sway     sway with a headless output, as nobody in a namespace of its own (the kit's), keys
#            through wtype and clicks through wlroots' virtual pointer (a headless seat has no
#            pointer of its own), pictures by grim
#   x        the user's window is an X one, `xterm -fullscreen`
#   wayland  a native Wayland one: foot, or under KWin weston-terminal where foot is older than
#            1.14 (foot 1.13 never maps a window under KWin 5.27)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
kit=$(cd "$here/../../.." && pwd)/shared/tools/wayland-sessions
compositor= program= artifacts= user_window=
while [ $# -gt 0 ]; do
    case "$1" in
        --compositor) compositor=$2; shift ;;
        --program) program=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --user-window) user_window=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[[ "$compositor" =~ ^(kwin|gnome|sway)$ ]] && [ -x "$program" ] && [ -n "$artifacts" ] &&
    [[ "$user_window" =~ ^(x|wayland)$ ]] || { echo "usage: see $0" >&2; exit 2; }

# A scene this machine cannot set is skipped (77), not failed.
skip() {
    echo "cannot run this test here: $*" >&2
    exit 77
}
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/ensure-deps installs it)"
    done
}
need Xwayland dbus-daemon xdpyinfo xprop xwininfo xdotool wayland-info import convert
# Debian's python3-gi, for the session bus.
/usr/bin/python3 -c "import gi" 2>/dev/null || skip "no python3-gi"
case "$compositor" in
    kwin)
        need kwin_wayland wayland-scanner gcc
        protocol=/usr/share/plasma-wayland-protocols/fake-input.xml
        [ -f "$protocol" ] || skip "no $protocol"
        ;;
    gnome)
        need gnome-shell gcc
        [ -x "$kit/start-gnome" ] || skip "no session kit in $kit"
        # The kit installs what it misses of these itself; a test never does.
        for package in gnome-shell xwayland dbus-daemon gcc libc6-dev x11-utils wayland-utils \
            python3-gi; do
            dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' ||
                skip "the package $package is not installed (scripts/ensure-deps installs it)"
        done
        [ -f /usr/include/linux/input-event-codes.h ] || skip "no linux/input-event-codes.h"
        ;;
    sway)
        need sway swaymsg grim wtype unshare nsenter setpriv wayland-scanner gcc
        [ -x "$kit/lib/sway-namespace.sh" ] || skip "no session kit in $kit"
        # sway refuses to run as root, so it runs as nobody in a namespace of its own, which
        # takes root to make.
        [ "$(id -u)" -eq 0 ] || skip "sway's session is made as root (it runs as nobody)"
        id nobody >/dev/null 2>&1 || skip "no user nobody"
        ;;
esac
terminal=()
if [ "$user_window" = x ]; then
    need xterm
elif command -v foot >/dev/null &&
    { [ "$compositor" != kwin ] || ! foot --version | grep -qE 'version: 1\.([0-9]|1[0-3])\.'; }; then
    terminal=(foot --fullscreen)
else
    need weston-terminal
    terminal=(weston-terminal --fullscreen)
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
. "$(dirname "$0")/../support/scratch.sh"
scratch_begin wayland
# sway's side runs as nobody: it has to reach this folder, and write in its user's part.
chmod 755 "$work"
session=$work/session user=$work/user
mkdir -p "$session" "$user"
display_number= session_started=no
scratch_extra() {
    # GNOME's session is the kit's, which knows its processes.
    if [ "$session_started" = yes ]; then
        "$kit/stop" "$session" >>"$artifacts/stop.log" 2>&1 || true
    fi
    cp "$session"/*.log "$session"/ns/*.log "$artifacts/" 2>/dev/null || true
    # XWayland, and what the session bus started.
    stop_strays
    if [ "$compositor" = kwin ] && [ -n "$display_number" ]; then
        rm -f "/tmp/.X$display_number-lock" "/tmp/.X11-unix/X$display_number"
    fi
}
wait_quietly=yes
problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
note() { echo "$(date +%T.%N | cut -c1-12) $*" | tee -a "$artifacts/events.log"; }

# Nothing of the machine's own desktop, sound or session reaches the program.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR QT_FONT_DPI \
    SESSION_MANAGER XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP SWAYSOCK \
    XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME PULSE_SERVER PULSE_SINK
unset $(compgen -e | grep -E '^(KDE_|GNOME_|XDG_SESSION_|DESKTOP_SESSION)') 2>/dev/null || true
export LC_ALL=C.UTF-8
mkdir -m 700 "$user/runtime" "$user/home" "$user/config"
export HOME=$user/home XDG_RUNTIME_DIR=$user/runtime XDG_CONFIG_HOME=$user/config
printf 'autospawn = no\n' >"$work/pulse-client.conf"
export PULSE_CLIENTCONFIG=$work/pulse-client.conf PULSE_SERVER=unix:$work/no-sound-server-here
[ "$compositor" = sway ] && chown -R nobody:nogroup "$user"

# Every X and Wayland client of the session runs through this: under sway inside its namespace,
# as nobody (its X display exists only in there, at :0).
holder=
client() {
    if [ "$compositor" = sway ]; then
        nsenter -t "$holder" -m -n -r --wd="$work" \
            setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
    else
        "$@"
    fi
}

# The compositor, its XWayland, and the way keys ($1 an evdev code, or the X keysym names the
# kit takes) and a click reach the focused window through it.
start_kwin() {
    dbus-daemon --session --nofork --print-address=3 --address="unix:path=$user/runtime/bus" \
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

    # kwin_wayland carries file capabilities, which execve refuses where the bounding set lacks
    # them (containers); a plain copy has none. Its XWayland takes the first free display from :60.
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
}
# The first free pair of X displays from $1 (mutter takes the one after its own too), by lock
# file, socket file and abstract socket (which every chroot of the machine shares).
free_display_pair() {
    local n
    for ((n = $1; n < $1 + 40; n += 2)); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X$((n + 1))-lock" ] ||
            [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X11-unix/X$((n + 1))" ] ||
            grep -qE "@/tmp/.X11-unix/X($n|$((n + 1)))\$" /proc/net/unix ||
            { echo "$n"; return 0; }
    done
    return 1
}
start_gnome() {
    # The two rows may start side by side: each looks from a number of its own, and moves on if
    # mutter found its display taken after all.
    local base=$([ "$user_window" = x ] && echo 160 || echo 200) attempt
    # mutter 48 stops at start where the X sockets' folder is missing, as on a fresh machine
    # whose /tmp no X server has used yet.
    [ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
    for attempt in 1 2 3; do
        display_number=$(free_display_pair $base) || { echo "no free X display from :$base" >&2; exit 1; }
        session_started=yes
        "$kit/start-gnome" "$session" "$display_number" >"$artifacts/start-gnome.log" 2>&1 && return 0
        grep -q 'is taken' "$artifacts/start-gnome.log" ||
            { cat "$artifacts/start-gnome.log" >&2; echo "GNOME Shell did not start" >&2; exit 1; }
        base=$((display_number + 2))
    done
    echo "GNOME Shell found no free X display" >&2
    exit 1
}
start_sway() {
    # As the session kit's start-sway does, but entering the namespace with its root as well
    # (nsenter -r): in a chroot, the namespace's own root is the machine's, not the chroot's.
    local ns=$session/ns sway_pid socket
    install -d -o nobody -g nogroup "$ns" "$ns/home" "$ns/config"
    install -d -m 700 -o nobody -g nogroup "$ns/run"
    printf 'output HEADLESS-1 resolution 1280x800\nxwayland force\n' >"$ns/sway.config"
    unshare --mount --net --propagation private "$kit/lib/sway-namespace.sh" "$session" \
        >"$artifacts/namespace.log" 2>&1 &
    holder=$!
    pids+=($holder)
    wait_until 600 test -s "$ns/sway.pid" -a -s "$ns/bus.pid" ||
        { echo "sway did not start (see $artifacts/namespace.log)" >&2; exit 1; }
    sway_pid=$(cat "$ns/sway.pid")
    # A compositor may take a minute to start on a loaded machine.
    wait_until 600 compgen -G "$ns/run/wayland-[0-9]" ||
        { echo "sway made no Wayland socket (see $artifacts/sway.log)" >&2; exit 1; }
    wait_until 600 compgen -G "/proc/$sway_pid/root/tmp/.X11-unix/X*" ||
        { echo "sway's XWayland made no X socket (see $artifacts/sway.log)" >&2; exit 1; }
    socket=$(basename "$(compgen -G "$ns/run/wayland-[0-9]" | head -n1)")
    display_number=$(basename "$(compgen -G "/proc/$sway_pid/root/tmp/.X11-unix/X*" | head -n1)")
    export WAYLAND_DISPLAY=$socket DISPLAY=:${display_number#X} XDG_RUNTIME_DIR=$ns/run \
        DBUS_SESSION_BUS_ADDRESS=unix:path=$ns/run/bus XDG_SESSION_TYPE=wayland \
        XDG_CURRENT_DESKTOP=sway SWAYSOCK=$(compgen -G "$ns/run/sway-ipc.*.sock" | head -n1)
    display_number=
    wait_until 600 client wayland-info || { echo "sway did not answer (see $artifacts/sway.log)" >&2; exit 1; }
    wait_until 600 client xdpyinfo || { echo "XWayland did not start (see $artifacts/sway.log)" >&2; exit 1; }
    # Clicks: a virtual pointer, built where nobody can run it.
    local protocol=$here/virtual-pointer.xml
    wayland-scanner client-header "$protocol" "$work/virtual-pointer-client.h"
    wayland-scanner private-code "$protocol" "$work/virtual-pointer.c"
    gcc -O2 -I"$work" -o "$work/virtual-pointer" "$here/VirtualPointer.c" "$work/virtual-pointer.c" \
        -lwayland-client
}
key() {
    case "$compositor" in
        kwin) "$work/fake-input" "key:$1:1" "key:$1:0" sleep:0.05 ;;
        gnome) "$kit/keys" "$session" "$2" ;;
        # wtype's virtual keyboard brings a keymap of its own each time; its first key can get
        # lost, so a Shift goes first.
        sway) client wtype -k Shift_L -k "$2" ;;
    esac
}
type_qwe() {
    case "$compositor" in
        kwin) "$work/fake-input" key:16:1 key:16:0 key:17:1 key:17:0 key:18:1 key:18:0 ;;
        gnome) "$kit/keys" "$session" q w e ;;
        sway) client wtype -k Shift_L qwe ;;
    esac
}
clicked_through_x=no
click() {
    case "$compositor" in
        kwin) "$work/fake-input" "move:$1:$2" sleep:0.1 button:272:1 sleep:0.05 button:272:0 ;;
        # The kit's own click lost its way on a loaded machine; this one checks where it went.
        # Where GNOME took none of its pointer's motion, the click goes to the X window at that
        # point through XWayland's test extension instead, and the row says so.
        gnome) local status=0
            /usr/bin/python3 "$here/gnome-click.py" "$session" "$1" "$2" 2>>"$artifacts/click.log" ||
                status=$?
            if [ "$status" -eq 3 ]; then
                note "GNOME took no pointer motion from its remote-desktop input; clicked at $1,$2 through XWayland instead"
                clicked_through_x=yes
                client xdotool mousemove --sync "$1" "$2" click 1
                status=0
            fi
            return "$status" ;;
        # The pointer shows up as a new device: XWayland, and Qt after it, take a moment to be
        # given it.
        sway) client "$work/virtual-pointer" sleep:1 "move:$1:$2" sleep:0.5 button:272:1 \
            sleep:0.05 button:272:0 sleep:0.3 ;;
    esac
}
# The compositor's picture of the screen, taken once and then read pixel by pixel (RRGGBB);
# KWin gives each pixel by itself. Fails where the compositor takes no pictures (KWin 6 without
# OpenGL).
pictures=0
take_picture() {
    case "$compositor" in
        kwin) /usr/bin/python3 "$here/kwin.py" pixel 0 0 >/dev/null 2>>"$artifacts/pixel.log" ;;
        gnome) pictures=$((pictures + 1))
            "$kit/screenshot" "$session" "$artifacts/screen-$pictures.png" 2>>"$artifacts/pixel.log" ;;
        sway) pictures=$((pictures + 1))
            client grim - >"$artifacts/screen-$pictures.png" 2>>"$artifacts/pixel.log" ;;
    esac
}
screen_pixel() {
    case "$compositor" in
        kwin) /usr/bin/python3 "$here/kwin.py" pixel "$1" "$2" ;;
        *) convert "$artifacts/screen-$pictures.png" -crop "1x1+$1+$2" -depth 8 txt:- |
            grep -o '#[0-9A-F]\{6\}' | tr -d '#' ;;
    esac
}

"start_$compositor"
if [ "$compositor" = gnome ]; then
    # The session's DISPLAY, WAYLAND_DISPLAY, bus, runtime folder, XAUTHORITY (GNOME), session
    # type and desktop, as a user's session has them.
    . "$session/env"
    export XDG_CONFIG_HOME=$user/config
fi
note "$compositor and XWayland $DISPLAY up"

active() { client xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' || echo 0x0; }
state() { client xprop -id "$1" -notype _NET_WM_STATE 2>/dev/null || true; }
title() { client xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'; }
icon() { client xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | md5sum | cut -c1-8; }
visible() { client xdotool search --onlyvisible --class yugepot 2>/dev/null; }
same_window() { [ $(($1)) -eq $(($2)) ]; }

printf '[ユゲポット]\nTime=1\nSound=0\nSoundFile=\n' >"$XDG_CONFIG_HOME/YugePot.ini"
[ "$compositor" = sway ] && chown nobody:nogroup "$XDG_CONFIG_HOME/YugePot.ini"
client "$program" >"$artifacts/stdout.txt" 2>"$artifacts/stderr.txt" &
program_pid=$!
pids+=($program_pid)
wait_until 600 visible || { echo "the main window never showed" >&2; exit 1; }
main=$(visible | head -n1)
wait_until 300 eval 'same_window "$(active)" "$main"' ||
    problem "the main window did not become the active window"
# はかる is the main window's default button.
key 28 Return
if [ "$compositor" = sway ]; then
    note "sway has no minimised state: the main window's is not checked"
else
    wait_until 300 eval 'state "$main" | grep -q _NET_WM_STATE_HIDDEN' ||
        problem "the main window was not minimised at the start"
fi
note "countdown started: title '$(title "$main")'"

# The user turns to a full-screen window and types in it.
printf '#!/bin/sh\nstty -icanon -echo\nexec cat > %q\n' "$user/typed" >"$work/record-keys"
chmod 755 "$work/record-keys"
if [ "$user_window" = x ]; then
    client xterm -fullscreen -e "$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
elif [ "${terminal[0]}" = foot ]; then
    client "${terminal[@]}" "$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
else
    client "${terminal[@]}" --shell="$work/record-keys" >"$artifacts/terminal.log" 2>&1 &
fi
pids+=($!)
wait_until 600 test -e "$user/typed" || { echo "the user's window never started" >&2; exit 1; }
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
    client xprop -id "$(active)" -notype WM_CLASS 2>/dev/null)"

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
if [ "$compositor" != sway ]; then
    state "$main" | grep -q _NET_WM_STATE_HIDDEN || problem "the main window is no longer minimised"
fi
# KWin's own word on it, where it takes no pictures (KWin 6 without OpenGL) and so has to be asked.
seen=pictures
take_picture || seen=stacking
[ "$compositor" = kwin ] || [ "$seen" = pictures ] || { echo "$compositor took no picture" >&2; exit 1; }
if [ "$seen" = stacking ]; then
    /usr/bin/python3 "$here/kwin.py" stacking "$artifacts/kwin.log" >"$artifacts/countdown-stacking.txt"
    grep -q '^yugepot - MINIMISED' "$artifacts/countdown-stacking.txt" ||
        problem "KWin does not hold the main window minimised: $(grep '^yugepot' "$artifacts/countdown-stacking.txt")"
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
geometry=$(client xwininfo -id "$alarm")
field() { sed -n "s/^ *$1: *\([-0-9]*\).*/\1/p" <<<"$geometry"; }
X=$(field 'Absolute upper-left X') Y=$(field 'Absolute upper-left Y')
WIDTH=$(field Width) HEIGHT=$(field Height)
note "the alarm's inside is at $X,$Y, ${WIDTH}x$HEIGHT"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
same_window "$(active)" "$alarm" && problem "the alarm took the keyboard when it came"
if [ "$seen" = pictures ]; then
    client import -window "$alarm" png:- >"$artifacts/alarm.png"
    # Across the message and the OK button (the picture moves), each given a few frames.
    offsets=(-30,-14 20,-14 0,0 40,16) own=()
    for offset in "${offsets[@]}"; do
        dx=${offset%,*} dy=${offset#*,}
        own+=("$(convert "$artifacts/alarm.png" -crop "1x1+$((WIDTH / 2 + dx))+$((HEIGHT / 2 + dy))" \
            -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | tr -d '#')")
    done
    for _ in 1 2 3 4 5; do
        take_picture
        shown=() matched=0
        for i in "${!offsets[@]}"; do
            dx=${offsets[i]%,*} dy=${offsets[i]#*,}
            shown+=("$(screen_pixel $((cx + dx)) $((cy + dy)))")
            [ "${shown[i]}" = "${own[i]}" ] && matched=$((matched + 1))
        done
        [ "$matched" -eq ${#offsets[@]} ] && break
        sleep 0.5
    done
    for i in "${!offsets[@]}"; do
        dx=${offsets[i]%,*} dy=${offsets[i]#*,}
        note "at $((cx + dx)),$((cy + dy)) $compositor shows ${shown[i]}, the alarm holds ${own[i]}"
        [ "${shown[i]}" = "${own[i]}" ] ||
            problem "$compositor shows ${shown[i]} at $((cx + dx)),$((cy + dy)), not the alarm's ${own[i]}"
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
type_qwe
wait_until 50 grep -q qwe "$user/typed" ||
    problem "the keys typed after the alarm did not reach the user's window ('$(tr -d '\0' <"$user/typed")')"

# A click on the alarm, then Enter, ends the program.
click "$cx" "$cy"
if [ "$compositor" = gnome ]; then
    # The click activates the alarm. The remote-desktop input loses events now and then on a
    # loaded machine (its first one always); a click that never came is made again, twice at most.
    for attempt in 2 3; do
        wait_until 50 eval 'same_window "$(active)" "$alarm"' && break
        note "the alarm is not active after the click (active $(active)); click $attempt"
        click "$cx" "$cy"
    done
fi
sleep 0.5
key 28 Return
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
if { [ "$compositor" = sway ] || [ "$clicked_through_x" = yes ]; } && ! wait_until 50 ended; then
    # sway gives no keyboard to a window around its window manager, not even when it is clicked,
    # and its window manager takes back the X focus the alarm sets itself: Enter went to the
    # user's window. The alarm's OK button, in its lower right quarter, takes a click by itself.
    # So it does where GNOME's click went through XWayland, which GNOME does not see.
    note "Enter did not reach the alarm after a click on it; a click on its OK button instead"
    click $((X + WIDTH * 3 / 4)) $((Y + HEIGHT * 2 / 3))
fi
if wait_until 150 ended; then
    status=0
    wait "$program_pid" || status=$?
    note "the program ended with status $status"
    [ "$status" -eq 0 ] || problem "the program ended with status $status"
else
    problem "the program did not end after a click on the alarm and Enter (active $(active), alarm's state '$(state "$alarm")')"
    take_picture || true
fi
note "the user's window was typed '$(tr -d '\0' <"$user/typed" | od -An -c | tr -s ' ')'"


if [ "$problems" -gt 0 ]; then
    echo "$problems problem(s); results in $artifacts" >&2
    exit 1
fi
echo "passed; results in $artifacts"
