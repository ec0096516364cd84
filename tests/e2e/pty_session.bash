# Helpers for the end-to-end tests: one tmux server of the test's own, an
# 80 x 25 pane, and bounded waits on what the pane shows. Sourced by the
# tests/e2e/*.sh scripts.

# A server of its own for each start: a server that was just killed may still
# hold its socket.
e2e_starts=0
e2e_socket=korv-e2e-$$-0
e2e_tmux() { tmux -L "$e2e_socket" -f /dev/null "$@"; }

e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/korv-e2e.XXXXXX") || exit 1
e2e_socket_file() { echo "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$e2e_socket"; }
e2e_stop() {
    e2e_tmux kill-server 2>/dev/null
    rm -f -- "$(e2e_socket_file)"
}
e2e_cleanup() {
    e2e_stop
    rm -rf -- "$e2e_work"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

e2e_failures=0
e2e_fail() {
    echo "FAIL: $*" >&2
    echo "--- the pane:" >&2
    e2e_screen >&2
    echo "---" >&2
    e2e_failures=$((e2e_failures + 1))
}

# Starts `command` (one shell command line) in a fresh pane of 80 x 25, or
# of COLUMNS x ROWS, with a short escape time so that a lone Esc arrives at
# once.
e2e_start() {
    e2e_stop
    e2e_starts=$((e2e_starts + 1))
    e2e_socket=korv-e2e-$$-$e2e_starts
    e2e_tmux new-session -d -x "${2:-80}" -y "${3:-25}" -s e2e "$1" || exit 1
    e2e_tmux set -sg escape-time 10
    e2e_tmux set -g remain-on-exit on
}

e2e_screen() { e2e_tmux capture-pane -p -N -t e2e 2>/dev/null; }

# Waits until the pane shows text matching the extended regular expression,
# at most `seconds` (default 10).
e2e_wait_for() {
    e2e_deadline=$(($(date +%s) + ${2:-10}))
    while [ "$(date +%s)" -le "$e2e_deadline" ]; do
        if e2e_screen | grep -Eq -- "$1"; then return 0; fi
        sleep 0.05
    done
    return 1
}

e2e_expect() {
    e2e_wait_for "$1" "${2:-10}" || e2e_fail "the pane never showed /$1/"
}

e2e_expect_absent() {
    if e2e_screen | grep -Eq -- "$1"; then e2e_fail "the pane shows /$1/"; fi
}

# Waits until the pane has stood still for 300 ms (at most 15 s): a menu
# with its blink off has then drawn all it draws and reads keys, so that a
# test's next key does not race its start on a slow (sanitizer) build.
e2e_settle() {
    local before now
    before=$(e2e_screen)
    for _ in $(seq 50); do
        sleep 0.3
        now=$(e2e_screen)
        [ "$now" = "$before" ] && break
        before=$now
    done
    sleep 0.1
}

e2e_keys() { e2e_tmux send-keys -t e2e "$@"; }
e2e_type() { e2e_tmux send-keys -t e2e -l "$1"; }

e2e_finish() {
    if [ "$e2e_failures" -gt 0 ]; then
        echo "$e2e_failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
