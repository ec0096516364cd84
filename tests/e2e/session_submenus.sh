#!/bin/bash
# Menus of menus in one session, in a real pseudo-terminal: an entry whose
# command is `korvalith DIR` opens DIR's menu, whose commands run in DIR;
# Esc there, and an entry of it without the return marker, bring back the
# menu that opened it with the opening entry highlighted (Enter opens it
# again); a menu that opens itself or one under it is refused in a sentence,
# and so is a ninth level.
# Usage: session_submenus.sh BIN_DIR
set -u
bin=${1:?usage: session_submenus.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

top=$e2e_work/top
out=$e2e_work/out
tmp=$e2e_work/tmp
mkdir -p "$top/tools" "$out" "$tmp"
printf '%s\r\n' \
    'Plain,echo plain-ran,X' \
    'Tools,korvalith tools,X' \
    'Self,korvalith .,X' \
    'Deep,korvalith deep/1,X' \
    >"$top/menu.dat"
printf '%s\r\n' \
    "Where,pwd > $out/where,X" \
    'Leave,echo leaving' \
    'Up,korvalith ..,X' \
    >"$top/tools/menu.dat"
# A chain of nine menus, each opening the next.
for level in 1 2 3 4 5 6 7 8 9; do
    mkdir -p "$top/deep/$level"
    printf '%s\r\n' "Next,korvalith ../$((level + 1)),X" >"$top/deep/$level/menu.dat"
done
mkdir -p "$top/deep/10"
printf '%s\r\n' 'Last,echo last,X' >"$top/deep/10/menu.dat"

# The menu shows, its title bar naming the folder $1, and has drawn all it
# draws (its blink is off).
title_bar() {
    e2e_expect "program launcher +${1//\//\\/} *\$" "${2:-10}"
    e2e_settle
}

e2e_start "cd $top && env HOME=$out TMPDIR=$tmp SHELL=/bin/sh ENV= KORVALITH_PACE=0.1 KORVALITH_BLINK=off $bin/korvalith; echo \"SESSION ENDED \$?\"; sleep 30"
title_bar "$top"
e2e_expect 'Tools'

# ---- into the sub-menu; its commands run in its folder
e2e_keys Down
sleep 0.3
e2e_keys Enter
title_bar "$top/tools"
e2e_expect 'Where'
e2e_keys Enter
for _ in $(seq 100); do
    [ -s "$out/where" ] && break
    sleep 0.05
done
[ "$(cat "$out/where" 2>/dev/null)" = "$top/tools" ] ||
    e2e_fail "the sub-menu's command ran in $(cat "$out/where" 2>/dev/null), not in $top/tools"
title_bar "$top/tools"

# ---- a menu that opened it is refused, and the sub-menu comes back
e2e_keys Down Down
sleep 0.3
e2e_keys Enter
e2e_expect "korvalith: the menu of $top is open already, under this one;"
e2e_expect "Esc goes back to it"
e2e_expect '\[korvalith\] korvalith: exit status 1; Enter brings the menu back'
e2e_keys Enter
title_bar "$top/tools"

# ---- Esc: back to the menu that opened it, on the opening entry
e2e_keys Escape
title_bar "$top"
e2e_expect_absent 'X brings the menu back'
sleep 0.5
e2e_keys Enter
title_bar "$top/tools"

# ---- an entry without the return marker: back to the menu that opened it
e2e_keys Down
sleep 0.3
e2e_keys Enter
title_bar "$top"
e2e_expect_absent 'X brings the menu back'
sleep 0.5
e2e_keys Enter
title_bar "$top/tools"
e2e_keys Escape
title_bar "$top"

# ---- a menu that opens itself is refused
e2e_keys Down
sleep 0.3
e2e_keys Enter
e2e_expect "korvalith: the menu of $top is the one open"
e2e_keys Enter
title_bar "$top"

# ---- eight levels over the first, and no ninth
e2e_keys Down
sleep 0.3
e2e_keys Enter
for level in 1 2 3 4 5 6 7 8; do
    title_bar "$top/deep/$level"
    sleep 0.3
    [ "$level" -lt 8 ] && e2e_keys Enter
done
e2e_keys Enter
e2e_expect 'korvalith: menus open inside each other 8 deep at most; Esc goes back one'
e2e_keys Enter
title_bar "$top/deep/8"
# Esc eight times: each level back in turn, then the first menu.
for level in 7 6 5 4 3 2 1; do
    e2e_keys Escape
    title_bar "$top/deep/$level"
    sleep 0.3
done
e2e_keys Escape
title_bar "$top"
e2e_expect 'Deep'

# ---- Esc in the first menu: the prompt, as before; then the end, with
# nothing of the session's left
sleep 0.3
e2e_keys Escape
e2e_expect '\[korvalith\] X brings the menu back'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'
[ -z "$(ls -A "$tmp")" ] || e2e_fail "the session left $(ls -A "$tmp") behind"
[ "$(ls -A "$top/tools")" = menu.dat ] || e2e_fail "the sub-menu's folder holds $(ls -A "$top/tools" | tr '\n' ' ')"

e2e_finish
