#!/usr/bin/env bash
# The real program registered with a session manager (tests/platform/desktop/SessionManagerFixture.cpp)
# on a private X server: a saved session never brings a timer back, and a logout ends it as a
# user's quit does.
#
# session-manager.sh --program PATH --fixture PATH --artifacts DIR --case STATE CHECKPOINT
#   STATE        idle (the main window as it starts) or counting (a countdown under way)
#   CHECKPOINT   the kind of the save asked for first: local, global or both
# Then, as at a logout: a save of both kinds with the shutdown, and Die. Every save must tell
# the manager never to restart the program (RestartStyleHint 3) and succeed; the program must
# keep running after the checkpoint, end with status 0 after Die, and keep its settings.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program= fixture= artifacts= state= checkpoint=
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program=$2; shift ;;
        --fixture) fixture=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --case) state=$2; checkpoint=$3; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] && [ -x "$fixture" ] && [ -n "$artifacts" ] && [ -n "$checkpoint" ] ||
    { echo "usage: see $0" >&2; exit 2; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "cannot run this test here: $tool is not installed (scripts/ensure-deps installs it)" >&2
    exit 77
done

rm -rf "$artifacts"
mkdir -p "$artifacts"
logs=$artifacts
. "$here/../../desktop/session.sh"
session_begin session
unset ICEAUTHORITY
ini=$XDG_CONFIG_HOME/YugePot.ini
printf '[ユゲポット]\nTime=2\nSound=0\n' >"$ini"
session_x 1024x768

log=$artifacts/session-manager.txt
mkfifo "$work/commands"
"$fixture" <"$work/commands" >"$log" 2>"$artifacts/session-manager.err" &
pids+=($!)
exec {commands}>"$work/commands"
wait_until 600 grep -qs '^listening ' "$log" || { echo "the session manager did not start" >&2; exit 1; }

problems=0
problem() {
    echo "FAILED: $*" >&2
    problems=$((problems + 1))
}
# the number of lines of the log so far, and whether a line matching $2 came after line $1
lines() { wc -l <"$log"; }
came_after() { tail -n +"$(($1 + 1))" "$log" | grep -q -E "$2"; }
# the restart hints the program set after line $1, one a line
hints_after() { tail -n +"$(($1 + 1))" "$log" | sed -n 's/^property RestartStyleHint CARD8 //p'; }

SESSION_MANAGER=$(sed -n 's/^listening //p' "$log") \
    "$program" >"$artifacts/stdout.txt" 2>"$artifacts/stderr.txt" &
started=$!
pids+=($started)
window=
wait_until 600 eval 'window=$(xdotool search --onlyvisible --pid $started --name "^ユゲポット$" 2>/dev/null | head -n1); [ -n "$window" ]' ||
    { echo "the main window did not show" >&2; exit 1; }
wait_until 600 grep -q '^registered ' "$log" || problem "the program did not register with the session manager"

if [ "$state" = counting ]; then
    xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
    xdotool key 3 Return
    wait_until 600 eval 'xdotool getwindowname $window | grep -q "^[23]:[0-9][0-9]$"' ||
        problem "the countdown did not start"
    wait_until 600 grep -q '^Time=3' "$ini" || problem "the choice of 3 minutes was not saved"
fi

# A checkpoint, as when the user saves the session.
mark=$(lines)
echo "save $checkpoint 0" >&"$commands"
wait_until 600 came_after "$mark" '^done ' || problem "the checkpoint was never done"
came_after "$mark" '^done success=1' || problem "the checkpoint failed"
hints=$(hints_after "$mark" | tr '\n' ' ')
echo "checkpoint ($checkpoint, $state): restart hints ${hints:-none}"
[ "$hints" = "3 " ] || problem "the checkpoint left the restart hint at '${hints:-unset}', not 3 (never)"
kill -0 "$started" 2>/dev/null || problem "the program ended at a checkpoint"
if [ "$state" = counting ]; then
    before=$(xdotool getwindowname "$window" 2>/dev/null || true)
    wait_until 50 eval '[ "$(xdotool getwindowname $window 2>/dev/null)" != "$before" ]' ||
        problem "the countdown stopped at the checkpoint (still $before)"
fi

# A logout: save with the shutdown, then Die.
mark=$(lines)
echo "save both 1" >&"$commands"
wait_until 600 came_after "$mark" '^done ' || problem "the save at the logout was never done"
came_after "$mark" '^done success=1' || problem "the save at the logout failed"
hints=$(hints_after "$mark" | tr '\n' ' ')
echo "logout ($state): restart hints ${hints:-none}"
[ "$hints" = "3 " ] || problem "the logout left the restart hint at '${hints:-unset}', not 3 (never)"
if came_after "$mark" '^interact-request'; then
    problem "the program asked to interact with the user at the logout"
fi
echo die >&"$commands"
wait_until 600 eval '! kill -0 $started 2>/dev/null' || { problem "the program did not end after Die"; exit 1; }
ended=0
wait "$started" || ended=$?
echo "ended after Die with status $ended"
[ "$ended" -eq 0 ] || problem "status $ended after Die, not 0"
grep -q '^closed' "$log" || problem "the program did not close its connection to the session manager"
expected=2
[ "$state" = counting ] && expected=3
grep -q "^Time=$expected" "$ini" || problem "the settings were not kept: $(cat "$ini")"
leftovers=$(cd "$XDG_CONFIG_HOME" && find . -mindepth 1 ! -name YugePot.ini | tr '\n' ' ')
[ -z "$leftovers" ] || problem "left beside the settings: $leftovers"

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
