#!/bin/bash
# A whole session in a real pseudo-terminal: the installed korvalith around
# the real menu. An entry whose commands end with the return marker runs and
# brings the menu back; an entry without one leaves the user at their shell's
# prompt, where X brings the menu back; Esc and then exit end the session
# with the terminal as it was.
# Usage: session.sh BIN_DIR
set -u
bin=${1:?usage: session.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

dir=$e2e_work/menu
home=$e2e_work/home
mkdir -p "$dir" "$home"
echo 'PS1="user-prompt\$ "' >"$home/.bashrc"
printf '%s\r\n' \
    'WRITES FILE,echo "the entry ran" > ran.txt,X' \
    'NO RETURN,echo "second entry ran"' \
    >"$dir/menu.dat"

e2e_start "cd $dir && env HOME=$home SHELL=/bin/bash $bin/korvalith $dir; echo \"SESSION ENDED \$?\"; stty -a; sleep 30"

# ---- Enter on entry 1: its command runs, the marker brings the menu back.
e2e_expect 'WRITES FILE'
e2e_expect 'NO RETURN'
e2e_keys Enter
for _ in $(seq 100); do
    [ -e "$dir/ran.txt" ] && break
    sleep 0.05
done
[ "$(cat "$dir/ran.txt" 2>/dev/null)" = "the entry ran" ] || e2e_fail "the entry's command did not run"
# The menu cleared the screen as it ended, before the command ran: the
# titles seen now are those of the menu started again.
e2e_expect 'WRITES FILE'
e2e_expect_absent 'Type X'

# ---- Down, Enter on entry 2: the hint and the prompt; X brings the menu back.
# The arrow keys act once the grid is drawn and entry 1 highlighted; the
# titles show a little earlier.
sleep 0.3
e2e_keys Down
e2e_keys Enter
e2e_expect 'second entry ran'
e2e_expect 'Type X to Return to Main Menu'
e2e_expect 'user-prompt\$ $'
e2e_type 'X'
e2e_keys Enter
e2e_expect 'WRITES FILE'
e2e_expect_absent 'user-prompt'

# ---- Esc: the other hint, then exit ends the session.
e2e_keys Escape
e2e_expect 'Type X to return to Main Menu'
e2e_expect 'user-prompt\$ $'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'

# The terminal is as it was: cooked, echoing, the cursor shown, the main
# screen.
e2e_expect ' icanon '
e2e_expect ' echo '
e2e_expect_absent '-icanon|-echo '
[ "$(e2e_tmux display -p -t e2e '#{cursor_flag} #{alternate_on}')" = "1 0" ] ||
    e2e_fail "cursor and alternate screen: $(e2e_tmux display -p -t e2e '#{cursor_flag} #{alternate_on}')"

e2e_finish
