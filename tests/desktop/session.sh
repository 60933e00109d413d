# The one place that keeps a test away from the machine's own desktop, sourced by every test
# script that starts servers of its own.
#
#   session_begin NAME   the private folder $work in /tmp (sockets want short paths), nothing of
#                        the machine's desktop, sound or session left in the environment, HOME,
#                        XDG_RUNTIME_DIR and XDG_CONFIG_HOME in $work, no session bus and no sound
#                        server until one is started here; when the script ends, however it ends,
#                        everything it started goes, then the folder
#   session_bus          a private session bus (DBUS_SESSION_BUS_ADDRESS), once
#   session_x [SIZE]     a private X server on the first free display (DISPLAY); 1280x800 unless told;
#                        its process id in $session_x_pid
#   session_monitors [*]NAME=WIDTHxHEIGHT+X+Y...
#                        monitors on that X server in place of its one (RandR 1.5, which Qt and
#                        the window managers read), * marking the primary one, each of 96 dots per
#                        inch; made before the desktop starts, so that it knows them from its start
#   session_sound SINK   a private sound server with a null sink named SINK (PULSE_SERVER)
#
# What a script starts goes in $pids and is stopped last started first; then the function
# scratch_extra runs where the script has one (with $status the script's exit status), then whatever was started for the script without
# being its child (by the session bus on demand, XWayland by a compositor): its environment names
# $work. Logs go to $logs, $work unless the script says otherwise.

session_home=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

session_begin() {
    work=$(mktemp -d "/tmp/yugepot-$1.XXXXXX")
    logs=${logs:-$work}
    pids=()
    trap session_end EXIT
    trap 'exit 130' INT TERM

    unset WAYLAND_DISPLAY DISPLAY XAUTHORITY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR \
        QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_STYLE_OVERRIDE SESSION_MANAGER XDG_SESSION_TYPE \
        XDG_CURRENT_DESKTOP XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME SWAYSOCK \
        PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_RUNTIME_PATH PULSE_STATE_PATH \
        DBUS_SYSTEM_BUS_ADDRESS GTK_MODULES
    unset $(compgen -e | grep -E '^(KDE_|GNOME_|XDG_SESSION_|DESKTOP_SESSION|I3SOCK)') 2>/dev/null || true
    export LC_ALL=C.UTF-8
    mkdir -m 700 "$work/runtime" "$work/home" "$work/config"
    export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
    # No session bus unless one is started here, and none started on demand, which would outlive
    # the test.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/yugepot-no-session-bus
    # The sound library never starts a server of its own, and finds none until one is started.
    printf 'autospawn = no\n' >"$work/pulse-client.conf"
    export PULSE_CLIENTCONFIG=$work/pulse-client.conf PULSE_SERVER=unix:$work/no-sound-server-here
}

session_end() {
    local status=$? i pid
    set +e
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2>/dev/null || true
        # One a test stopped takes the signal once it runs again.
        kill -CONT "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if declare -F scratch_extra >/dev/null; then
        scratch_extra || true
    fi
    if [ -n "${session_tracer:-}" ]; then
        rm -f "/tmp/.X11-unix/X$session_tracer" "/tmp/.X$session_tracer-lock"
    fi
    if declare -F desktop_stop >/dev/null; then
        desktop_stop || true
    fi
    stop_strays
    rm -rf "$work"
    exit "$status"
}

# The processes that are no child of the script but were started for it: their environment names
# the private folder. Asked to end, then, after 10 s, made to.
strays() {
    local proc
    for proc in /proc/[0-9]*; do
        [ "${proc#/proc/}" != $$ ] && [ "${proc#/proc/}" != "$BASHPID" ] &&
            grep -qsF "$work/" "$proc/environ" && echo "${proc#/proc/}"
    done
    return 0
}
stop_strays() {
    local left i
    left=$(strays)
    [ -n "$left" ] || return 0
    kill $left 2>/dev/null || true
    for ((i = 0; i < 100; ++i)); do
        left=$(for pid in $left; do [ -e "/proc/$pid" ] && echo "$pid"; done)
        [ -n "$left" ] || return 0
        sleep 0.1
    done
    kill -KILL $left 2>/dev/null || true
}

