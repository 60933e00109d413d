# GNOME Shell on Wayland: gnome-shell --headless with a 1280x800 virtual monitor and XWayland, a
# session bus of its own, keys, clicks and pictures through the shell (tools/gnome.py).

desktop_needs() {
    desktop_need gnome-shell Xwayland dbus-daemon gcc wayland-info xdpyinfo xdotool
    [ -f /usr/include/linux/input-event-codes.h ] || desktop_skip "no linux/input-event-codes.h"
    /usr/bin/python3 -c "import gi" 2>/dev/null || desktop_skip "no python3-gi"
}

# The first free pair of X displays from $1 (mutter takes the one after its own for its services),
# by lock file, socket file and abstract socket (which every chroot of the machine shares).
gnome_free_pair() {
    local n
    for ((n = $1; n < $1 + 40; n += 2)); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X$((n + 1))-lock" ] ||
            [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X11-unix/X$((n + 1))" ] ||
            grep -qE "@/tmp/.X11-unix/X($n|$((n + 1)))\$" /proc/net/unix ||
            { echo "$n"; return 0; }
    done
    return 1
}

gnome_displays=() gnome_clicked_through_x=no
desktop_start() {
    session_bus
    # gnome-shell stops at its start without a system bus (its login manager's "Could not
    # connect"); an empty one of its own will do, since nothing needs to answer on it.
    dbus-daemon --session --nofork --print-address=3 \
        --address="unix:path=$XDG_RUNTIME_DIR/system-bus" 3>"$work/system-bus-address" \
        >"$logs/system-bus.log" 2>&1 &
    pids+=($!)
    wait_until 600 grep -qs unix: "$work/system-bus-address" ||
        { echo "the stand-in system bus did not start" >&2; exit 1; }
    # mutter picks its X display itself, the first free one from :0; the shim makes it take one
    # given here.
    gcc -shared -fPIC -O2 -o "$work/xwayland-display.so" "$desktop_tools/XwaylandDisplay.c" -ldl
    # mutter 48 stops at its start where the X sockets' folder is missing, as on a fresh machine
    # whose /tmp no X server has used yet ("Directory "/tmp/.X11-unix" is not writable").
    [ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
    # Several sessions may start side by side: each looks from a number of its own, and moves on
    # where mutter found the display taken after all.
    local base=$((160 + $$ % 20 * 4)) attempt number got shell
    for attempt in 1 2 3; do
        number=$(gnome_free_pair $base) || { echo "no free X display from :$base" >&2; exit 1; }
        gnome_displays+=("$number" $((number + 1)))
        # As a login would start it: nothing of this script's environment but the session's.
        env -i PATH="$PATH" HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
            XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" LANG=C.UTF-8 USER="$(id -un)" LOGNAME="$(id -un)" \
            XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
            DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
            DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system-bus" \
            XWAYLAND_DISPLAY_NUMBER="$number" LD_PRELOAD="$work/xwayland-display.so" \
            gnome-shell --headless --wayland --virtual-monitor 1280x800 \
            --wayland-display "yugepot-gnome-$number" >"$logs/gnome-shell-$attempt.log" 2>&1 &
        shell=$!
        pids+=($shell)
        wait_until 600 grep -qs 'Using public X11 display' "$logs/gnome-shell-$attempt.log" ||
            { echo "GNOME Shell did not start (see $logs/gnome-shell-$attempt.log)" >&2; exit 1; }
        got=$(grep -o -m1 'Using public X11 display :[0-9]*' "$logs/gnome-shell-$attempt.log")
        got=${got##*:}
        [ "$got" = "$number" ] && break
        gnome_displays+=("$got" $((got + 1)))
        echo "GNOME Shell found :$number taken and took :$got; once more" >&2
        pkill -TERM -P "$shell" 2>/dev/null || true
        kill "$shell" 2>/dev/null || true
        wait "$shell" 2>/dev/null || true
        base=$((number + 2))
        [ "$attempt" -lt 3 ] || { echo "GNOME Shell found no free X display" >&2; exit 1; }
    done
    wait_until 600 compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*" ||
        { echo "GNOME Shell made no XAUTHORITY file" >&2; exit 1; }
    export DISPLAY=:$number WAYLAND_DISPLAY=yugepot-gnome-$number XDG_SESSION_TYPE=wayland \
        XDG_CURRENT_DESKTOP=GNOME XAUTHORITY=$(compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*")
    wait_until 600 wayland-info >/dev/null 2>&1 || { echo "GNOME Shell did not answer" >&2; exit 1; }
    wait_until 600 xdpyinfo >/dev/null 2>&1 || { echo "XWayland did not start" >&2; exit 1; }
    /usr/bin/python3 "$desktop_tools/gnome.py" leave-overview ||
        { echo "GNOME Shell stayed in its overview" >&2; exit 1; }
}

# mutter leaves the lock files and sockets of its displays where it is ended before it is done.
desktop_stop() {
    local n owner
    for n in "${gnome_displays[@]}"; do
        owner=$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' ') || continue
        [ -n "$owner" ] && [ ! -e "/proc/$owner" ] && rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    done
    return 0
}

desktop_key() { /usr/bin/python3 "$desktop_tools/gnome.py" keys "$(evdev_code "$1")"; }
desktop_type() {
    local codes=() i
    for ((i = 0; i < ${#1}; ++i)); do codes+=("$(evdev_code "${1:i:1}")"); done
    /usr/bin/python3 "$desktop_tools/gnome.py" keys "${codes[@]}"
}
# Where GNOME took none of its remote-desktop pointer's motion, the click goes to the X window
# at that point through XWayland's test extension instead (which reaches it on GNOME 43 and 48
# alike), and says so.
desktop_click() {
    local status=0
    /usr/bin/python3 "$desktop_tools/gnome.py" click "$1" "$2" 2>>"$logs/click.log" || status=$?
    if [ "$status" -eq 3 ]; then
        desktop_note "GNOME took no pointer motion from its remote-desktop input; clicked at $1,$2 through XWayland instead"
        gnome_clicked_through_x=yes
        xdotool mousemove --sync "$1" "$2" click 1
        status=0
    fi
    return "$status"
}
# The remote-desktop input loses events now and then on a loaded machine (its first one always):
# a click that never came is made again, twice at most. A click through XWayland, which GNOME
# does not see, gives the window no keyboard.
desktop_click_to_focus() {
    local attempt window=$3
    gnome_clicked_through_x=no
    desktop_click "$1" "$2" || return 1
    for attempt in 2 3; do
        wait_until 50 eval '[ $(($(desktop_active))) -eq $((window)) ]' && break
        desktop_note "the window is not active after the click (active $(desktop_active)); click $attempt"
        desktop_click "$1" "$2" || return 1
    done
    [ "$gnome_clicked_through_x" = no ]
}

desktop_picture() {
    desktop_pictures=$((desktop_pictures + 1))
    desktop_last_picture=$logs/$1.png
    /usr/bin/python3 "$desktop_tools/gnome.py" screenshot "$desktop_last_picture" 2>>"$logs/pixel.log"
}
desktop_stacking() { return 2; }
