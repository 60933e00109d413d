#!/usr/bin/env bash
# The real program on a private X server and session bus, ended by a signal as a logout or a
# closed terminal ends it, and started over what a killed program left.
#
# quit-signal.sh --program PATH --slow-fsync PATH --artifacts DIR --case CASE
#   countdown SIGNAL   SIGNAL (TERM, INT or HUP) during the countdown: the program ends by it,
#                      its launcher entry taken back, no lock or temporary file left beside the
#                      settings
#   save               SIGTERM 0 to 80 ms after Enter, while the save is under way on a slow disk,
#                      over several runs: the settings are whole, and nothing is left beside them
#   leftovers          a lock and a temporary file a killed save left are gone once the program
#                      has started; a lock a live program holds stays, and so does its file
#   hung_disk          the disk stops answering as the settings are saved at a start: the
#                      countdown goes on; once the disk answers the choice is saved, and a
#                      SIGTERM while it hangs ends the program once its save is done
#   hung_bus           the session bus stops answering after the start: a countdown started
#                      then counts from its first second; with a desktop's tray on the bus, the
#                      countdown shows there, and a bus that stops during it holds up neither
#                      the alarm nor OK
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program= slow_fsync= artifacts= case= signal=TERM
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program=$2; shift ;;
        --slow-fsync) slow_fsync=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --case) case=$2; shift; [ "$case" = countdown ] && { signal=$2; shift; } ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] && [ -n "$artifacts" ] && [ -n "$case" ] || { echo "usage: see $0" >&2; exit 2; }
for tool in Xvfb xdotool dbus-daemon dbus-monitor flock; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "cannot run this test here: $tool is not installed (scripts/ensure-deps installs it)" >&2
    exit 77
done

rm -rf "$artifacts"
mkdir -p "$artifacts"
logs=$artifacts
. "$(dirname "$0")/../desktop/session.sh"
# No sound server: nothing here plays.
session_begin quit
session_bus
session_x

ini=$XDG_CONFIG_HOME/YugePot.ini
problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
main_window() {
    xdotool search --onlyvisible --pid "$1" --name '^ユゲポット$' 2>/dev/null | head -n1
}
# What lies beside the settings file, besides it.
beside() {
    (cd "$XDG_CONFIG_HOME" && find . -mindepth 1 ! -name YugePot.ini | sort | tr '\n' ' ')
}

# types keys into the main window, through the X server's test extension as a keyboard does
type_keys() {
    xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
    xdotool key "$@"
}

# starts the program, leaving its pid in $started and its main window in $window; a script's
# background job would start with SIGINT ignored, which the program keeps
start_program() {
    env --default-signal=INT "$@" >>"$artifacts/stdout.txt" 2>>"$artifacts/stderr.txt" &
    started=$!
    pids+=($started)
    window=
    wait_until 600 eval 'window=$(main_window $started); [ -n "$window" ]' ||
        { problem "the main window did not show"; return 1; }
}

# waits for the program to end, leaving its status in $ended
wait_for_end() {
    ended=0
    wait_until 600 eval '! kill -0 $started 2>/dev/null' || { problem "the program did not end"; return 1; }
    wait "$started" || ended=$?
}

case "$case" in
countdown)
    number=$(kill -l "$signal")
    dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" \
        >"$artifacts/launcher-signals.txt" 2>"$artifacts/dbus-monitor.log" &
    monitor=$!
    pids+=($monitor)
    wait_until 600 grep -q NameAcquired "$artifacts/launcher-signals.txt" ||
        { echo "dbus-monitor did not start" >&2; exit 1; }
    start_program "$program"
    type_keys 1 Return
    wait_until 600 eval 'xdotool getwindowname $window | grep -q "^[01]:[0-9][0-9]$"' ||
        problem "the countdown did not start"
    # A second or two into the countdown, when the launcher shows its progress.
    sleep 1.5
    kill -"$signal" "$started"
    wait_for_end
    echo "after SIG$signal the program ended with status $ended"
    [ "$ended" -eq $((128 + number)) ] ||
        problem "the program did not end by SIG$signal (status $ended, not $((128 + number)))"
    sleep 0.2 # the last signal on its way through the bus
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
    python3 "$here/check-launcher-signals.py" --quit "$artifacts/launcher-signals.txt" ||
        problem "the launcher entry was not taken back (see $artifacts/launcher-signals.txt)"
    [ -z "$(beside)" ] || problem "left beside the settings: $(beside)"
    grep -q '^Time=1' "$ini" 2>/dev/null || problem "the settings were not saved"
    ;;
