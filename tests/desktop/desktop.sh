# The test desktops, sourced after session.sh. desktop_use NAME takes the adapter of one desktop
# (adapters/NAME.sh); every adapter answers the same verbs, so that a scenario never asks which
# desktop it runs on:
#
#   desktop_needs              skips the test (77) where the machine lacks what the desktop needs
#   desktop_start              the desktop, on the session's X server (an X11 window manager) or
#                              with an XWayland of its own (a Wayland compositor: DISPLAY is set);
#                              an X11 window manager's process id is then in $desktop_wm_pid
#   desktop_stop               what the session does not end by itself (called as it ends)
#   desktop_run COMMAND...     COMMAND as a client of the desktop
#   desktop_key KEY            a key (an X keysym name: Return, Escape, a, 1) into the focused window
#   desktop_type TEXT          letters and digits into the focused window
#   desktop_click X Y          a left click at X,Y of the screen
#   desktop_click_to_focus X Y WINDOW
#                              a click at X,Y on WINDOW meant to give it the keyboard; fails where
#                              this desktop gives a window no keyboard by a click, so that the
#                              scenario answers it with the mouse instead
#   desktop_picture NAME       the desktop's own picture of the screen (in $logs/NAME.png where it
#                              is kept); fails where the desktop takes none
#   desktop_pixel X Y          the colour at X,Y of the last picture, as RRGGBB
#   desktop_active             the X window the desktop has made active (0x0 for none)
#   desktop_minimised WINDOW   whether the desktop holds WINDOW minimised
#   desktop_minimises          whether the desktop has a minimised state at all
#   desktop_stacking           the desktop's stacking order, bottom to top, one window a line:
#                              class, FULLSCREEN or -, MINIMISED or -, x,y,width,height of the
#                              frame, layer=N, ACTIVE or -, the caption in quotes; fails (2) where
#                              the desktop does not tell it
#   desktop_wayland_terminal   the native Wayland terminal that works under this desktop
#
# What is the same on most desktops is below; an adapter replaces what its desktop does otherwise,
# with a comment saying what and why.

desktop_home=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop_tools=$desktop_home/tools

desktop_use() {
    [ -f "$desktop_home/adapters/$1.sh" ] || { echo "no test desktop $1" >&2; exit 2; }
    desktop_name=$1
    . "$desktop_home/adapters/$1.sh"
}

desktop_skip() {
    echo "cannot run this test here: $*" >&2
    exit 77
}
desktop_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            desktop_skip "$tool is not installed (scripts/ensure-deps installs it)"
    done
}
desktop_note() {
    if declare -F note >/dev/null; then note "$*"; else echo "$*" >&2; fi
}

desktop_screen=1280x800
# What the end-to-end driver is told of the window manager (see DesktopDriver.cpp).
desktop_driver_options=(--window-manager yes)

desktop_run() { "$@"; }

# An X11 window manager has taken the screen once it names itself on the root window.
x11_wait_for_window_manager() {
    wait_until 600 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
        { echo "$1 did not start (see $logs/$1.log)" >&2; exit 1; }
}

desktop_key() { desktop_run xdotool key "$1"; }
desktop_type() { desktop_run xdotool type "$1"; }
desktop_click() { desktop_run xdotool mousemove --sync "$1" "$2" click 1; }
desktop_click_to_focus() { desktop_click "$1" "$2"; }

desktop_pictures=0
desktop_picture() {
    desktop_pictures=$((desktop_pictures + 1))
    desktop_last_picture=$logs/$1.png
    desktop_run import -window root "$desktop_last_picture"
}
desktop_pixel() {
    convert "$desktop_last_picture" -crop "1x1+$1+$2" -depth 8 txt:- |
        grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}

desktop_active() {
    desktop_run xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' || echo 0x0
}
desktop_minimised() {
    desktop_run xprop -id "$1" -notype _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN
}
desktop_minimises() { true; }

# From the window manager's _NET_CLIENT_LIST_STACKING; an X11 window manager has no layers to tell.
desktop_stacking() {
    local active window state class geometry
    active=$(desktop_active)
    for window in $(desktop_run xprop -root -notype _NET_CLIENT_LIST_STACKING |
        grep -o '0x[0-9a-f]*'); do
        state=$(desktop_run xprop -id "$window" -notype _NET_WM_STATE 2>/dev/null)
        class=$(desktop_run xprop -id "$window" -notype WM_CLASS 2>/dev/null |
            sed -n 's/.*= "[^"]*", "\(.*\)"$/\1/p')
        geometry=$(desktop_run xwininfo -id "$window" |
            awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                 /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y "," w "," h }')
        echo "${class,,} $([[ $state == *FULLSCREEN* ]] && echo FULLSCREEN || echo -)" \
            "$([[ $state == *HIDDEN* ]] && echo MINIMISED || echo -) $geometry layer=-" \
            "$([ $((window)) -eq $((active)) ] && echo ACTIVE || echo -)" \
            "\"$(desktop_run xprop -id "$window" -notype _NET_WM_NAME 2>/dev/null |
                sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p')\""
    done
}

desktop_wayland_terminal() {
    if command -v foot >/dev/null; then echo foot; else echo weston-terminal; fi
}

# The evdev code of an X keysym name, for the compositors that take those: a letter, a digit, or
# a key's name (Return, Escape, space, Tab, F11).
evdev_code() {
    local name=${1^^}
    case $1 in
        Return) name=ENTER ;;
        Escape) name=ESC ;;
    esac
    sed -n "s/^#define KEY_$name[[:space:]]\+\([0-9]\+\).*/\1/p" /usr/include/linux/input-event-codes.h
}
