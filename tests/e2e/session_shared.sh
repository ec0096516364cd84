#!/bin/bash
# A session on a menu its user may read and not write, in a real
# pseudo-terminal: Enter runs the entry, Insert and Delete say why they
# cannot change the menu, a failing entry's output stays until Enter (as
# KORVALITH_PAUSE asks), Esc gives the prompt; the menu's folder keeps
# nothing of the session's, and the private folder goes on every way out,
# a closed window included. As nobody when run by the superuser, whom no
# right stops.
# Usage: session_shared.sh BIN_DIR
set -u
bin=${1:?usage: session_shared.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

chmod 755 "$e2e_work"
programs=$e2e_work/programs
shared=$e2e_work/shared
out=$e2e_work/out
tmp=$e2e_work/tmp
mkdir -p "$programs" "$shared" "$out" "$tmp"
for program in korvalith korvalith-menu korvscrn; do cp "$bin/$program" "$programs/"; done
chmod 755 "$programs" "$programs"/*
printf '%s\r\n' \
    "SHOW,echo shared-entry-ran > $out/ran,X" \
    'FAILS,gti status,X' \
    'NO RETURN,echo no-return-ran' \
    >"$shared/menu.dat"
chmod 644 "$shared/menu.dat"
chmod 755 "$shared"
as_user=
if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$out" "$tmp"
    as_user='setpriv --reuid=65534 --regid=65534 --clear-groups'
else
    chmod 555 "$shared"
    chmod 444 "$shared/menu.dat"
fi

# start PAUSE: a session on the shared menu, with KORVALITH_PAUSE=PAUSE
# (unset when empty).
start() {
    local pause=${1:+KORVALITH_PAUSE=$1}
    e2e_start "cd $shared && $as_user env HOME=$out TMPDIR=$tmp SHELL=/bin/sh ENV= PATH=/usr/bin:/bin $pause KORVALITH_PACE=0.1 $programs/korvalith; echo \"SESSION ENDED \$?\"; sleep 30"
    e2e_expect 'SHOW'
}

# The folders after a session: the menu's holds its menu alone, the
# temporary folder no private folder of the session's.
check_nothing_left() {
    local left
    left=$(ls -A "$shared")
    [ "$left" = menu.dat ] || e2e_fail "$1: the menu's folder holds $(echo "$left" | tr '\n' ' ')"
    left=$(ls -A "$tmp")
    [ -z "$left" ] || e2e_fail "$1: the temporary folder holds $(echo "$left" | tr '\n' ' ')"
}

# ---- launching, and the dialogs that cannot change the menu
start ''
e2e_keys Enter
for _ in $(seq 100); do
    [ -e "$out/ran" ] && break
    sleep 0.05
done
[ "$(cat "$out/ran" 2>/dev/null)" = shared-entry-ran ] || e2e_fail "Enter on the shared menu ran nothing"
e2e_expect 'SHOW'
e2e_expect_absent 'FATAL ERROR'
for key in IC DC; do
    e2e_keys "$key"
    e2e_expect 'The menu cannot be changed:'
    e2e_expect 'you may only read it'
    e2e_expect_absent 'FATAL ERROR'
    e2e_keys Enter
    e2e_wait_for 'cannot be changed' 1 && sleep 0.5
    e2e_wait_for 'cannot be changed' 1 && e2e_fail "$key: the dialog stayed after Enter"
done
[ "$(tr -d '\r' <"$shared/menu.dat" | head -1)" = "SHOW,echo shared-entry-ran > $out/ran,X" ] ||
    e2e_fail "the shared menu changed"

# ---- a failing entry with a return marker: its output stays until Enter
e2e_keys Down
sleep 0.3
e2e_keys Enter
e2e_expect '\[korvalith\] gti: exit status 127; Enter brings the menu back'
e2e_expect 'gti: not found'
sleep 1
e2e_expect_absent 'SHOW'
e2e_keys Enter
e2e_expect 'SHOW'

# ---- Esc: the prompt, then exit
e2e_keys Escape
e2e_expect '\[korvalith\] X brings the menu back'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'
check_nothing_left 'after Esc and exit'

# ---- KORVALITH_PAUSE: after each entry, after none; never after an entry
# without a return marker, whose prompt keeps what it printed anyway.
start always
e2e_keys Enter
e2e_expect '\[korvalith\] Enter brings the menu back'
e2e_keys Enter
e2e_expect 'SHOW'
e2e_keys Down Down
sleep 0.3
e2e_keys Enter
e2e_expect 'no-return-ran'
e2e_expect '\[korvalith\] X brings the menu back'
e2e_expect_absent 'Enter brings the menu back'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'

start never
e2e_keys Down
sleep 0.3
e2e_keys Enter
# A pause would keep the cleared screen and its line there.
sleep 1.5
e2e_expect 'SHOW'
e2e_expect_absent 'Enter brings the menu back'
e2e_expect_absent 'exit status'

# ---- the window closed while the menu shows: the session's folder goes
e2e_stop
for _ in $(seq 100); do
    [ -z "$(ls -A "$tmp")" ] && break
    sleep 0.05
done
check_nothing_left 'after the window closed'

e2e_finish