save)
    # The settings file never holds anything but one whole set, and nothing stays beside it.
    # Only into the program; a sanitizer build's runtime is let come after it.
    slow=(env LD_PRELOAD="$(realpath "$slow_fsync")" ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0)
    for delay in 0 10 20 30 40 50 60 70 80; do
        minutes=$((delay / 10 % 5 + 1))
        start_program "${slow[@]}" "$program"
        type_keys "$minutes" Return
        sleep "$(printf '0.%03d' "$delay")"
        kill -TERM "$started"
        wait_for_end
        text=$(tr -d '\r' <"$ini" 2>/dev/null || true)
        case "$text" in
            *"Time=$minutes"*) saved=new ;;
            *) saved=old ;;
        esac
        echo "SIGTERM ${delay} ms after Enter: status $ended, $saved settings, beside: $(beside)"
        [ "$ended" -eq 143 ] || problem "status $ended after SIGTERM, not 143"
        [ -z "$(beside)" ] && [ "$(head -n1 "$ini" 2>/dev/null)" = "[ユゲポット]" ] ||
            problem "after SIGTERM ${delay} ms into a save: beside: $(beside), settings: $text"
    done
    ;;
leftovers)
    printf '[ユゲポット]\nTime=2\nSound=0\nSoundFile=\n' >"$ini"
    : >"$XDG_CONFIG_HOME/.YugePot.ini.lock"
    printf '[ユゲポット]\nTime=' >"$XDG_CONFIG_HOME/.YugePot.ini.tmp"
    start_program "$program"
    [ -z "$(beside)" ] || problem "a killed save's leftovers stayed: $(beside)"
    kill "$started"
    wait_for_end
    # Another program in the middle of its save holds the lock: its files stay.
    : >"$XDG_CONFIG_HOME/.YugePot.ini.lock"
    printf '[ユゲポット]\nTime=' >"$XDG_CONFIG_HOME/.YugePot.ini.tmp"
    (
        exec 9>"$XDG_CONFIG_HOME/.YugePot.ini.lock"
        flock 9
        exec sleep 600
    ) >/dev/null 2>&1 &
    holder=$!
    pids+=($holder)
    wait_until 600 eval '! flock -n "$XDG_CONFIG_HOME/.YugePot.ini.lock" true'
    start_program "$program"
    [ "$(beside)" = "./.YugePot.ini.lock ./.YugePot.ini.tmp " ] ||
        problem "the files of a save under way did not stay: $(beside)"
    kill "$started"
    wait_for_end
    kill "$holder"
    [ "$(tr -d '\r' <"$ini")" = "$(printf '[ユゲポット]\nTime=2\nSound=0\nSoundFile=')" ] ||
        problem "the settings changed: $(cat "$ini")"
    ;;
hung_disk)
    printf '[ユゲポット]\nTime=2\nSound=0\nSoundFile=\n' >"$ini"
    hold=$work/disk-hangs
    held=(env LD_PRELOAD="$(realpath "$slow_fsync")" SLOW_FSYNC_HOLD="$hold"
        ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0)
    counting_from() {
        case $(xdotool getwindowname "$window" 2>/dev/null) in
            "$1":[0-5][0-9]) return 0 ;;
        esac
        return 1
    }
    : >"$hold"
    start_program "${held[@]}" "$program"
    type_keys 1 Return
    # From 1:00 to 0:57 or less, with the save stuck in its first write all along.
    below_0_58() {
        case $(xdotool getwindowname "$window" 2>/dev/null) in
            0:5[0-7] | 0:[0-4][0-9]) return 0 ;;
        esac
        return 1
    }
    wait_until 600 below_0_58 ||
        problem "the countdown did not go on while the disk hung (title: $(xdotool getwindowname "$window"))"
    grep -q '^Time=2' "$ini" || problem "the settings changed while the disk hung: $(cat "$ini")"
    rm "$hold"
    wait_until 600 grep -q '^Time=1' "$ini" ||
        problem "the choice was not saved once the disk answered: $(cat "$ini")"
    kill -TERM "$started"
    wait_for_end
    echo "disk hung at the start: status $ended after SIGTERM, settings $(grep '^Time' "$ini")"
    [ "$ended" -eq 143 ] || problem "status $ended after SIGTERM, not 143"

    # A logout while the disk hangs: the program lets go of the settings once the save is done.
    : >"$hold"
    start_program "${held[@]}" "$program"
    type_keys 3 Return
    wait_until 600 counting_from 2 || problem "the countdown from 3 minutes did not start"
    kill -TERM "$started"
    sleep 0.5
    rm "$hold"
    wait_for_end
    echo "SIGTERM while the disk hung: status $ended, settings $(grep '^Time' "$ini"), beside: $(beside)"
    [ "$ended" -eq 143 ] || problem "status $ended after SIGTERM, not 143"
    grep -q '^Time=3' "$ini" || problem "the choice made before SIGTERM was lost: $(cat "$ini")"
    [ -z "$(beside)" ] || problem "left beside the settings: $(beside)"
    ;;
