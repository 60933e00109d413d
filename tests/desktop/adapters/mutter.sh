# GNOME's window manager as an X11 one (mutter --x11, 43 / 48), which always composites; it talks to
# its settings on the session bus.

desktop_needs() { desktop_need Xvfb mutter dbus-daemon; }
desktop_start() {
    session_bus
    [ -n "${DISPLAY:-}" ] || session_x "$desktop_screen"
    mutter --x11 --replace --sm-disable >"$logs/mutter.log" 2>&1 &
    pids+=($!)
    desktop_wm_pid=$!
    x11_wait_for_window_manager mutter
}
