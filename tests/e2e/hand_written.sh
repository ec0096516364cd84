#!/bin/bash
# A menu.dat written by hand with Unix line ends, in a 100 x 30 terminal
# full of text, through the session: one tile a line; typing a title's
# letters and Enter runs that entry alone; nothing of the text before, or of
# the command's output, shows beside or below the menu once it is up; a
# Delete leaves every other line of the file byte for byte.
# Usage: hand_written.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: hand_written.sh BIN_DIR}" && pwd) || exit 1
. "$(dirname -- "$0")/pty_session.bash"
export LC_ALL=C.UTF-8

dir=$e2e_work/menu
home=$e2e_work/home
mkdir -p "$dir" "$home"
echo 'PS1="user-prompt\$ "' >"$home/.bashrc"
# As a heredoc writes it: LF line ends, titles in small letters, blanks and
# quotes as typed.
cat >"$dir/menu.dat" <<'MENU'
Mail,echo mail > ran-mail,X
calendar,seq -f %0100g 1 40,echo calendar > ran-calendar,X
Clock,echo clock > ran-clock,X
  Notes  , echo "notes" > ran-notes ,X
MENU
original=$(od -An -c "$dir/menu.dat")

# Nothing outside the menu's 80 x 25 cells: columns 81 to 100 and rows 26
# to 30 are blank.
outside_blank() {
    local row=0 line
    while IFS= read -r line; do
        row=$((row + 1))
        if [ "$row" -gt 25 ]; then
            [ -z "${line// /}" ] || return 1
        else
            local beyond=${line:80}
            [ -z "${beyond// /}" ] || return 1
        fi
    done < <(e2e_screen)
    [ "$row" -eq 30 ]
}

# The terminal full of text, 100 columns a line, then the session.
fill='for n in $(seq 30); do printf "%0100d" 0; done'
e2e_start "$fill; cd $dir && env HOME=$home SHELL=/bin/bash $bin/korvalith $dir; echo \"SESSION ENDED \$?\"; sleep 30" 100 30

# ---- One tile a line, and nothing of the text around the menu.
e2e_expect 'Mail'
e2e_expect 'calendar'
e2e_expect 'Clock'
e2e_expect '  Notes'
sleep 0.5
outside_blank || e2e_fail "text from before the menu stays beside or below it"

# ---- Typing a title's letters finds it; Enter runs that entry alone.
e2e_type 'calendar'
sleep 0.3
e2e_keys Enter
for _ in $(seq 100); do
    [ -e "$dir/ran-calendar" ] && break
    sleep 0.05
done
[ -e "$dir/ran-calendar" ] || e2e_fail "the calendar entry did not run"
for other in mail clock notes; do
    [ -e "$dir/ran-$other" ] && e2e_fail "the $other entry ran too"
done

# ---- Back in the menu, nothing of the command's 100-column output shows.
e2e_expect 'Clock'
sleep 0.5
outside_blank || e2e_fail "the command's output stays beside or below the menu"
e2e_expect_absent 'user-prompt'

# ---- Delete of Clock: every other line as it was, byte for byte. The
# menu is back on calendar, the entry that ran; Clock is the next.
sleep 0.3
e2e_keys Down
sleep 0.3
e2e_keys DC
e2e_expect 'Delete Menu Entry:'
e2e_expect 'Clock'
e2e_type 'y'
e2e_keys Enter
expected=$(printf '%s\n' 'Mail,echo mail > ran-mail,X' 'calendar,seq -f %0100g 1 40,echo calendar > ran-calendar,X' \
    '  Notes  , echo "notes" > ran-notes ,X' | od -An -c)
for _ in $(seq 100); do
    [ "$(od -An -c "$dir/menu.dat")" = "$expected" ] && break
    sleep 0.05
done
[ "$(od -An -c "$dir/menu.dat")" = "$expected" ] || e2e_fail "menu.dat after Delete: $(od -An -c "$dir/menu.dat")"
[ "$(od -An -c "$dir/menu.dat~")" = "$original" ] || e2e_fail "menu.dat~ after Delete: $(od -An -c "$dir/menu.dat~")"
for _ in $(seq 100); do
    e2e_screen | grep -q 'Clock' || break
    sleep 0.05
done
e2e_expect_absent 'Clock'

# ---- Esc and exit end the session.
e2e_keys Escape
e2e_expect 'user-prompt\$ $'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'

e2e_finish
