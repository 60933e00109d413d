# Kept for scripts written before tests/desktop/session.sh, which is where a test script that
# starts servers of its own gets its private folder and its isolation now.
. "$(dirname "${BASH_SOURCE[0]}")/../desktop/session.sh"
scratch_begin() { session_begin "$@"; }
