# No window manager at all: the session's X server alone, as xvfb-run gives it.

desktop_needs() { desktop_need Xvfb; }
desktop_start() { [ -n "${DISPLAY:-}" ] || session_x "$desktop_screen"; }
desktop_driver_options=(--window-manager no)
