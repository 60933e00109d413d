#!/usr/bin/env bash
# Runs one countdown of the real program on a private X server, the way a user does, and checks
# what the X server shows (desktop_driver does that part), what the program printed and what it
# left in its settings file.
#
# run-desktop-test.sh --program PATH --driver PATH --artifacts DIR [environment options]
#   --window-manager NAME one of the X11 test desktops (tests/desktop/adapters): openbox (the
#                         default), xfwm4, mutter or kwin-x11
#   --no-window-manager   no window manager at all
#   --session-bus         a private session bus, as every desktop has; without it there is none
#   --fullscreen-window   the user works in a focused full-screen window when the alarm comes
#   --slow-screenshots    every screenshot takes 1.5 s, as under a compositing window manager
#   --launcher-signals FILE   record the launcher's progress signals on the session bus in FILE
#                         (in the artifacts folder) and check them
#   --system-tray         a system tray (a panel that docks status icons); there is none otherwise
#   --no-sound-server     no sound server to connect to
#   --sound               sound on, with one of the program's own chimes as the sound file
#   --read-only-config    the configuration folder cannot be written
#   --missing-home        $HOME does not exist and XDG_CONFIG_HOME is not set
#   --valgrind SUPPRESSIONS   run the program under memcheck
#   --instrumented        the program is a sanitizer build: it may be slow, so no timing checks
#
# The picture of the alarm, the X events, the program's output and the settings file it left
# are kept in the artifacts folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program= driver= artifacts=
window_manager=openbox session_bus=no fullscreen_window=no slow_screenshots=no launcher_signals=
sound_server=yes sound=no read_only_config=no missing_home=no valgrind_suppressions=
instrumented=no system_tray=no
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program=$2; shift ;;
        --driver) driver=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --window-manager) window_manager=$2; shift ;;
        --no-window-manager) window_manager=none ;;
        --session-bus) session_bus=yes ;;
        --fullscreen-window) fullscreen_window=yes ;;
        --slow-screenshots) slow_screenshots=yes ;;
        --launcher-signals) launcher_signals=$2; shift ;;
        --system-tray) system_tray=yes ;;
        --no-sound-server) sound_server=no ;;
        --sound) sound=yes ;;
        --read-only-config) read_only_config=yes ;;
        --missing-home) missing_home=yes ;;
        --valgrind) valgrind_suppressions=$2; shift ;;
        --instrumented) instrumented=yes ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] && [ -x "$driver" ] && [ -n "$artifacts" ] || { echo "usage: see $0" >&2; exit 2; }
