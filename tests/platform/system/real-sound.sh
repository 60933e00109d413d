#!/usr/bin/env bash
# Plays sound through WavePlayer into a private PulseAudio server.
# The server has one null sink and listens on a socket in a temporary folder only.
#   record: a silent stream keeps the sink running so that its monitor delivers samples all the
#           time, and parec hands the monitor to sound_check, which plays and checks what comes
#           back.
#   levels: as record, but sound_check plays files of three to eight channels, each through
#           WavePlayer and through paplay, and compares how loud the two are heard.
#   frozen: the server is stopped with SIGSTOP, before the alarm and while it rings, and the
#           sound thread is held where a dead disk would hold it; each time sound_check must
#           end within a few seconds, with status 0 and without a word.
#   stream: while a sound plays, the server lists its stream under the program's name, id and
#           icon, with the event role; and sound_check finds no network library in itself.
# Usage: real-sound.sh record|levels|frozen|stream SOUND_CHECK CHIME APP_ID
set -euo pipefail
mode=$1
check=$2
chime=$3
app_id=${4:-}

tools=(pulseaudio pactl)
[ "$mode" = record ] && tools+=(pacat parec sox)
[ "$mode" = levels ] && tools+=(pacat parec paplay sox)
[ "$mode" = stream ] && tools+=(sox)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/ensure-deps installs it)"; exit 1; }
done

# Everything the server and its clients keep goes into the private folder; nothing reaches the
# desktop's own server, its session bus or the user's home.
. "$(dirname "$0")/../../desktop/session.sh"
session_begin sound
dir=$work
scratch_extra() {
    if [ "$status" -ne 0 ] && [ -s "$dir/server.log" ]; then
        echo "--- sound server log"; tail -n 30 "$dir/server.log"
    fi
}
export PULSE_RUNTIME_PATH=$dir/runtime PULSE_STATE_PATH=$dir/state PULSE_SERVER=unix:$dir/native
mkdir -m 700 "$PULSE_STATE_PATH"

cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=check rate=48000 channels=2
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
set-default-sink check
PA
# -n: none of the system's default modules. It also runs as root (CI), where it only warns.
pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --realtime=no --high-priority=no --no-cpu-limit \
    --log-target="file:$dir/server.log" &
pids+=($!)
for _ in $(seq 600); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "the sound server did not start"; exit 1; }
server=${pids[0]}

if [ "$mode" = frozen ]; then
    failed=0
    # Runs sound_check; it must end in time, with status 0, and say nothing.
    expect_quick_end() {
        local what=$1 limit_ms=$2 status=0 output started elapsed_ms
        shift 2
        started=$(date +%s%N)
        output=$(timeout -k 5 60 "$check" "$@" 2>&1) || status=$?
        elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
        echo "$what: ended after $elapsed_ms ms with status $status (limit $limit_ms ms)"
        if [ -n "$output" ]; then
            echo "  it said:"; printf '%s\n' "$output" | sed 's/^/    /'
        fi
        if [ "$status" -ne 0 ] || [ -n "$output" ] || [ "$elapsed_ms" -gt "$limit_ms" ]; then
            failed=1
        fi
    }
    wait_for_server() {
        for _ in $(seq 600); do
            pactl info >/dev/null 2>&1 && return 0
            sleep 0.1
        done
        echo "the sound server does not answer again"
        exit 1
    }
    # Stopped before the alarm: the request counts the server as absent after two seconds.
    kill -STOP "$server"
    expect_quick_end "stopped before the alarm" 6000 frozen "$chime"
    kill -CONT "$server"
    wait_for_server
    # Stopped just before the sound goes to it, on the first request and on a later one: the
    # sound thread waits for a stream the server never opens when the program ends.
    for request in 1 2; do
        expect_quick_end "stopped before sound $request went to it" 6000 \
            freezing "$server" "$request" "$chime"
        kill -CONT "$server"
        wait_for_server
    done
    # The sound thread never comes back: the player gives up on it after two seconds.
    expect_quick_end "sound thread held" 6000 stuck "$chime"
    exit "$failed"
fi

if [ "$mode" = stream ]; then
    sox -n -r 44100 -c 2 -b 16 "$dir/long.wav" synth 8 sine 440 gain -12
    # sound_check plays until its standard input closes: the write end held here.
    mkfifo "$dir/to-check"
    "$check" hold "$dir/long.wav" <"$dir/to-check" >"$dir/said" 2>&1 &
    held=$!
    pids+=("$held")
    exec {to_check}>"$dir/to-check"
    for _ in $(seq 200); do
        grep -qx checked "$dir/said" && break
        kill -0 "$held" 2>/dev/null || break
        sleep 0.1
    done
    pactl list sink-inputs >"$dir/sink-inputs" 2>&1 || true
    exec {to_check}>&-
    status=0
    wait "$held" || status=$?
    failed=0
    cat "$dir/said"
    if [ "$status" -ne 0 ] || [ "$(head -n 1 "$dir/said")" != playing ]; then
        echo "sound_check hold ended with status $status"
        failed=1
    fi
    for property in "application.name = \"ユゲポット\"" "application.id = \"$app_id\"" \
        "application.icon_name = \"$app_id\"" "media.role = \"event\""; do
        if grep -qF "$property" "$dir/sink-inputs"; then
            echo "listed: $property"
        else
            echo "missing: $property"
            failed=1
        fi
    done
    [ "$failed" -eq 0 ] || { echo "--- pactl list sink-inputs"; cat "$dir/sink-inputs"; }
    exit "$failed"