hung_bus)
    printf '[ユゲポット]\nTime=1\nSound=0\nSoundFile=\n' >"$ini"
    bus_daemon=${pids[0]}
    stop_bus() { kill -STOP "$bus_daemon"; }
    resume_bus() { kill -CONT "$bus_daemon"; }
    titles=$work/titles
    # Every title of the main window, until it reads $1, or the window is gone; a minute's
    # countdown takes its minute.
    record_titles_until() {
        : >"$titles"
        last_title=$1
        wait_until 1200 eval 'title=$(xdotool getwindowname "$window" 2>/dev/null) || title=gone;
            echo "$title" >>"$titles"; [ "$title" = "$last_title" ] || [ "$title" = gone ]'
    }
    first_count() { grep -m1 -E '^[0-9]:[0-5][0-9]$' "$titles" || echo none; }

    # No tray at all. Qt would ask the bus for one at the start, and wait there for the
    # answer: the whole countdown must count, from its first second, while the bus is stopped.
    start_program "$program"
    stop_bus
    type_keys 1 Return
    record_titles_until 0:55
    echo "bus stopped before the start: first title $(first_count)"
    case $(first_count) in
        1:00 | 0:59 | 0:58 | 0:57 | 0:56 | 0:55) ;;
        *) problem "the countdown did not count from its start while the bus was stopped (first title: $(first_count))" ;;
    esac
    resume_bus
    kill -TERM "$started"
    wait_for_end
    [ "$ended" -eq 143 ] || problem "status $ended after SIGTERM, not 143"

    # A desktop's tray on the bus, as KDE Plasma's panel offers one.
    /usr/bin/python3 "$here/status-notifier-watcher.py" >"$artifacts/watcher.txt" \
        2>"$artifacts/watcher.log" &
    pids+=($!)
    wait_until 600 grep -q '^ready' "$artifacts/watcher.txt" ||
        { echo "the status notifier watcher did not start" >&2; exit 1; }
    start_program "$program"
    type_keys 1 Return
    wait_until 600 grep -q '^registered' "$artifacts/watcher.txt" ||
        problem "the countdown did not show in the desktop's tray"
    # The panel lists the item by the program's name and its themed icon (its first steam frame
    # in the icon theme), and can draw the steam from its pictures as well.
    wait_until 600 grep -q '^item' "$artifacts/watcher.txt" ||
        problem "the tray item did not answer for its names"
    item=$(grep -m1 '^item' "$artifacts/watcher.txt" || true)
    echo "tray $item"
    case "$item" in
        *"Title='ユゲポット' IconName='io.github.yugepot.YugePot-steam0' IconPixmap="[0-9]*) ;;
        *) problem "the tray item is not named ユゲポット with its themed icon and pictures: $item" ;;
    esac
    record_titles_until 0:50
    stop_bus
    record_titles_until 0:00
    # The bus stays stopped for twenty seconds after the last title, less than Qt waits for an
    # answer: the alarm must come, and OK end the program, before it answers again.
    deadline=$(($(date +%s) + 20))
    before_deadline() { [ "$(date +%s)" -lt "$deadline" ]; }
    # The main window goes as the alarm comes, and may still be seen a moment with its name back.
    alarm=
    while before_deadline; do
        alarm=$(xdotool search --onlyvisible --pid "$started" --name '^ユゲポット$' 2>/dev/null |
            grep -vx "$window" | head -n1 || true)
        [ -n "$alarm" ] && break
        sleep 0.1
    done
    # A click on OK, in the lower right quarter of the alarm, which takes no keyboard; made
    # again every two seconds, since the alarm may still be finding its place when it is first
    # seen.
    clicks=0
    while [ -n "$alarm" ] && before_deadline && kill -0 "$started" 2>/dev/null; do
        if [ $((clicks++ % 20)) -eq 0 ]; then
            eval "$(xdotool getwindowgeometry --shell "$alarm" 2>/dev/null)" &&
                xdotool mousemove --window "$alarm" $((WIDTH * 3 / 4)) $((HEIGHT * 2 / 3)) \
                    click 1 2>/dev/null || true
        fi
        sleep 0.1
    done
    still_running=no
    kill -0 "$started" 2>/dev/null && still_running=yes
    resume_bus
    [ -n "$alarm" ] || problem "the alarm did not come while the bus was stopped"
    [ "$still_running" = no ] || problem "OK did not end the program while the bus was stopped"
    wait_for_end
    echo "bus stopped during a countdown shown in the tray: alarm ${alarm:-none}, OK clicked $(((clicks + 19) / 20)) time(s), status $ended"
    [ "$ended" -eq 0 ] || problem "status $ended after OK, not 0"
    ;;
*) echo "unknown case $case" >&2; exit 2 ;;
esac

# The program says nothing unless something is wrong.
session_noise "$artifacts/stderr.txt" >"$work/noise"
if [ -s "$work/noise" ]; then
    problem "the program wrote to its standard error:"
    head -n 20 "$work/noise" >&2
fi
if [ "$problems" -gt 0 ]; then
    echo "$problems problem(s); results in $artifacts" >&2
    exit 1
fi
echo "passed; results in $artifacts"
