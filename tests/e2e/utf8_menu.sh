#!/bin/bash
# A menu.dat in UTF-8 on a real terminal (tmux, UTF-8 locale): the titles
# show as their characters, a wide one taking two columns, and Enter hands
# off the command as its bytes; a menu.dat in code page 437 shows its
# glyphs as before.
# Usage: utf8_menu.sh BIN_DIR
set -u
bin=${1:?usage: utf8_menu.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"
export LC_ALL=C.UTF-8

utf8=$e2e_work/utf8
cp437=$e2e_work/cp437
mkdir -p "$utf8" "$cp437"
printf '%s\r\n' 'Café crème,echo café' '日本語のテキスト,echo 日本' 'Ärger über Öl,echo Öl' >"$utf8/menu.dat"
printf 'Caf\202 cr\212me,echo caf\202\r\n\344\365,echo x\r\n' >"$cp437/menu.dat"

e2e_start "cd $utf8 && env KORVALITH_TONES=off PATH=$bin:\$PATH $bin/korvalith-menu; echo \"MENU ENDED \$?\"; sleep 30"
# Twelve cells each: the rim follows at once.
e2e_expect '▌Café crème  ▐'
e2e_expect '▌日本語のテキ▐'
e2e_expect '▌Ärger über Ö▐'
sleep 0.4
e2e_keys Down
e2e_keys Enter
e2e_expect 'MENU ENDED 0'
[ "$(od -An -tx1 "$utf8/AUTOEXE.BAT" | tr -d ' \n')" = "$(printf 'CLS\r\necho 日本\r\necho Type X to Return to Main Menu\r\n' | od -An -tx1 | tr -d ' \n')" ] ||
    e2e_fail "AUTOEXE.BAT: $(od -c "$utf8/AUTOEXE.BAT")"

e2e_start "cd $cp437 && env KORVALITH_TONES=off PATH=$bin:\$PATH $bin/korvalith-menu; echo \"MENU ENDED \$?\"; sleep 30"
e2e_expect '▌Café crème  ▐'
e2e_expect '▌Σ⌡          ▐'
sleep 0.4
e2e_keys Enter
e2e_expect 'MENU ENDED 0'
[ "$(od -An -tx1 "$cp437/AUTOEXE.BAT" | tr -d ' \n')" = "$(printf 'CLS\r\necho caf\202\r\necho Type X to Return to Main Menu\r\n' | od -An -tx1 | tr -d ' \n')" ] ||
    e2e_fail "AUTOEXE.BAT: $(od -c "$cp437/AUTOEXE.BAT")"

e2e_finish
