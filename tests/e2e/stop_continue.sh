#!/bin/bash
# A stop from outside and `fg` in a shell with job control, sent to the job
# and to the menu alone: either way the session and the menu stop together,
# the shell takes the terminal back with its prompt below the grid, and `fg`
# brings the menu back whole, keys working.
# Usage: stop_continue.sh BIN_DIR
set -u
bin=${1:?usage: stop_continue.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

dir=$e2e_work/menu
home=$e2e_work/home
mkdir -p "$dir" "$home"
printf '%s\r\n' 'FIRST ENTRY,echo one' 'SECOND ENTRY,echo two' >"$dir/menu.dat"

e2e_start "env HOME=$home SHELL=/bin/bash PS1='job-shell\$ ' bash --norc --noprofile -i"
e2e_expect 'job-shell\$ $'
e2e_type "cd $dir && $bin/korvalith $dir"
e2e_keys Enter
e2e_expect 'SECOND ENTRY'
sleep 0.3

shell_pid=$(e2e_tmux display -p -t e2e '#{pane_pid}')
session_pid=$(pgrep -P "$shell_pid" | head -1)
menu_pid=$(pgrep -P "$session_pid" -f korvalith-menu | head -1)
[ -n "$menu_pid" ] || e2e_fail "no menu process under the session"
job=$(ps -o pgid= -p "$session_pid" | tr -d ' ')

# The shell's line about the stopped job comes below the menu's picture,
# never inside it: the shell gets the terminal once the menu has put it back.
stopped_below_picture() {
    local screen hints stopped
    screen=$(e2e_screen)
    hints=$(printf '%s\n' "$screen" | grep -n 'Find a title' | tail -1 | cut -d: -f1)
    stopped=$(printf '%s\n' "$screen" | grep -n 'Stopped' | head -1 | cut -d: -f1)
    [ -n "$stopped" ] && [ -n "$hints" ] && [ "$stopped" -gt "$hints" ] ||
        e2e_fail "$1: the shell's Stopped line is on row ${stopped:-none}, the picture ends on row ${hints:-none}"
}

# As Ctrl+Z would in a program that does not take it as a key; twice, as a
# second stop may come while the first is served. The Insert dialog is open.
e2e_keys IC
e2e_expect 'Insert Menu Entry'
sleep 0.3
kill -TSTP -- "-$job"
sleep 0.005
kill -TSTP -- "-$job"
e2e_expect 'Stopped'
sleep 0.3
stopped_below_picture 'a stop of the job'
sleep 0.2
e2e_type 'fg'
e2e_keys Enter

# The menu runs again and draws its screen afresh over the shell's lines.
for _ in $(seq 100); do
    state=$(ps -o stat= -p "$menu_pid" 2>/dev/null)
    case $state in T*) sleep 0.05 ;; *) break ;; esac
done
case $(ps -o stat= -p "$menu_pid" 2>/dev/null) in
T*) e2e_fail "the menu is still stopped after fg" ;;
esac
e2e_expect 'Insert Menu Entry'
e2e_wait_for 'Stopped' 0 && sleep 1
e2e_expect_absent 'Stopped'
# The dialog goes on where it was: N leaves it for the menu.
e2e_type 'N'
e2e_keys Enter
for _ in $(seq 100); do
    e2e_wait_for 'Insert Menu Entry' 0 || break
    sleep 0.05
done
e2e_expect_absent 'Insert Menu Entry'
e2e_expect 'FIRST ENTRY'
sleep 0.3

# A stop sent to the session loop alone, twice, while the menu shows: the
# loop does not stop without its menu, and the menu keeps the terminal.
kill -TSTP -- "$session_pid"
sleep 0.005
kill -TSTP -- "$session_pid"
sleep 0.5
for pid in "$session_pid" "$menu_pid"; do
    case $(ps -o stat= -p "$pid" 2>/dev/null) in
    T*) e2e_fail "a stop of the session loop alone stopped process $pid" ;;
    esac
done
e2e_expect_absent 'Stopped'

# A stop sent to the menu alone (kill with its pid) stops its whole job
# too: the session loop waiting for it must not keep the terminal from the
# shell.
kill -TSTP -- "$menu_pid"
e2e_expect 'Stopped'
sleep 0.3
stopped_below_picture 'a stop of the menu alone'
case $(ps -o stat= -p "$session_pid" 2>/dev/null) in
T*) ;;
*) e2e_fail "the session loop did not stop with its menu" ;;
esac
sleep 0.5
e2e_type 'fg'
e2e_keys Enter
for _ in $(seq 100); do
    state=$(ps -o stat= -p "$menu_pid" 2>/dev/null)
    case $state in T*) sleep 0.05 ;; *) break ;; esac
done
e2e_expect 'FIRST ENTRY'

# Keys reach it: Esc leaves the menu for the session's prompt.
e2e_keys Escape
e2e_expect 'Type X to return to Main Menu'

e2e_finish
