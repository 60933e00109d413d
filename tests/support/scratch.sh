# Sourced by the test scripts that start servers of their own (an X server, a session bus, a
# window manager, a compositor). scratch_begin NAME makes the script's private folder, $work,
# in /tmp (sockets want short paths); what the script starts goes in $pids, and when the script
# ends, however it ends, those processes are stopped, last started first, then the function
# scratch_extra runs where the script has one, and the folder goes.

scratch_begin() {
    work=$(mktemp -d "/tmp/yugepot-$1.XXXXXX")
    pids=()
    trap scratch_end EXIT
    trap 'exit 130' INT TERM
}

scratch_end() {
    local status=$? i pid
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
    rm -rf "$work"
    exit "$status"
}

# Stops what is no child of the script but was started for it (by the session bus on demand, or
# XWayland by a compositor): its environment names the private folder.
stop_strays() {
    local proc
    for proc in /proc/[0-9]*; do
        [ "${proc#/proc/}" != $$ ] && grep -qsF "$work/" "$proc/environ" &&
            kill "${proc#/proc/}" 2>/dev/null || true
    done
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
