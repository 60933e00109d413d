#!/usr/bin/env bash
# Runs scripts/ensure-deps with stand-ins on a PATH of their own: dpkg-query says which
# packages are missing, id says who runs it, sudo lets it or refuses, and apt-get only writes
# down what it was asked. No real installer is on that PATH. Each run is in a session of its
# own, without a terminal, as from a launcher or a pipe.
set -euo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# case  uid  sudo  missing  status  stdout  stderr  apt-get calls
cases=(
    "nothing missing|1000|lets||0|||"
    "root installs without sudo|0|none|fonts-ipafont-gothic|0|Installing: fonts-ipafont-gothic||update;install -y --no-install-recommends fonts-ipafont-gothic"
    "sudo lets the user install|1000|lets|fonts-ipafont-gothic|0|Installing: fonts-ipafont-gothic||sudo update;sudo install -y --no-install-recommends fonts-ipafont-gothic"
    "sudo wants a password there is no terminal for|1000|refuses|fonts-ipafont-gothic qt6-translations-l10n|1||ensure-deps: cannot install the missing packages fonts-ipafont-gothic qt6-translations-l10n without administrator rights; an administrator can run: sudo apt-get install --no-install-recommends fonts-ipafont-gothic qt6-translations-l10n|"
    "no sudo at all|1000|none|fonts-ipafont-gothic|1||ensure-deps: cannot install the missing packages fonts-ipafont-gothic without administrator rights; an administrator can run: apt-get install --no-install-recommends fonts-ipafont-gothic (as root)|"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name uid sudo missing status stdout stderr calls <<<"$row"
    bin=$scratch/bin
    rm -rf "$bin" "$scratch/calls"
    mkdir "$bin"
    for tool in bash env grep sort; do
        ln -s "$(command -v "$tool")" "$bin/$tool"
    done
    cat >"$bin/id" <<STUB
#!$BASH
[ "\$1" = -u ] && echo $uid
STUB
    cat >"$bin/dpkg-query" <<STUB
#!$BASH
# The last argument is the package; those named missing are not installed.
for p in $missing; do [ "\${!#}" = "\$p" ] && exit 1; done
echo 'install ok installed'
STUB
    cat >"$bin/apt-get" <<STUB
#!$BASH
echo "\${SUDO_RAN:+sudo }\$*" >>"$scratch/calls"
STUB
    case $sudo in
    lets) printf '#!%s\n[ "$1" = -n ] && [ "$2" = true ] && exit 0\nSUDO_RAN=1 exec "$@"\n' "$BASH" >"$bin/sudo" ;;
    refuses) printf '#!%s\necho "sudo: a password is required" >&2\nexit 1\n' "$BASH" >"$bin/sudo" ;;
    esac
    chmod +x "$bin"/*

    set +e
    setsid -w env -i PATH="$bin" "$bin/bash" "$script" build >"$scratch/out" 2>"$scratch/err" </dev/null
    got=$?
    set -e
    got_calls=$( [ -f "$scratch/calls" ] && paste -sd';' "$scratch/calls" || true)
    check() {
        if [ "$2" != "$3" ]; then
            echo "FAIL $name: $1"
            echo "  expected: $2"
            echo "  got:      $3"
            failures=$((failures + 1))
        fi
    }
    check "exit status" "$status" "$got"
    check "standard output" "$stdout" "$(grep -v '^$' "$scratch/out" || true)"
    check "standard error, one line" "$stderr" "$(cat "$scratch/err")"
    check "apt-get calls" "$calls" "$got_calls"
done
[ "$failures" -eq 0 ] && echo "ensure-deps: ${#cases[@]} cases as expected"
exit $((failures > 0))