fi

pacat --playback --raw --format=s16le --rate=48000 --channels=2 --device=check \
    --client-name=silence /dev/zero &
pids+=($!)

# The monitor waits in the named pipe until sound_check opens it.
mkfifo "$dir/monitor"
parec --raw --format=s16le --rate=48000 --channels=1 --device=check.monitor \
    --latency-msec=5 --client-name=monitor >"$dir/monitor" 2>"$dir/parec.log" &
pids+=($!)

if [ "$mode" = levels ]; then
    # 0.6 seconds of a tone at -9 dBFS, put into some channels of each file and silence into the
    # others. sox gives a wave file of three or more channels the mask of the usual layout for
    # their number (4: quadraphonic, 6: 5.1, 8: 7.1), all but three: that one has none.
    # "wavpcm" writes a wave file without a mask, which is heard as its masked twin is.
    sox -n -r 48000 -c 1 "$dir/tone.wav" synth 0.6 sine 660 gain -9
    layouts=(
        "5.1-front-pair   wav     1 1 0 0 0 0"
        "5.1-centre       wav     0 0 1 0 0 0"
        "5.1-rear-pair    wav     0 0 0 0 1 1"
        "3-front-pair     wav     1 1 0"
        "3-centre         wav     0 0 1"
        "4-front-pair     wav     1 1 0 0"
        "8-front-pair     wav     1 1 0 0 0 0 0 0"
        "8-side-pair      wav     0 0 0 0 0 0 1 1"
    )
    files=()
    for row in "${layouts[@]}"; do
        read -r name type remix <<<"$row"
        # shellcheck disable=SC2086
        sox "$dir/tone.wav" -t "$type" -b 16 "$dir/$name.wav" remix $remix
        files+=("$dir/$name.wav")
    done
    # shellcheck disable=SC2086
    sox "$dir/tone.wav" -t wavpcm -b 16 "$dir/5.1-front-pair-no-mask.wav" remix 1 1 0 0 0 0
    files+=("$dir/5.1-front-pair-no-mask.wav=$dir/5.1-front-pair.wav")
    timeout -k 5 100 "$check" levels "$dir/monitor" "${files[@]}"
    exit
fi

# What sound_check plays: a long tone to be replaced and cut, and a table of wave encodings.
sox -n -r 44100 -c 2 -b 16 "$dir/long.wav" synth 8 sine 440 gain -12
encodings=(
    "pcm-u8       wavpcm -e unsigned -b 8"
    "pcm-s16      wavpcm -e signed -b 16"
    "pcm-s24      wavpcm -e signed -b 24"
    "pcm-s32      wavpcm -e signed -b 32"
    "extensible   wav -e signed -b 24 -c 2"
    "float32      wavpcm -e floating-point -b 32"
    "float64      wavpcm -e floating-point -b 64"
    "mu-law       wav -e mu-law"
    "a-law        wav -e a-law"
    "ima-adpcm    wav -e ima-adpcm"
    "ms-adpcm     wav -e ms-adpcm"
    "gsm          wav -e gsm-full-rate"
)
files=()
for row in "${encodings[@]}"; do
    read -r name type options <<<"$row"
    # shellcheck disable=SC2086
    sox -n -r 8000 -c 1 -t "$type" $options "$dir/$name.wav" synth 0.6 sine 660 gain -6
    files+=("$dir/$name.wav")
done
# The playable half of a wave file whose end is missing.
sox -n -r 22050 -c 1 -b 16 "$dir/whole.wav" synth 1.2 sine 550 gain -6
head -c $(( $(stat -c %s "$dir/whole.wav") / 2 )) "$dir/whole.wav" >"$dir/truncated.wav"
files+=("$dir/truncated.wav")
# Files that will not play: the stand-in chime is heard instead of each.
echo "not a sound" >"$dir/text.wav"
mkfifo "$dir/pipe.wav" # nobody ever writes to it
files+=("$dir/text.wav" "$dir/missing.wav" "$dir/pipe.wav" /dev/zero)

timeout -k 5 180 "$check" record "$dir/monitor" "$chime" "$dir/long.wav" "${files[@]}"
