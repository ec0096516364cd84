#!/bin/bash
# The mouse end to end in tmux: the menu turns tmux's mouse reporting for
# the pane on (SGR form) and off again when it ends; a click on a tile
# highlights it, a click during a prompt does nothing, and a second click on
# the highlighted tile runs it.
# Usage: mouse_clicks.sh BIN_DIR
set -u
bin=${1:?usage: mouse_clicks.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

dir=$e2e_work/menu
mkdir -p "$dir"
printf '%s\r\n' 'Alpha,echo alpha' 'Beta,echo beta' 'Gamma-,echo gamma' >"$dir/menu.dat"

modes() { e2e_tmux display -p -t e2e '#{mouse_any_flag} #{mouse_sgr_flag}'; }
# A click, as the terminal reports it: press and release at row, column.
click() { e2e_tmux send-keys -t e2e -l $'\e[<0;'"$2;$1"'M'$'\e[<0;'"$2;$1"'m'; }
# The title row `row` shows the highlight: black behind its first letter.
highlighted() { e2e_tmux capture-pane -p -e -t e2e | sed -n "${1}p" | grep -q $'\e\\[38;5;227m\e\\[48;5;16m[A-Z]'; }

e2e_start "cd $dir && env KORVALITH_TONES=off PATH=$bin:\$PATH $bin/korvalith-menu; echo \"MENU ENDED \$?\"; sleep 30"
e2e_expect 'Gamma'
sleep 0.4
[ "$(modes)" = "1 1" ] || e2e_fail "mouse reporting while the menu runs: $(modes)"

# ---- A click on Gamma highlights it.
click 5 6
for _ in $(seq 40); do highlighted 5 && break; sleep 0.05; done
highlighted 5 || e2e_fail "a click on Gamma did not highlight it"
highlighted 3 && e2e_fail "Alpha is still highlighted"

# ---- A second click runs it; Gamma's title asks for text first, and a
# click on Alpha during that prompt does nothing.
sleep 0.5
click 5 8
e2e_expect '^echo gamma\? '
click 3 5
click 3 5
e2e_type 'typed'
e2e_keys Enter
e2e_expect 'MENU ENDED 0'
[ "$(cat -v "$dir/AUTOEXE.BAT")" = "$(printf 'CLS^M\necho gamma typed^M\necho Type X to Return to Main Menu^M')" ] ||
    e2e_fail "AUTOEXE.BAT: $(cat -v "$dir/AUTOEXE.BAT")"
[ "$(modes)" = "0 0" ] || e2e_fail "mouse reporting left on: $(modes)"

e2e_finish
