#!/usr/bin/env bash
# The core is plain C++: the whole library links into a program with nothing but the C++
# standard library, and its tests are built with only the core and the test framework.
# Usage: links-alone.sh <c++ compiler> "<link flags>" <libcore.a> [<test>=<library>+<library>...]...
# (its link libraries joined by +)
set -euo pipefail
compiler=$1
flags=$2
library=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

echo 'int main() { return 0; }' > "$work/main.cpp"
# shellcheck disable=SC2086
if ! "$compiler" $flags -o "$work/alone" "$work/main.cpp" \
    -Wl,--whole-archive "$library" -Wl,--no-whole-archive 2> "$work/errors"; then
    echo "$(basename "$library") does not link on its own:"
    grep -o "undefined reference to .*" "$work/errors" | sort -u | head -20
    status=1
fi

for entry in "$@"; do
    test=${entry%%=*}
    for linked in $(echo "${entry#*=}" | tr '+' ' '); do
        case $linked in
        core | Qt6::Test) ;;
        *)
            echo "$test links $linked"
            status=1
            ;;
        esac
    done
done
[ $status -eq 0 ] && echo "libcore.a links alone; $# core tests link only the core"
exit $status
