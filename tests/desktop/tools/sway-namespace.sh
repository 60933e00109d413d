#!/bin/bash
# sway-namespace.sh FOLDER, run as root by unshare --mount --net: gives the new namespace a /tmp
# of its own, so that the X display sway picks (the first free one from :0; it has no option for
# it), its lock file and its sockets exist only in here, then starts a session bus and sway as
# nobody (sway refuses to run as root), with HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR as given.
# FOLDER, which nobody may write, takes sway's configuration, logs and process ids.
# Every folder of the real /tmp is bind-mounted back (files directly in /tmp are not), so that
# paths under /tmp keep working in here.
set -e
folder=$1
cd /tmp # keeps the real /tmp at hand once the tmpfs covers it
mount -t tmpfs -o mode=1777 tmpfs /tmp
for d in * .[!.]*; do
    [ -d "$d" ] && [ ! -L "$d" ] || continue
    case $d in .*-unix) continue ;; esac
    mkdir "/tmp/$d"
    mount --no-canonicalize --rbind "$d" "/tmp/$d" # relative: resolved in the real /tmp
done
mkdir -m 1777 /tmp/.X11-unix
cd /
exec setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH="$PATH" LANG=C.UTF-8 \
    HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    bash -c '
        folder=$1
        dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
            --print-address=3 3>"$folder/bus.address" >"$folder/dbus-daemon.log" 2>&1 &
        echo $! >"$folder/bus.pid"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus" sway -c "$folder/sway.config" \
            >"$folder/sway.log" 2>&1 &
        echo $! >"$folder/sway.pid"
        wait $!
        kill $(cat "$folder/bus.pid")' bash "$folder"