# Waits up to $1 tenths of a second for the command after it to succeed; with wait_quietly=yes
# its output is dropped. A wait for a server or a window manager to come up guards against a
# hang only, and is a minute long.
wait_until() {
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; ++i)); do
        if [ "${wait_quietly:-no}" = yes ]; then
            "$@" >/dev/null 2>&1 && return 0
        else
            "$@" && return 0
        fi
        sleep 0.1
    done
    return 1
}

# The lines of a program's standard error in FILE that tests/e2e/harmless-stderr.txt does not
# explain (what the libraries print for reasons of the test machine), on standard output.
session_noise() {
    grep -v -E -f <(grep -v -e '^#' -e '^$' "$session_home/../e2e/harmless-stderr.txt") \
        "$1" || true
}

session_bus() {
    [ ! -s "$work/bus-address" ] || return 0
    dbus-daemon --session --nofork --print-address=3 --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        3>"$work/bus-address" >"$logs/dbus-daemon.log" 2>&1 &
    pids+=($!)
    wait_until 600 grep -qs unix: "$work/bus-address" || { echo "dbus-daemon did not start" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
}

# An X protocol tracer in front of the session's X server, writing its trace to FILE; what is to
# be traced connects to $traced_display. Its display number is held with a lock file, as an X
# server holds its own, so that no X server started meanwhile takes it; the lock and the socket
# the tracer leaves go as the session ends.
#   session_xtrace FILE
session_xtrace() {
    local n
    for n in $(seq 90 190); do
        [ -e "/tmp/.X11-unix/X$n" ] && continue
        if (set -o noclobber; printf '%10d\n' $$ >"/tmp/.X$n-lock") 2>/dev/null; then
            session_tracer=$n
            break
        fi
    done
    [ -n "${session_tracer:-}" ] || { echo "no free display number for the tracer" >&2; exit 1; }
    xtrace -n -k -d "$DISPLAY" -D ":$session_tracer" -o "$1" >"$logs/xtrace.log" 2>&1 &
    pids+=($!)
    wait_until 600 test -S "/tmp/.X11-unix/X$session_tracer" ||
        { echo "xtrace did not start" >&2; exit 1; }
    traced_display=:$session_tracer
}

# -noreset: the server stays as it is when its last client goes (a test's xrandr, a window
# manager that is restarted).
session_x() {
    Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp -noreset 3>"$work/display" \
        >"$logs/xvfb.log" 2>&1 &
    pids+=($!)
    session_x_pid=$!
    wait_until 600 grep -qs '[0-9]' "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(head -n1 "$work/display")
}

session_sound() {
    mkdir -m 700 "$work/pulse"
    HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse XDG_CONFIG_HOME=$work/pulse \
        pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
        --load="module-null-sink sink_name=$1" \
        --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
        >"$logs/pulseaudio.log" 2>&1 &
    pids+=($!)
    export PULSE_SERVER=unix:$work/pulse/native
    wait_until 600 pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; exit 1; }
}

session_monitors() {
    local spec name width height output=screen
    for spec in "$@"; do
        [[ $spec =~ ^(\*?[A-Za-z0-9_-]+)=([0-9]+)x([0-9]+)(\+[0-9]+\+[0-9]+)$ ]] ||
            { echo "not a monitor: $spec (NAME=WIDTHxHEIGHT+X+Y)" >&2; exit 2; }
        name=${BASH_REMATCH[1]} width=${BASH_REMATCH[2]} height=${BASH_REMATCH[3]}
        # The first takes the server's one output, "screen", and with it the monitor that output
        # had; the others stand on no output.
        xrandr --setmonitor "$name" "$width/$(((width * 254 + 480) / 960))x$height/$(((height * 254 + 480) / 960))${BASH_REMATCH[4]}" \
            "$output" >>"$logs/xrandr.log" 2>&1 ||
            { echo "xrandr did not make the monitor $spec (see $logs/xrandr.log)" >&2; exit 1; }
        output=none
    done
}
