# openbox 3.6, with a configuration of its own: new windows focused, smart placement, one desktop,
# and the theme's settings in $openbox_theme where a script gives them.

desktop_needs() { desktop_need Xvfb openbox; }
desktop_start() {
    [ -n "${DISPLAY:-}" ] || session_x "$desktop_screen"
    mkdir -p "$work/openbox"
    cat >"$work/openbox/rc.xml" <<END
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  ${openbox_theme:-}
</openbox_config>
END
    # openbox names itself on the root window early in its start, before it takes on windows
    # that ask to be shown; it runs its --startup command once it is done.
    XDG_CONFIG_HOME=$work/openbox openbox --sm-disable --config-file "$work/openbox/rc.xml" \
        --startup "touch $work/openbox/ready" >"$logs/openbox.log" 2>&1 &
    pids+=($!)
    desktop_wm_pid=$!
    wait_until 600 test -e "$work/openbox/ready" ||
        { echo "openbox did not start (see $logs/openbox.log)" >&2; exit 1; }
}
# LXQt's taskbar, the one most often run on openbox, lists no toolbar windows: the alarm must keep
# the normal type there to be listed. (openbox 3.6 draws minimise and maximise buttons on every
# normal window and dialog, whatever the Motif hints say; only a toolbar or menu type drops them.)
desktop_driver_options=(--window-manager yes --alarm-typed-normal)
