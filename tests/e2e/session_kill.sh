#!/bin/bash
# The menu killed with SIGKILL inside a session, which nothing of its own
# can serve: the session puts back what the menu set up, from the undo the
# menu kept for it, so that the shell after it gets no mouse reports, a
# visible cursor and the terminal's own keypad, and its message starts on a
# line of its own. On the menu and on the blank screen; and the undo file is
# empty whenever the menu has undone its set-up itself.
# Usage: session_kill.sh BIN_DIR
set -u
bin=${1:?usage: session_kill.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

dir=$e2e_work/menu
mkdir -p "$dir"
printf '%s\r\n' "Alpha,echo alpha,X" "Beta,echo beta" >"$dir/menu.dat"

flags() { e2e_tmux display -p -t e2e '#{mouse_standard_flag} #{mouse_sgr_flag} #{cursor_flag} #{keypad_cursor_flag}'; }
# The menu under this test's own pane (other tests may run menus beside it).
menu_pid() {
    local pids next pid
    pids=$(e2e_tmux display -p -t e2e '#{pane_pid}')
    while [ -n "$pids" ]; do
        next=
        for pid in $pids; do
            [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = korvalith-menu ] && echo "$pid" && return 0
            next="$next $(pgrep -P "$pid" | tr '\n' ' ')"
        done
        pids=${next# }
        pids=${pids% }
        case $pids in *[0-9]*) ;; *) pids= ;; esac
    done
}

# where: "menu" (killed while the grid shows) or "blank" (on the blank
# screen, reached at once with the pace cut down).
for where in menu blank; do
    pace=
    [ $where = blank ] && pace=KORVALITH_PACE=0.0005
    e2e_start "cd $dir && env SHELL=/bin/sh PS1='after\$ ' KORVALITH_TONES=off $pace $bin/korvalith $dir; echo \"SESSION ENDED \$?\"; sleep 30"
    if [ $where = menu ]; then
        e2e_expect 'Beta'
        sleep 0.4
        # What the menu set up while it runs: mouse reports, its cursor
        # hidden for the grid or shown, the keypad in application mode.
        [[ $(flags) == "1 1 "* ]] || e2e_fail "$where: the menu runs with flags $(flags)"
    else
        # The notice comes and goes within milliseconds at this pace: the
        # screen is black once no title shows.
        sleep 2
        e2e_expect_absent 'Beta'
    fi
    pid=$(menu_pid)
    [ -n "$pid" ] || e2e_fail "$where: no menu process"
    kill -KILL "$pid"
    e2e_expect 'the menu was ended by signal 9'
    e2e_expect 'SESSION ENDED 137'
    [ "$(flags)" = "0 0 1 0" ] || e2e_fail "$where: after the kill, mouse, SGR mouse, cursor and keypad flags are $(flags)"
    # The session's line starts in column 1.
    e2e_screen | grep -q '^korvalith: the menu was ended by signal 9; the session ends *$' ||
        e2e_fail "$where: the session's message does not start a line of its own"
done

# A menu that ends by itself leaves the undo empty: nothing to write back.
undo=$e2e_work/undo
: >"$undo"
e2e_start "cd $dir && env KORVALITH_UNDO_FILE=$undo KORVALITH_TONES=off PATH=$bin:\$PATH $bin/korvalith-menu; echo \"MENU ENDED \$?\"; sleep 30"
e2e_expect 'Beta'
sleep 0.4
grep -q $'\x1b\\[?1000l' "$undo" || e2e_fail "while the menu runs, its undo file holds no mouse-off: $(od -c "$undo" | head -3)"
e2e_keys Escape
e2e_expect 'MENU ENDED 0'
[ ! -s "$undo" ] || e2e_fail "the menu ended by itself and left its undo: $(od -c "$undo" | head -3)"
# Anything but a regular file is left alone: a FIFO with no reader never
# holds the menu up.
rm -f "$undo"
mkfifo "$undo"
e2e_start "cd $dir && env KORVALITH_UNDO_FILE=$undo KORVALITH_TONES=off PATH=$bin:\$PATH $bin/korvalith-menu; echo \"MENU ENDED \$?\"; sleep 30"
e2e_expect 'Beta'
e2e_keys Escape
e2e_expect 'MENU ENDED 0'

e2e_finish
