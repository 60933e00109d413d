# KWin on Wayland: kwin_wayland --virtual with a 1280x800 output and XWayland, a session bus of
# its own, keys and clicks through KWin's fake-input protocol.

kwin_protocol=/usr/share/plasma-wayland-protocols/fake-input.xml

desktop_needs() {
    desktop_need kwin_wayland Xwayland dbus-daemon wayland-scanner gcc wayland-info xdpyinfo
    [ -f "$kwin_protocol" ] || desktop_skip "no $kwin_protocol"
    [ -f /usr/include/linux/input-event-codes.h ] || desktop_skip "no linux/input-event-codes.h"
    /usr/bin/python3 -c "import gi" 2>/dev/null || desktop_skip "no python3-gi"
}

kwin_display=
desktop_start() {
    session_bus
    # KWin 5 offers its fake input only to a program that a .desktop file names with the
    # interface; KWin 6.3 no longer reads that, but lifts the check without its permission checks.
    wayland-scanner client-header "$kwin_protocol" "$work/fake-input-client.h"
    wayland-scanner private-code "$kwin_protocol" "$work/fake-input.c"
    gcc -O2 -I"$work" -o "$work/fake-input" "$desktop_tools/FakeInput.c" "$work/fake-input.c" \
        -lwayland-client
    mkdir -p "$HOME/.local/share/applications"
    printf '[Desktop Entry]\nType=Application\nName=fake-input\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
        "$work/fake-input" >"$HOME/.local/share/applications/fake-input.desktop"
    # kwin_wayland carries file capabilities (cap_sys_resource on 5.27, cap_sys_nice on 6.3),
    # which execve refuses where the bounding set lacks them, as in containers; a plain copy has
    # none. KWin names no X display for its XWayland by itself: kwin.py takes the first free one
    # from :60, as kwin_wayland_wrapper would. Its pictures need no permission either.
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true \
        KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
        /usr/bin/python3 "$desktop_tools/kwin.py" launch "$work/kwin-display" "$work/kwin_wayland" \
        --virtual --xwayland --width 1280 --height 800 --socket yugepot-kwin --no-lockscreen \
        >"$logs/kwin.log" 2>&1 &
    pids+=($!)
    wait_until 600 grep -qs '[0-9]' "$work/kwin-display" ||
        { echo "KWin found no free X display (see $logs/kwin.log)" >&2; exit 1; }
    kwin_display=$(head -n1 "$work/kwin-display")
    export WAYLAND_DISPLAY=yugepot-kwin DISPLAY=:$kwin_display XDG_SESSION_TYPE=wayland \
        XDG_CURRENT_DESKTOP=KDE
    # A compositor may take a minute to start on a loaded machine.
    wait_until 900 wayland-info >/dev/null 2>&1 ||
        { echo "KWin did not start (see $logs/kwin.log)" >&2; exit 1; }
    wait_until 900 xdpyinfo >/dev/null 2>&1 ||
        { echo "XWayland did not start (see $logs/kwin.log)" >&2; exit 1; }
}

# kwin.py took the display's lock file and socket itself; KWin does not remove them.
desktop_stop() {
    [ -z "$kwin_display" ] || rm -f "/tmp/.X$kwin_display-lock" "/tmp/.X11-unix/X$kwin_display"
}

desktop_key() {
    local code
    code=$(evdev_code "$1")
    "$work/fake-input" "key:$code:1" "key:$code:0" sleep:0.05
}
desktop_type() {
    local steps=() i code
    for ((i = 0; i < ${#1}; ++i)); do
        code=$(evdev_code "${1:i:1}")
        steps+=("key:$code:1" "key:$code:0")
    done
    "$work/fake-input" "${steps[@]}"
}
desktop_click() {
    "$work/fake-input" "move:$1:$2" sleep:0.1 button:272:1 sleep:0.05 button:272:0
}

# KWin gives each pixel of its own picture by itself. KWin 6 without OpenGL (no GPU render node)
# takes no pictures at all; its stacking order tells what is on top there.
desktop_picture() {
    /usr/bin/python3 "$desktop_tools/kwin.py" pixel 0 0 >/dev/null 2>>"$logs/pixel.log"
}
desktop_pixel() { /usr/bin/python3 "$desktop_tools/kwin.py" pixel "$1" "$2"; }
desktop_stacking() { /usr/bin/python3 "$desktop_tools/kwin.py" stacking "$logs/kwin.log"; }

# foot 1.13 starts under KWin 5.27 but never maps a window (it stops after loading its font).
desktop_wayland_terminal() {
    if command -v foot >/dev/null && ! foot --version | grep -qE 'version: 1\.([0-9]|1[0-3])\.'; then
        echo foot
    else
        echo weston-terminal
    fi
}
