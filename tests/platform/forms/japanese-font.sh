#!/usr/bin/env bash
# The real program under a private fontconfig configuration, on a private Xvfb: with DejaVu only,
# which has no Japanese, it says so in one line on standard error and still shows its window;
# with a Japanese font as well it says nothing.
#
# japanese-font.sh PROGRAM
set -euo pipefail

program=$1
[ -x "$program" ] || { echo "usage: $0 PROGRAM" >&2; exit 2; }

expected='ユゲポット: 日本語のフォントがありません (fonts-noto-cjk か fonts-ipafont-gothic を入れてください)'

# The folders of DejaVu and of a Japanese font, as the machine's own configuration finds them.
dejavu=$(dirname "$(fc-match -f '%{file}' 'DejaVu Sans')")
# A font's file may be a link from a folder of many fonts (fonts-japanese-gothic.ttf): the folder
# of the file it leads to has that font alone.
japanese=$(readlink -f "$(fc-match -f '%{file}' ':lang=ja')")
case $(fc-query -f '%{lang}\n' "$japanese" 2>/dev/null) in
    *ja*) japanese=$(dirname "$japanese") ;;
    *) echo "cannot run this test here: no Japanese font is installed" >&2; exit 77 ;;
esac
case $dejavu in
    */dejavu) ;;
    *) echo "cannot run this test here: DejaVu is not installed" >&2; exit 77 ;;
esac

. "$(dirname "$0")/../../desktop/session.sh"
session_begin font
session_x 1024x768

# run_case NAME FOLDER...: the program with only these font folders, until its window shows.
failures=0
run_case() {
    local name=$1
    shift
    local conf=$work/$name.conf
    {
        echo '<?xml version="1.0"?>'
        echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
        echo '<fontconfig>'
        for folder in "$@"; do
            echo "  <dir>$folder</dir>"
        done
        echo "  <cachedir>$work/cache-$name</cachedir>"
        echo '</fontconfig>'
    } >"$conf"
    FONTCONFIG_FILE=$conf QT_QPA_PLATFORM=xcb "$program" >"$work/$name.out" 2>"$work/$name.err" &
    local pid=$!
    pids+=($pid)
    # The font is looked at before the window is shown.
    window_shown() {
        xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1
    }
    if ! wait_until 600 window_shown; then
        echo "$name: the window did not show" >&2
        cat "$work/$name.err" >&2
        failures=$((failures + 1))
        return
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$name: standard error:"
    sed 's/^/    /' "$work/$name.err"
}

check_lines() {
    local name=$1 want=$2
    local said
    said=$(grep -c '^ユゲポット: ' "$work/$name.err" || true)
    if [ "$said" != "$want" ]; then
        echo "$name: $said lines of the program's own, not $want" >&2
        failures=$((failures + 1))
    elif [ "$want" = 1 ] && ! grep -qxF "$expected" "$work/$name.err"; then
        echo "$name: the line is not the one expected" >&2
        failures=$((failures + 1))
    fi
}

run_case dejavu-only "$dejavu"
check_lines dejavu-only 1
run_case with-japanese "$dejavu" "$japanese"
check_lines with-japanese 0

[ "$failures" = 0 ] || exit 1
echo "both cases as expected"
