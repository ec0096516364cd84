#!/bin/bash
# The session loop in a real pseudo-terminal, around a stand-in for the menu
# that plays a plan: run N writes the hand-off file N.bat (under the name in
# N.name, AUTOEXE.BAT by default) into the folder the session names for it,
# and ends with the status in N.status (0 by
# default). Checks how the hand-off file is run: line by line in the session
# directory, CLS, the return marker, Ctrl+C, the prompt of the user's shell
# with X and exit, and the menu's exit status.
# Usage: session_loop.sh BIN_DIR
set -u
bin=${1:?usage: session_loop.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

# The script under test beside the stand-in, as it is installed beside the
# real menu.
install=$e2e_work/install
plan=$e2e_work/plan
home=$e2e_work/home
mkdir -p "$install" "$plan" "$home"
cp "$bin/korvalith" "$install/korvalith"
cat >"$install/korvalith-menu" <<'EOF'
#!/bin/sh
dest=.
while [ $# -gt 0 ]; do
    [ "$1" = --hand-off-folder ] && dest=$2
    shift
done
n=$(($(cat "$PLAN/count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$PLAN/count"
{
    echo "run $n: PATH starts with ${PATH%%:*}"
    echo "run $n: files: $(ls | tr '\n' ' ')"
} >>"$PLAN/log"
echo "STAND-IN MENU RUN $n"
echo "run $n: hand-off folder: $(ls "$dest" | grep -i autoexe | tr '\n' ' ')" >>"$PLAN/log"
if [ -f "$PLAN/$n.bat" ]; then cp "$PLAN/$n.bat" "$dest/$(cat "$PLAN/$n.name" 2>/dev/null || echo AUTOEXE.BAT)"; fi
exit "$(cat "$PLAN/$n.status" 2>/dev/null || echo 0)"
EOF
chmod +x "$install/korvalith-menu"

# A fresh plan and session directory.
new_plan() {
    rm -rf -- "$plan" "$e2e_work/dir"
    mkdir -p "$plan" "$e2e_work/dir/sub"
    : >"$e2e_work/dir/menu.dat"
}
# Starts the session; the pane keeps its exit status on screen when it ends.
start_session() {
    e2e_start "cd $e2e_work/dir && env HOME=$home PLAN=$plan $session_env $install/korvalith $e2e_work/dir; echo \"SESSION ENDED \$?\"; sleep 30"
}
crlf() { printf '%s\r\n' "$@"; }
nl=$'\n'

# ---- a file with the return marker; Ctrl+C stops the program, not the file;
# then a file without one, and X at the prompt of the user's bash.
echo 'PS1="user-bashrc\$ "' >"$home/.bashrc"
session_env="SHELL=/bin/bash"
nap=20.$$  # a long command this run alone has
new_plan
crlf 'CLS' 'echo "line one in $(pwd)"' 'cd sub' 'echo "then in $(pwd)"' \
    'if command -v X >/dev/null; then echo "X is on the PATH"; else echo "no X on the PATH"; fi' \
    'echo "a line that is not a whole command' 'echo "after a bad line" >> ../lines' \
    "sleep $nap" 'echo "after the interrupt" >> ../lines' 'X' 'echo "after the marker" >> ../lines' >"$plan/1.bat"
crlf 'cls' 'echo Type X to return to Main Menu' >"$plan/2.bat"
echo autoexe.bat >"$plan/2.name"
crlf 'CLS' 'echo "third run"' >"$plan/3.bat"
# A hand-off file of the folder's own, in another spelling, is the user's:
# never run, and left as it is.
printf 'echo stale > stale-ran\r\n' >"$e2e_work/dir/AutoExe.Bat"
start_session

e2e_expect 'no X on the PATH'
e2e_expect_absent 'STAND-IN MENU RUN 1'  # cleared by CLS
e2e_expect "line one in $e2e_work/dir\$"
e2e_expect "then in $e2e_work/dir/sub\$"
# Ctrl+C once the long command runs.
for _ in $(seq 100); do
    pgrep -fx "sleep $nap" >/dev/null && break
    sleep 0.05
done
e2e_keys C-c
# The marker brings the menu back, whose file begins with cls.
e2e_expect 'Type X to return to Main Menu'
e2e_expect_absent 'STAND-IN MENU RUN 2'
grep -q '^run 2:' "$plan/log" || e2e_fail "the menu did not run a second time"
e2e_expect 'user-bashrc\$'
e2e_type 'type X; echo "status $?"'
e2e_keys Enter
e2e_expect 'X is a function'
e2e_type 'sh -c "command -v X || echo no X in a child"'
e2e_keys Enter
e2e_expect 'no X in a child'
e2e_type 'X'
e2e_keys Enter
e2e_expect 'third run'
e2e_expect 'user-bashrc\$'
e2e_type 'exit 4'
e2e_keys Enter
e2e_expect 'SESSION ENDED 4'
[ "$(cat "$e2e_work/dir/lines" 2>/dev/null)" = "after a bad line${nl}after the interrupt" ] ||
    e2e_fail "lines after the interrupt: $(cat "$e2e_work/dir/lines" 2>/dev/null)"
grep -q "run 1: PATH starts with $install\$" "$plan/log" || e2e_fail "the menu did not find its own directory first on PATH"
grep -q 'run 1: files: AutoExe.Bat menu.dat sub $' "$plan/log" || e2e_fail "run 1 saw files: $(grep 'run 1: files' "$plan/log")"
[ ! -e "$e2e_work/dir/stale-ran" ] || e2e_fail "the folder's own AutoExe.Bat was run"
# The session's own hand-off files are gone once run: none for runs 2 and 3.
grep -q 'run 3: files: AutoExe.Bat lines menu.dat sub $' "$plan/log" || e2e_fail "run 3 saw files: $(grep 'run 3: files' "$plan/log")"
for n in 1 2 3; do
    grep -q "run $n: hand-off folder: \$" "$plan/log" || e2e_fail "a hand-off file was left for run $n: $(grep "run $n: hand-off" "$plan/log")"
done

# ---- the user's sh: its own ENV file is still read, x brings the menu back.
echo 'PS1="user-envfile\$ "' >"$home/.shrc"
session_env="SHELL=/bin/dash ENV=$home/.shrc"
new_plan
crlf 'CLS' 'echo "no marker here"' >"$plan/1.bat"
echo 6 >"$plan/2.status"
start_session
e2e_expect 'user-envfile\$'
e2e_type 'echo "ENV is now $ENV"'
e2e_keys Enter
e2e_expect "ENV is now $home/.shrc"
e2e_type 'x'
e2e_keys Enter
e2e_expect 'SESSION ENDED 6'

# ---- the user's zsh: its own .zshenv and .zshrc are read, ZDOTDIR is as it
# was, X brings the menu back.
if command -v zsh >/dev/null; then
    echo 'export ZSHENV_READ=yes' >"$home/.zshenv"
    echo 'PROMPT="user-zshrc$ "' >"$home/.zshrc"
    session_env="SHELL=$(command -v zsh)"
    new_plan
    crlf 'CLS' 'echo "no marker here"' >"$plan/1.bat"
    echo 7 >"$plan/2.status"
    start_session
    e2e_expect 'user-zshrc\$'
    e2e_type 'echo "zshenv ${ZSHENV_READ-unread}, ZDOTDIR ${ZDOTDIR-unset}"'
    e2e_keys Enter
    e2e_expect 'zshenv yes, ZDOTDIR unset'
    e2e_type 'X'
    e2e_keys Enter
    e2e_expect 'SESSION ENDED 7'
else
    echo "zsh is not installed: its case is skipped"
fi

# ---- a shell the loop knows no start-up file of: X is a command on that
# shell's PATH alone.
ln -s "$(command -v bash)" "$e2e_work/othershell"
session_env="SHELL=$e2e_work/othershell"
new_plan
crlf 'CLS' 'echo "no marker here"' >"$plan/1.bat"
echo 8 >"$plan/2.status"
start_session
e2e_expect 'user-bashrc\$'
e2e_type 'X'
e2e_keys Enter
e2e_expect 'SESSION ENDED 8'

# ---- a menu that failed: its hand-off file, whole or not, is never run.
session_env="SHELL=/bin/bash"
new_plan
crlf 'echo "must not run" > ran' >"$plan/1.bat"
echo 3 >"$plan/1.status"
start_session
e2e_expect 'SESSION ENDED 3'
[ ! -e "$e2e_work/dir/ran" ] || e2e_fail "the hand-off file of a failed menu was run"

e2e_finish
