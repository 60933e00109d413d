#!/usr/bin/env bash
# The real program on a private X server in a session that lacks what a full desktop gives it,
# as a bare startx session does: started, a countdown begun, and ended by SIGTERM. Whatever is
# missing, it prints nothing, starts nothing that stays, and leaves nothing behind.
#
# bare-session.sh --program PATH --artifacts DIR --case CASE
#   no_bus           no session bus at all (DBUS_SESSION_BUS_ADDRESS unset, none in the
#                    runtime folder): no bus is started for the program (nothing it started is
#                    left running, and no connection to the X server grabs it)
#   c_locale         LC_ALL=C: the legacy WM_NAME reads as _NET_WM_NAME does, idle and counting
#   no_locale        no LANG nor LC_* at all: the same
#   utf8_locale      LC_ALL=C.UTF-8: the same
#   no_runtime_dir   XDG_RUNTIME_DIR unset: nothing is left in the temporary folder
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program= artifacts= case=
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --case) case=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] && [ -n "$artifacts" ] && [ -n "$case" ] || { echo "usage: see $0" >&2; exit 2; }
tools=(Xvfb xdotool xprop)
[ "$case" = no_bus ] && tools+=(xtrace dbus-launch)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "cannot run this test here: $tool is not installed (scripts/ensure-deps installs it)" >&2
    exit 77
done

rm -rf "$artifacts"
mkdir -p "$artifacts"
logs=$artifacts
. "$here/../../desktop/session.sh"
session_begin bare
# Whatever was started for the program and outlived it.
scratch_extra() { stop_strays; }

unset LANGUAGE
unset $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p') LANG
mkdir -m 700 "$work/tmp"
export TMPDIR=$work/tmp
printf '[ユゲポット]\nTime=1\nSound=0\n' >"$XDG_CONFIG_HOME/YugePot.ini"
# The program's own environment, beside the tools' (which read in UTF-8), as env's arguments.
case "$case" in
no_bus) program_env=(-u DBUS_SESSION_BUS_ADDRESS LC_ALL=C.UTF-8) ;;
c_locale) program_env=(LC_ALL=C) ;;
no_locale) program_env=(-u LC_ALL) ;;
utf8_locale) program_env=(LC_ALL=C.UTF-8) ;;
no_runtime_dir) program_env=(-u XDG_RUNTIME_DIR LC_ALL=C.UTF-8) ;;
*) echo "unknown case $case" >&2; exit 2 ;;
esac
export LC_ALL=C.UTF-8
session_x 1024x768
program_display=$DISPLAY

trace=$artifacts/trace.txt
if [ "$case" = no_bus ]; then
    # The program, and whatever it starts, reach the X server through a tracer, so that a
    # grab by any of them shows.
    session_xtrace "$trace"
    program_display=$traced_display
fi

problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
# The processes of this test that are none of its own: started for the program.
strays() {
    local proc pid
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" != $$ ] && [[ " ${pids[*]} " != *" $pid "* ]] &&
            grep -qsF "HOME=$work/home" "$proc/environ" &&
            echo "$pid $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)"
    done
    return 0
}
# WM_NAME as the tools read it in UTF-8 and _NET_WM_NAME, once they agree (a tick may fall
# between the two reads), or the last reading.
names_agree() {
    reading=$(xprop -id "$window" WM_NAME _NET_WM_NAME 2>&1 || true)
    legacy=$(printf '%s\n' "$reading" | sed -n 's/^WM_NAME([A-Z_]*) = //p')
    net=$(printf '%s\n' "$reading" | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = //p')
    [ -n "$net" ] && [ "$legacy" = "$net" ]
}
check_names() {
    if wait_until 30 names_agree; then
        echo "$1: $(printf '%s\n' "$reading" | tr '\n' ' ')"
    else
        problem "$1: WM_NAME does not read as _NET_WM_NAME: $(printf '%s\n' "$reading" | tr '\n' ' ')"
    fi
}

env "${program_env[@]}" DISPLAY="$program_display" "$program" \
    >"$artifacts/stdout.txt" 2>"$artifacts/stderr.txt" &
started=$!
pids+=($started)
window=
wait_until 600 eval 'window=$(xdotool search --onlyvisible --pid $started --class "^yugepot$" 2>/dev/null | head -n1); [ -n "$window" ]' ||
    { echo "the main window did not show" >&2; exit 1; }
check_names "idle"
xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
xdotool key 1 Return
wait_until 600 eval 'xdotool getwindowname $window | grep -q "^[01]:[0-9][0-9]$"' ||
    problem "the countdown did not start"
check_names "counting"
# A few ticks, for whatever is started late.
sleep 2
kill -TERM "$started"
wait_until 600 eval '! kill -0 $started 2>/dev/null' || { problem "the program did not end"; exit 1; }
ended=0
wait "$started" || ended=$?
[ "$ended" -eq 143 ] || problem "status $ended after SIGTERM, not 143"

case "$case" in
no_bus)
    left=$(strays)
    echo "left running after the program: ${left:-nothing}"
    [ -z "$left" ] || problem "left running after the program: $left"
    kill "${pids[1]}" 2>/dev/null || true
    wait "${pids[1]}" 2>/dev/null || true
    grabs=$(grep -c 'Request(36): GrabServer' "$trace" || true)
    echo "GrabServer requests: $grabs"
    [ "$grabs" -eq 0 ] || problem "the X server was grabbed $grabs time(s): $(grep -m1 GrabServer "$trace")"
    ;;
no_runtime_dir)
    left=$(cd "$TMPDIR" && find . -mindepth 1 | tr '\n' ' ')
    echo "left in the temporary folder: ${left:-nothing}"
    [ -z "$left" ] || problem "left in the temporary folder: $left"
    ;;
esac

# The program says nothing unless something is wrong. Under a locale that is not UTF-8, Qt 6.5
# and later say themselves, in four lines, that they switched to C.UTF-8, as Qt 6.4 does without a
# word: that notice is Qt's, and the titles above are what the program makes of it.
session_noise "$artifacts/stderr.txt" |
    case "$case" in
    c_locale | no_locale)
        grep -v -E -e '^Detected locale "(C|POSIX)" with character encoding "[^"]*", which is not UTF-8\.$' \
            -e '^Qt depends on a UTF-8 locale, and has switched to "C\.UTF-8" instead\.$' \
            -e '^If this causes problems, reconfigure your locale\. See the locale\(1\) manual$' \
            -e '^for more information\.$'
        ;;
    *) cat ;;
    esac >"$work/noise" || true
if [ -s "$work/noise" ]; then
    problem "the program wrote to its standard error:"
    head -n 20 "$work/noise" >&2
fi
if [ "$problems" -gt 0 ]; then
    echo "$problems problem(s); results in $artifacts" >&2
    exit 1
fi
echo "passed; results in $artifacts"
