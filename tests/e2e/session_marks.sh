#!/bin/bash
# A session that shows where you are, in a real pseudo-terminal with the
# real menu: the prompt marked "[korvalith] " in bash, the plain shells and
# zsh, the session's own line under the hint, korvalith refused inside a
# session, and the menu back on the entry that ran (after Enter) or was left
# highlighted (after Esc). Then korvalith with PATH empty or wrong names
# what it cannot find.
# Usage: session_marks.sh BIN_DIR
set -u
bin=${1:?usage: session_marks.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

dir=$e2e_work/menu
home=$e2e_work/home
log=$e2e_work/log
mkdir -p "$dir" "$home"
echo 'PS1="user-prompt\$ "' >"$home/.bashrc"
echo 'PROMPT="zsh-prompt%# "' >"$home/.zshrc"
printf '%s\r\n' \
    "Alpha,echo alpha >> $log,X" \
    "Beta,echo beta >> $log" \
    "Gamma,echo gamma >> $log,X" \
    >"$dir/menu.dat"

ran() { cat "$log" 2>/dev/null | tr '\n' ' '; }
wait_ran() {
    for _ in $(seq 100); do
        [ "$(ran)" = "$1" ] && return 0
        sleep 0.05
    done
    e2e_fail "ran: '$(ran)', wanted '$1'"
}
# The menu is up and its traps on once the titles show and a moment passed.
wait_menu() {
    e2e_expect 'Gamma'
    sleep 0.4
}

e2e_start "cd $dir && env HOME=$home SHELL=/bin/bash KORVALITH_TONES=off $bin/korvalith $dir; echo \"SESSION ENDED \$?\"; sleep 30"

# ---- Enter on Gamma, whose return marker brings the menu back: on Gamma.
wait_menu
e2e_keys Down
e2e_keys Down
e2e_keys Enter
wait_ran 'gamma '
wait_menu
e2e_keys Enter
wait_ran 'gamma gamma '

# ---- Up, Enter on Beta, which has no marker: the hint, the session's line,
# the marked prompt.
wait_menu
e2e_keys Up
e2e_keys Enter
wait_ran 'gamma gamma beta '
e2e_expect 'Type X to Return to Main Menu'
e2e_expect '^\[korvalith\] X brings the menu back, exit leaves the session\.'
e2e_expect '^\[korvalith\] user-prompt\$ $'

# ---- korvalith inside the session starts no second one.
e2e_type "$bin/korvalith; echo \"REFUSED \$?\""
e2e_keys Enter
e2e_expect 'a session is running already; X at its prompt brings its menu back'
e2e_expect 'REFUSED 1'

# ---- X: the menu is back on Beta, the entry that ran.
e2e_type 'X'
e2e_keys Enter
wait_menu
e2e_keys Enter
wait_ran 'gamma gamma beta beta '
e2e_expect '^\[korvalith\] user-prompt\$ $'

# ---- Esc with Gamma highlighted, then X: the menu is back on Gamma.
e2e_type 'X'
e2e_keys Enter
wait_menu
e2e_keys Down
e2e_keys Escape
e2e_expect 'Type X to return to Main Menu'
e2e_expect '^\[korvalith\] user-prompt\$ $'
e2e_type 'X'
e2e_keys Enter
wait_menu
e2e_keys Enter
wait_ran 'gamma gamma beta beta gamma '
wait_menu
e2e_keys Escape
e2e_expect '^\[korvalith\] user-prompt\$ $'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'

# ---- The plain shells and zsh mark their prompts too.
for shell in /bin/sh /bin/dash /bin/zsh /usr/bin/zsh; do
    [ -x "$shell" ] || continue
    e2e_start "cd $dir && env -u ENV -u PS1 HOME=$home SHELL=$shell KORVALITH_TONES=off $bin/korvalith $dir; echo \"SESSION ENDED \$?\"; sleep 30"
    wait_menu
    e2e_keys Escape
    case $shell in
    *zsh) e2e_expect '^\[korvalith\] zsh-prompt[%#] $' ;;
    *) e2e_expect '^\[korvalith\] [$#] $' ;;
    esac
    e2e_type 'exit'
    e2e_keys Enter
    e2e_expect 'SESSION ENDED 0'
done

# ---- With PATH empty or wrong, the messages name what is missing.
for path in "" /nowhere; do
    out=$(cd "$dir" && env PATH="$path" "$bin/korvalith" "$dir" </dev/null 2>&1)
    status=$?
    shown=${path:-empty}
    [ $status -eq 1 ] || e2e_fail "PATH=$path: status $status"
    [[ $out == "korvalith: cannot find cat mkdir mktemp rm sed stty (PATH is "* ]] || e2e_fail "PATH=$path: $out"
    [[ $out == *"$shown"* ]] || e2e_fail "PATH=$path: $out"
done

e2e_finish