[ -n "$launcher_signals" ] && session_bus=yes
case "$launcher_signals" in
    '' | /*) ;;
    *) launcher_signals=$artifacts/$launcher_signals ;;
esac

# A scene this machine cannot set is skipped (77), not failed.
. "$here/../desktop/session.sh"
. "$here/../desktop/desktop.sh"
need() { desktop_need "$@"; }
desktop_use "$window_manager"
desktop_needs
[ "$session_bus" = yes ] && need dbus-daemon
[ "$fullscreen_window" = yes ] && need xterm
[ -n "$launcher_signals" ] && need dbus-monitor

rm -rf "$artifacts"
mkdir -p "$artifacts"
# Sockets want short paths, so the private files live in /tmp and only the results in the build.
# The driver is started last, so it is stopped first and takes the program along; then the
# servers, then what the session bus started on demand (a window manager's settings daemon, the
# accessibility bus).
logs=$artifacts
session_begin e2e
[ "$session_bus" = no ] || session_bus

# The X server and the window manager (a desktop's talk to their settings and to each other on
# a session bus, which their adapters start).
desktop_start

if [ "$system_tray" = yes ]; then
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        >"$artifacts/trayer.log" 2>&1 &
    pids+=($!)
    # The tray owns its selection before it handles dock requests; as on a real desktop, let it
    # finish starting (its panel shows) before the program comes.
    for _ in $(seq 600); do
        xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

[ "$sound_server" = no ] || session_sound e2e

# The settings the program starts from.
ini=$XDG_CONFIG_HOME/YugePot.ini
chime=
if [ "$sound" = yes ]; then
    chime=$(find "$(dirname "$program")/../share/yugepot/media" -name '*.wav' 2>/dev/null |
        sort | head -n1)
    [ -n "$chime" ] || { echo "the build has no chime in share/yugepot/media" >&2; exit 1; }
    chime=$(realpath "$chime")
    printf '[ユゲポット]\nTime=5\nSound=1\nSoundFile=%s\n' "$chime" >"$ini"
elif [ "$read_only_config" = yes ]; then
    printf '[ユゲポット]\nTime=2\nSound=0\nSoundFile=\n' >"$ini"
fi
[ -f "$ini" ] && cp "$ini" "$work/ini-before"

# With the sound on, the null sink's monitor records what the program plays, from now on.
if [ "$sound" = yes ] && [ "$sound_server" = yes ]; then
    parec -d e2e.monitor --latency-msec=20 --raw --format=s16le --channels=1 --rate=8000 \
        >"$work/sound.raw" &
    recorder=$!
    pids+=($recorder)
    recording=yes
fi

# The launcher's signals, from before the program starts until it has ended.
if [ -n "$launcher_signals" ]; then
    dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" \
        >"$launcher_signals" 2>"$artifacts/dbus-monitor.log" &
    monitor=$!
    pids+=($monitor)
    # It has subscribed once the bus has given it a name.
    wait_until 600 grep -q NameAcquired "$launcher_signals" ||
        { echo "dbus-monitor did not start" >&2; exit 1; }
fi

# A screenshot as slow as under a compositing window manager; the driver must go on reading
# the X events meanwhile.
if [ "$slow_screenshots" = yes ]; then
    mkdir "$work/bin"
    printf '#!/bin/sh\nsleep 1.5\nexec %q "$@"\n' "$(command -v import)" >"$work/bin/import"
    chmod +x "$work/bin/import"
    export PATH=$work/bin:$PATH
fi

command=()
if [ -n "$valgrind_suppressions" ]; then
    command+=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite
        --errors-for-leak-kinds=definite --error-exitcode=99 --num-callers=40
        --suppressions="$valgrind_suppressions" --gen-suppressions=all
        --log-file="$artifacts/valgrind.log")
fi
command+=("$program")

driver_args=(--log "$artifacts/events.log" --stdout "$artifacts/stdout.txt"
    --stderr "$artifacts/stderr.txt" --screenshot "$artifacts/alarm.png"
    --countdown-screenshot "$artifacts/countdown.png"
    "${desktop_driver_options[@]}"
    --system-tray "$system_tray" --fullscreen-window "$fullscreen_window")
{ [ -n "$valgrind_suppressions" ] || [ "$instrumented" = yes ]; } && driver_args+=(--slow)

if [ "$missing_home" = yes ]; then
    export HOME=$work/missing/home
    unset XDG_CONFIG_HOME
    ini=$HOME/.config/YugePot.ini
fi

# In the background, so that a signal to this script is handled at once, not after the driver.
run_driver() {
    "$@" &
    pids+=($!)
    wait $!
}

status=0
if [ "$read_only_config" = yes ]; then
    chmod a-w "$ini" "$XDG_CONFIG_HOME"
    if [ "$(id -u)" -eq 0 ]; then
        # Permissions do not stop root while it may override them; without those capabilities
        # it is held to them as any user is. This needs no mount, so it works in a chroot too.
        need setpriv
        run_driver setpriv --inh-caps=-dac_override,-dac_read_search,-fowner \
            --bounding-set=-dac_override,-dac_read_search,-fowner \
            "$driver" "${driver_args[@]}" -- "${command[@]}" || status=$?
    else
        run_driver "$driver" "${driver_args[@]}" -- "${command[@]}" || status=$?
    fi
    chmod u+w "$ini" "$XDG_CONFIG_HOME"
else
    run_driver "$driver" "${driver_args[@]}" -- "${command[@]}" || status=$?
fi

problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
[ "$status" -eq 0 ] || problem "the desktop checks failed (see $artifacts/events.log)"

if [ -n "$valgrind_suppressions" ] && [ -f "$artifacts/valgrind.log" ]; then
    grep -E 'ERROR SUMMARY|definitely lost|Invalid (read|write|free)|uninitialised' \
        "$artifacts/valgrind.log" | sed 's/^==[0-9]*== /valgrind: /' | sort | uniq -c | head -n 20
fi

# The sound begins with the alarm: the first sample above 1 % full scale, counted back from the
# end of the recording (its first second or two go missing while the stream starts up), against
# the wall-clock time the driver saw the alarm window.
if [ -n "${recording:-}" ]; then
    kill "$recorder" 2>/dev/null || true
    recording_ended=$(date +%s.%N)
    sox -t raw -r 8000 -e signed -b 16 -c 1 "$work/sound.raw" -t raw "$work/sound-onward.raw" \
        silence 1 0.005 1%
    sox -t raw -r 8000 -e signed -b 16 -c 1 "$work/sound.raw" "$artifacts/sound.wav"
    total=$(stat -c %s "$work/sound.raw") onward=$(stat -c %s "$work/sound-onward.raw")
    alarm_at=$(sed -n 's/.*alarm window .*wall clock \([0-9.]*\).*/\1/p' \
        "$artifacts/events.log" | head -n1)
    if [ "$onward" -eq 0 ]; then
        problem "no sound reached the sound server"
    elif [ -z "$alarm_at" ]; then
        problem "the sound played, but the alarm window never showed"
    else
        delay=$(awk -v e="$recording_ended" -v a="$alarm_at" -v o="$onward" \
            'BEGIN { printf "%.0f", (e - o / 16000 - a) * 1000 }')
        echo "sound began $delay ms after the alarm window showed ($((total / 16000)) s recorded)"
        { [ "$delay" -gt -300 ] && [ "$delay" -lt 1000 ]; } ||
            problem "the sound began $delay ms from the alarm, not with it"
    fi
