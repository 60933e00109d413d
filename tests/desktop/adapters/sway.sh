# sway on Wayland, with one 1280x800 headless output and XWayland. sway refuses to run as root and
# picks its X display itself (the first free one from :0, no option for it), so it runs as nobody
# in a mount and network namespace of its own (tools/sway-namespace.sh), where that display is :0
# and no other process sees it; every client runs in there too. Keys through wtype, pictures by
# grim, clicks through wlroots' virtual pointer (tools/VirtualPointer.c).

desktop_needs() {
    desktop_need sway swaymsg grim wtype unshare nsenter setpriv wayland-scanner gcc Xwayland \
        dbus-daemon wayland-info xdpyinfo
    # The namespace takes root to make.
    [ "$(id -u)" -eq 0 ] || desktop_skip "sway's session is made as root (it runs as nobody)"
    id nobody >/dev/null 2>&1 || desktop_skip "no user nobody"
}

sway_holder=
# nsenter -r as well: in a chroot, the namespace's own root is the machine's, not the chroot's;
# a client entered without it finds no runtime folder and no Wayland socket there.
desktop_run() {
    nsenter -t "$sway_holder" -m -n -r --wd="$work" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}

desktop_start() {
    local folder=$work/sway sway_pid socket display
    # nobody has to reach the private folder, and to own the session's.
    chmod 755 "$work"
    chown -R nobody:nogroup "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    install -d -o nobody -g nogroup "$folder"
    printf 'output HEADLESS-1 resolution 1280x800\nxwayland force\n' >"$folder/sway.config"
    unshare --mount --net --propagation private "$desktop_tools/sway-namespace.sh" "$folder" \
        >"$logs/namespace.log" 2>&1 &
    sway_holder=$!
    pids+=($sway_holder)
    wait_until 600 test -s "$folder/sway.pid" -a -s "$folder/bus.pid" ||
        { echo "sway did not start (see $logs/namespace.log)" >&2; exit 1; }
    sway_pid=$(cat "$folder/sway.pid")
    # A compositor may take a minute to start on a loaded machine.
    wait_until 600 compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" ||
        { echo "sway made no Wayland socket (see $folder/sway.log)" >&2; exit 1; }
    wait_until 600 compgen -G "/proc/$sway_pid/root/tmp/.X11-unix/X*" ||
        { echo "sway's XWayland made no X socket (see $folder/sway.log)" >&2; exit 1; }
    socket=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n1)")
    display=$(basename "$(compgen -G "/proc/$sway_pid/root/tmp/.X11-unix/X*" | head -n1)")
    export WAYLAND_DISPLAY=$socket DISPLAY=:${display#X} \
        DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus XDG_SESSION_TYPE=wayland \
        XDG_CURRENT_DESKTOP=sway SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n1)
    wait_until 600 desktop_run wayland-info >/dev/null 2>&1 ||
        { echo "sway did not answer (see $folder/sway.log)" >&2; exit 1; }
    wait_until 600 desktop_run xdpyinfo >/dev/null 2>&1 ||
        { echo "XWayland did not start (see $folder/sway.log)" >&2; exit 1; }
    # Clicks: a virtual pointer, built where nobody can run it.
    wayland-scanner client-header "$desktop_tools/virtual-pointer.xml" "$work/virtual-pointer-client.h"
    wayland-scanner private-code "$desktop_tools/virtual-pointer.xml" "$work/virtual-pointer.c"
    gcc -O2 -I"$work" -o "$work/virtual-pointer" "$desktop_tools/VirtualPointer.c" \
        "$work/virtual-pointer.c" -lwayland-client
}

# What sway and its bus wrote, kept beside the test's other logs.
desktop_stop() {
    cp "$work/sway"/*.log "$logs/" 2>/dev/null || true
}

# wtype's virtual keyboard brings a keymap of its own each time; its first key can get lost, so a
# Shift goes first. Its keys reach the window sway has focused, X or Wayland.
desktop_key() { desktop_run wtype -k Shift_L -k "$1"; }
desktop_type() { desktop_run wtype -k Shift_L "$1"; }
# A headless sway has no input devices, so its seat has no pointer and XWayland gets no clicks,
# not even from swaymsg's seat cursor. The virtual pointer is such a device while it lives: it
# shows up as a new one, and XWayland, and Qt after it, take a moment to be given it.
desktop_click() {
    desktop_run "$work/virtual-pointer" sleep:1 "move:$1:$2" sleep:0.5 button:272:1 \
        sleep:0.05 button:272:0 sleep:0.3
}
# sway gives no keyboard to a window mapped around its window manager (override-redirect, as the
# alarm is here), not even when it is clicked, and its window manager takes back the X focus such
# a window sets itself.
desktop_click_to_focus() {
    desktop_click "$1" "$2"
    return 1
}

desktop_picture() {
    desktop_pictures=$((desktop_pictures + 1))
    desktop_last_picture=$logs/$1.png
    desktop_run grim - >"$desktop_last_picture" 2>>"$logs/pixel.log"
}
# sway has no minimised state: a window stays where it is.
desktop_minimises() { false; }
desktop_minimised() { false; }
desktop_stacking() { return 2; }
