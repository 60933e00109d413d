# Xfce's window manager, xfwm4 4.18 / 4.20, without its compositor. Its settings come from xfconfd,
# which the session bus starts; the defaults are Xfce's.

desktop_needs() { desktop_need Xvfb xfwm4 dbus-daemon; }
desktop_start() {
    session_bus
    [ -n "${DISPLAY:-}" ] || session_x "$desktop_screen"
    xfwm4 --compositor=off --sm-client-disable >"$logs/xfwm4.log" 2>&1 &
    pids+=($!)
    desktop_wm_pid=$!
    x11_wait_for_window_manager xfwm4
}
