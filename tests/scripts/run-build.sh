#!/usr/bin/env bash
# Runs ./run in a copy of the tree, as a new user does after a clone, with the program asked
# only for its version: everything ./run builds is then there. The chimes must lie where the
# program looks for its data (share/yugepot beside its bin folder), or the sound dialog opens
# on a folder without a sound; and nothing of the tests may be built.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir "$tree"
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . |
    tar -C "$tree" -xf -
# The packages are the machine's business, not this test's.
cat >"$tree/scripts/ensure-deps" <<'STUB'
#!/bin/sh
echo "$@" >>"$(dirname "$0")/../ensure-deps.called"
STUB

fail() {
    echo "run-build: $*" >&2
    exit 1
}
(cd "$tree" && DISPLAY= WAYLAND_DISPLAY= ./run --version) >"$scratch/run.out" 2>&1 ||
    { cat "$scratch/run.out" >&2; fail "./run --version failed"; }
# The build's progress comes first; the program's answer is the last line.
case $(tail -n 1 "$scratch/run.out") in
ユゲポット\ *) ;;
*) cat "$scratch/run.out" >&2; fail "./run --version did not end with the program's version" ;;
esac
[ "$(cat "$tree/ensure-deps.called")" = build ] || fail "./run asked ensure-deps for: $(cat "$tree/ensure-deps.called")"

program=$tree/build/dev/bin/yugepot
[ -x "$program" ] || fail "no program at $program"
media=$(dirname "$program")/../share/yugepot/media
for chime in chime.wav bell.wav; do
    [ -f "$media/$chime" ] || fail "no $chime in $media: the sound dialog would open on no sound"
    [ "$(head -c 4 "$media/$chime")" = RIFF ] || fail "$media/$chime is not a wave file"
done
[ ! -e "$tree/build/dev/tests" ] || fail "./run built the tests too"
echo "run-build: ./run built the program and $(ls "$media" | tr '\n' ' ')in $media"
