# KDE's window manager as an X11 one (kwin_x11 5.27 / 6.3), with the compositor it starts by
# default (OpenGL on Mesa's software renderer); it talks to its settings on the session bus.

desktop_needs() { desktop_need Xvfb kwin_x11 dbus-daemon; }
desktop_start() {
    session_bus
    [ -n "${DISPLAY:-}" ] || session_x "$desktop_screen"
    kwin_x11 --replace >"$logs/kwin.log" 2>&1 &
    pids+=($!)
    desktop_wm_pid=$!
    x11_wait_for_window_manager kwin
}
