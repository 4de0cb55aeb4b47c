# Shell helpers the developer scripts share; sourced, not run. The caller sets `name`, the
# word its messages start with.

say() { echo "$name: $*" >&2; }
fail() { say "$*"; exit 1; }

# A command that fails where nothing expected it still ends with one line naming it (-E: in
# functions too; only the script's own shell speaks, not its command substitutions).
set -E
trap 'status=$?; [ "$BASHPID" = "$$" ] && say "unexpected failure (status $status) of: $BASH_COMMAND (line $LINENO)"' ERR

# The line of a log that says what went wrong: apt's first failed fetch, which names the
# cause, else its last error or warning, else the last line.
log_reason() {
    local line
    line=$(grep -m 1 -E '^[EW]: Failed to fetch' "$1" 2>/dev/null) ||
        line=$(grep -E '^E:' "$1" 2>/dev/null | tail -n 1) ||
        line=$(grep -E '^W:' "$1" 2>/dev/null | tail -n 1) ||
        line=$(grep -E '[^[:space:]]' "$1" 2>/dev/null | tail -n 1) ||
        line="no output"
    echo "$line"
}

# Runs a command as root: directly, or through sudo; can_be_root tells whether either works.
can_be_root() { [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Creates a directory, or ends the script saying why it could not.
make_directory() {
    mkdir -p "$@" 2>/dev/null || fail "cannot create $* (is the disk full or read-only?)"
}
