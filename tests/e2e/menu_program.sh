#!/bin/bash
# korvalith-menu on its own in a real pseudo-terminal: the options answer
# without a terminal; the demo menu is drawn over the screen program's
# backdrop; a menu file that cannot be read ends the program, after its
# notices, with the terminal restored and a report on standard error.
# Usage: menu_program.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: menu_program.sh BIN_DIR}" && pwd) || exit 1
here=$(cd -- "$(dirname -- "$0")" && pwd)
. "$here/pty_session.bash"

# ---- --version and --help need no terminal.
out=$(setsid "$bin/korvalith-menu" --version </dev/null 2>&1)
[ $? -eq 0 ] && [[ $out == "korvalith-menu "[0-9]* ]] || e2e_fail "--version said: $out"
out=$(setsid "$bin/korvalith-menu" --help </dev/null 2>&1)
[ $? -eq 0 ] && [[ $out == usage:* ]] || e2e_fail "--help said: $out"
out=$(setsid "$bin/korvalith-menu" </dev/null 2>&1)
status=$?
[ $status -ne 0 ] && [[ $out == *"needs a terminal"* ]] || e2e_fail "without a terminal ($status): $out"

# ---- The session's options: a wrong value is refused before any terminal
# is touched, with status 2; right ones get as far as the terminal.
for wrong in "--select 0" "--select 61" "--select x" "--select" "--select 1 --select" "--entry-file" \
    "--select 2 --keys" "--bogus"; do
    out=$(setsid "$bin/korvalith-menu" $wrong </dev/null 2>&1)
    status=$?
    [ $status -eq 2 ] && [[ $out == "korvalith-menu: "*usage:* ]] || e2e_fail "$wrong ($status): $out"
done
out=$(setsid "$bin/korvalith-menu" --select 60 --entry-file "$e2e_work/entry" </dev/null 2>&1)
status=$?
[ $status -eq 1 ] && [[ $out == *"needs a terminal"* ]] || e2e_fail "--select 60 --entry-file ($status): $out"
[ ! -e "$e2e_work/entry" ] || e2e_fail "a menu that did not start wrote its entry file"

# ---- The demo menu over the backdrop.
demo=$e2e_work/demo
mkdir -p "$demo"
cp "$here/../../demo/menu.dat" "$demo/"
e2e_start "cd $demo && PATH=$bin:\$PATH $bin/korvalith-menu; echo \"MENU ENDED \$?\"; sleep 30"
e2e_expect 'Korvalith  program launcher'
e2e_expect 'Folder Sizes'
e2e_expect 'Enter Run  Esc Leave'
e2e_keys Escape
e2e_expect 'MENU ENDED 0'
[ -f "$demo/autoexe.bat" ] || e2e_fail "Esc wrote no hand-off file"

# ---- Enter without the session: the user is told where the commands went
# and what runs them; with the session's entry file, the session runs them
# and nothing is said.
for run in alone session; do
    rm -f "$demo"/[Aa][Uu][Tt][Oo][Ee][Xx][Ee].[Bb][Aa][Tt] "$e2e_work/said"
    extra=
    [ $run = session ] && extra="--entry-file $e2e_work/entry"
    e2e_start "cd $demo && PATH=$bin:\$PATH $bin/korvalith-menu $extra 2>$e2e_work/said; echo \"MENU ENDED \$?\"; sleep 30"
    e2e_expect 'Enter Run  Esc Leave'
    e2e_keys Enter
    e2e_expect 'MENU ENDED 0'
    [ -f "$demo/AUTOEXE.BAT" ] || e2e_fail "$run: Enter wrote no hand-off file"
    said=$(cat "$e2e_work/said")
    if [ $run = alone ]; then
        [[ $said == "korvalith-menu: the entry's commands are in AUTOEXE.BAT here; korvalith"* ]] ||
            e2e_fail "alone, Enter said: $said"
    else
        [ -z "$said" ] || e2e_fail "under the session, Enter said: $said"
    fi
done

# ---- A menu file that is a folder: the notices, then the report. The pace
# is taken out, so that the fifteen tries take no time.
broken=$e2e_work/broken
mkdir -p "$broken/menu.dat"
e2e_start "cd $broken && KORVALITH_PACE=0 PATH=$bin:\$PATH $bin/korvalith-menu 2>$e2e_work/report; echo \"MENU ENDED \$?\"; stty -a; sleep 30"
e2e_expect 'MENU ENDED 1' 20
e2e_expect ' icanon '
e2e_expect ' echo '
report=$(cat "$e2e_work/report")
expected='Korvalith could not start: MENU.DAT could not be opened: Is a directory.
It tried 15 times in a row and gave up.'
[ "$report" = "$expected" ] || e2e_fail "the report: $report"
[ "$(e2e_tmux display -p -t e2e '#{cursor_flag}')" = "1" ] || e2e_fail "the cursor stayed hidden"

e2e_finish