fi

# The launcher's progress, from the signals recorded while the program ran.
if [ -n "$launcher_signals" ]; then
    sleep 0.2 # the last signal, sent as the program ended, on its way through the bus
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
    python3 "$here/check-launcher-signals.py" "$launcher_signals" ||
        problem "the launcher entry's signals are wrong (see $launcher_signals)"
fi

# The program says nothing unless something is wrong; lines that come from the libraries for
# reasons of the test machine are listed, each with its reason, in harmless-stderr.txt.
if [ -s "$artifacts/stdout.txt" ]; then
    problem "the program wrote to its standard output:"
    head -n 20 "$artifacts/stdout.txt" >&2
fi
session_noise "$artifacts/stderr.txt" >"$work/noise"
if [ "$read_only_config" = yes ]; then
    # A save that fails says so in one line, naming the file and the reason.
    awk '!said && /^ユゲポット: 設定を保存できません: .*YugePot\.ini[^\/]*: ./ {
        said = 1; print > "/dev/stderr"; next } { print }' \
        "$work/noise" 2>"$work/save-failure" >"$work/noise-left" || true
    mv "$work/noise-left" "$work/noise"
    if [ -s "$work/save-failure" ]; then
        echo "the failed save said: $(cat "$work/save-failure")"
    else
        problem "the failed save did not say so on standard error, naming YugePot.ini"
    fi
fi
if [ -s "$work/noise" ]; then
    problem "the program wrote to its standard error:"
    head -n 20 "$work/noise" >&2
fi

# What the settings file holds now.
[ -f "$ini" ] && cp "$ini" "$artifacts/YugePot.ini"
if [ "$read_only_config" = yes ]; then
    cmp -s "$work/ini-before" "$ini" || problem "the read-only settings file changed"
elif [ "$missing_home" = yes ]; then
    # Making the settings folder is what a first save does; it takes the home folder with it.
    if [ -e "$work/missing" ]; then
        echo "note: the missing home folder was created:" $(cd "$work/missing" && find . | sort)
    fi
else
    want_sound=0 want_file=
    [ "$sound" = yes ] && want_sound=1 want_file=$chime
    expected=$(printf '[ユゲポット]\nTime=1\nSound=%s\nSoundFile=%s' "$want_sound" "$want_file")
    if [ ! -f "$ini" ]; then
        problem "no settings file $ini"
    elif [ "$(tr -d '\r' <"$ini")" != "$expected" ]; then
        problem "the settings file does not hold Time=1, Sound=$want_sound, SoundFile=$want_file:"
        cat "$ini" >&2
    fi
fi

if [ "$problems" -gt 0 ]; then
    echo "$problems problem(s); results in $artifacts" >&2
    exit 1
fi
echo "passed; results in $artifacts"
