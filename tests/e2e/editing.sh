#!/bin/bash
# Editing the menu in a real pseudo-terminal, with the installed korvalith
# around the real menu: Insert, a title, two commands and the return marker
# give a new tile; Enter on it runs both commands and brings the menu back;
# Delete of it leaves menu.dat as it was, and menu.dat~ as the version
# before.
# Usage: editing.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: editing.sh BIN_DIR}" && pwd) || exit 1
. "$(dirname -- "$0")/pty_session.bash"

dir=$e2e_work/menu
home=$e2e_work/home
mkdir -p "$dir" "$home"
echo 'PS1="user-prompt\$ "' >"$home/.bashrc"
# A title of twelve characters: the rewrite writes it back as it is.
printf '%s\r\n' 'FOLDER SIZES,du -sh .' >"$dir/menu.dat"
original=$(od -An -c "$dir/menu.dat")

e2e_start "cd $dir && env HOME=$home SHELL=/bin/bash $bin/korvalith $dir; echo \"SESSION ENDED \$?\"; sleep 30"

# ---- Insert: confirm, a title, two commands, an empty one, yes to return.
e2e_expect 'FOLDER SIZES'
# The trapped keys act once the grid is drawn and entry 1 highlighted.
sleep 0.3
e2e_keys IC
e2e_expect 'Insert Menu Entry prior to:'
e2e_type 'y'
e2e_keys Enter
e2e_expect 'Title\? {20}'
e2e_type 'both files'
e2e_keys Enter
e2e_expect 'Next Command\? {10}'
e2e_type 'echo one > one.txt'
e2e_keys Enter
e2e_expect 'Next Command\? echo one > one.txt'
e2e_type 'echo two > two.txt'
e2e_keys Enter
e2e_expect 'Next Command\? echo two > two.txt'
e2e_keys Enter
e2e_expect 'done <Y/n>\? {10}'
e2e_type 'y'
e2e_keys Enter

# ---- The new tile, in front of the old one.
e2e_expect 'BOTH FILES'
e2e_expect 'FOLDER SIZES'
e2e_expect_absent 'Title\?'
expected=$(printf '%s\r\n' 'BOTH FILES  ,echo one > one.txt,echo two > two.txt,X' 'FOLDER SIZES,du -sh .' | od -An -c)
[ "$(od -An -c "$dir/menu.dat")" = "$expected" ] || e2e_fail "menu.dat after Insert: $(od -An -c "$dir/menu.dat")"

# ---- Enter on it: both commands run, the marker brings the menu back.
sleep 0.3
e2e_keys Enter
for _ in $(seq 100); do
    [ -e "$dir/two.txt" ] && break
    sleep 0.05
done
[ "$(cat "$dir/one.txt" 2>/dev/null)" = "one" ] || e2e_fail "the first command did not run"
[ "$(cat "$dir/two.txt" 2>/dev/null)" = "two" ] || e2e_fail "the second command did not run"
e2e_expect 'BOTH FILES'
e2e_expect_absent 'user-prompt'

# ---- Delete of it: the file as it was, the version before beside it.
sleep 0.3
e2e_keys DC
e2e_expect 'Delete Menu Entry:'
e2e_expect 'BOTH FILES  '
e2e_type 'y'
e2e_keys Enter
for _ in $(seq 100); do
    [ "$(od -An -c "$dir/menu.dat")" = "$original" ] && break
    sleep 0.05
done
[ "$(od -An -c "$dir/menu.dat")" = "$original" ] || e2e_fail "menu.dat after Delete: $(od -An -c "$dir/menu.dat")"
[ "$(od -An -c "$dir/menu.dat~")" = "$expected" ] || e2e_fail "menu.dat~ after Delete: $(od -An -c "$dir/menu.dat~")"
e2e_expect 'FOLDER SIZES'
sleep 0.3
e2e_expect_absent 'BOTH FILES'

# ---- Esc and exit end the session.
e2e_keys Escape
e2e_expect 'user-prompt\$ $'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'

e2e_finish
