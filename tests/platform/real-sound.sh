#!/usr/bin/env bash
# Plays sound through WavePlayer into a private PulseAudio server and listens to it.
# The server has one null sink and listens on a socket in a temporary folder only; a silent
# stream keeps the sink running so that its monitor delivers samples all the time, and parec
# hands the monitor to sound_check, which plays and checks what comes back.
# Usage: real-sound.sh SOUND_CHECK CHIME
set -euo pipefail
check=$1
chime=$2

for tool in pulseaudio pactl pacat parec sox; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/ensure-deps installs it)"; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/yugepot-sound.XXXXXX")
pids=()
cleanup() {
    local status=$?
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "$status" -ne 0 ] && [ -s "$dir/server.log" ]; then
        echo "--- sound server log"; tail -n 30 "$dir/server.log"
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Everything the server and its clients keep goes into the temporary folder; nothing reaches
# the desktop's own server, its session bus or the user's home.
export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir/run
export PULSE_RUNTIME_PATH=$dir/run PULSE_STATE_PATH=$dir/state PULSE_SERVER=unix:$dir/native
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SINK PULSE_SOURCE
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR" "$PULSE_STATE_PATH"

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
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "the sound server did not start"; exit 1; }

pacat --playback --raw --format=s16le --rate=48000 --channels=2 --device=check \
    --client-name=silence /dev/zero &
pids+=($!)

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

mkfifo "$dir/monitor"
parec --raw --format=s16le --rate=48000 --channels=1 --device=check.monitor \
    --latency-msec=5 --client-name=monitor >"$dir/monitor" 2>"$dir/parec.log" &
pids+=($!)

timeout -k 5 180 "$check" record "$dir/monitor" "$chime" "$dir/long.wav" "${files[@]}"
