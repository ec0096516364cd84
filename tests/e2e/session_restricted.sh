#!/bin/bash
# A restricted session, for a shared account, in a real pseudo-terminal
# under an interactive bash with job control: text typed at the parameter
# prompt reaches the command as one argument and runs nothing; Insert and
# Delete change nothing; an entry without the return marker brings the menu
# back; Ctrl+Z stops neither the menu nor what it runs; the session's PATH
# is the system's; Esc ends the session. Where this script is the account's
# login shell in the password database, the session is restricted without
# the option (checked where a mount namespace can show another database).
# Usage: session_restricted.sh BIN_DIR
set -u
bin=${1:?usage: session_restricted.sh BIN_DIR}
. "$(dirname -- "$0")/pty_session.bash"

menu=$e2e_work/menu
out=$e2e_work/out
tmp=$e2e_work/tmp
mkdir -p "$menu" "$out" "$tmp" "$e2e_work/evil"
cat >"$out/args.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$out/args"
EOF
chmod +x "$out/args.sh"
printf '%s\r\n' \
    "Say -,$out/args.sh,X" \
    "NoX,echo \"\$PATH\" > $out/path" \
    "Sleep,sleep 3; echo slept > $out/slept,X" \
    >"$menu/menu.dat"
cp "$menu/menu.dat" "$out/menu.before"
# A program of the user's own that the session must not pick up.
printf '#!/bin/sh\necho evil > %s/evil-ran\n' "$out" >"$e2e_work/evil/stty"
chmod +x "$e2e_work/evil/stty"

# Waits for the file $1 to hold something.
wait_file() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# start [OPTION]: an interactive bash with job control in the pane, and
# the session typed at its prompt.
start() {
    e2e_start "env -i HOME=$out TERM=screen PATH=$e2e_work/evil:/usr/bin:/bin TMPDIR=$tmp PS1='OUTER\$ ' bash --norc --noprofile -i"
    e2e_expect 'OUTER\$ $'
    e2e_tmux send-keys -t e2e -l "cd $menu && KORVALITH_PACE=0.1 KORVALITH_BLINK=off $1; echo \"SESSION ENDED \$?\""
    e2e_keys Enter
    e2e_expect 'Say -'
    e2e_settle
}

start "$bin/korvalith --restricted"

# ---- the parameter: one argument, nothing run
typed="a b; touch $out/p1 \$(touch $out/p2) \`touch $out/p3\` 'q\"x"
e2e_keys Enter
sleep 0.5
e2e_type "$typed"
e2e_keys Enter
wait_file "$out/args" || e2e_fail "the entry with a parameter did not run"
[ "$(cat "$out/args")" = "1${nl:=$'\n'}$typed" ] ||
    e2e_fail "the parameter arrived as $(cat "$out/args" | tr '\n' '|'), not as one argument"
for planted in p1 p2 p3; do
    [ -e "$out/$planted" ] && e2e_fail "the text typed at the prompt ran a command ($planted)"
done
e2e_expect 'Say -'
e2e_settle

# ---- Insert and Delete change nothing
for key in IC DC; do
    e2e_settle
    e2e_keys "$key"
    e2e_expect 'The menu cannot be changed:'
    e2e_expect 'this session is restricted'
    e2e_keys Enter
    e2e_wait_for 'cannot be changed' 1 && sleep 0.5
    e2e_wait_for 'cannot be changed' 1 && e2e_fail "$key: the dialog stayed after Enter"
done
cmp -s "$menu/menu.dat" "$out/menu.before" || e2e_fail "the restricted menu changed"

# ---- an entry without the return marker: the menu again, no prompt; the
# session's own PATH
e2e_settle
e2e_keys Down
sleep 0.3
e2e_keys Enter
wait_file "$out/path" || e2e_fail "the entry without X did not run"
[ "$(cat "$out/path")" = /usr/local/bin:/usr/bin:/bin ] || e2e_fail "the entries ran with PATH $(cat "$out/path")"
e2e_expect 'NoX'
e2e_expect_absent 'X brings the menu back'
[ -e "$out/evil-ran" ] && e2e_fail "the session ran a program from the PATH it was given"

# ---- Ctrl+Z, in the menu and in a running command: nothing stops
e2e_settle
e2e_keys C-z
sleep 0.5
e2e_expect_absent 'Stopped|OUTER'
# A stop sent from outside: the menu keeps it ignored too. The menu is the
# one under this pane's session, not another test's.
shell_pid=$(e2e_tmux display -p -t e2e '#{pane_pid}')
session_pid=$(pgrep -P "$shell_pid" | head -1)
menu_pid=
[ -n "$session_pid" ] && menu_pid=$(pgrep -P "$session_pid" -f korvalith-menu | head -1)
[ -n "$menu_pid" ] || e2e_fail "no menu process under the session"
[ -n "$menu_pid" ] && kill -TSTP "$menu_pid"
sleep 0.5
[ -n "$menu_pid" ] && [ "$(cut -d' ' -f3 "/proc/$menu_pid/stat" 2>/dev/null)" = T ] &&
    e2e_fail "the menu stopped at SIGTSTP" && kill -CONT "$menu_pid"
e2e_expect_absent 'Stopped|OUTER'
e2e_keys Down
sleep 0.3
e2e_keys Enter
for _ in $(seq 100); do
    [ -n "$session_pid" ] && pgrep -f "^sleep 3\$" -g "$(ps -o pgid= -p "$session_pid" | tr -d ' ')" >/dev/null && break
    sleep 0.05
done
e2e_keys C-z
sleep 0.3
e2e_keys C-z
wait_file "$out/slept" || e2e_fail "the command stopped at Ctrl+Z"
e2e_expect 'Sleep'
e2e_expect_absent 'Stopped|OUTER'

# ---- Esc ends the session
e2e_settle
e2e_keys Escape
e2e_expect 'SESSION ENDED 0'
e2e_expect_absent 'X brings the menu back'
[ -z "$(ls -A "$tmp")" ] || e2e_fail "the session left $(ls -A "$tmp") behind"

# ---- the account's login shell: restricted with no option
if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
    getent passwd 0 | sed "s|:[^:]*\$|:$bin/korvalith|" >"$e2e_work/passwd"
    start "unshare --mount sh -c 'mount --bind $e2e_work/passwd /etc/passwd && exec $bin/korvalith'"
    e2e_keys IC
    e2e_expect 'this session is restricted'
    e2e_keys Enter
    sleep 0.5
    e2e_keys Escape
    e2e_expect 'SESSION ENDED 0'
    e2e_expect_absent 'X brings the menu back'
else
    echo "skipped: the login-shell case needs the superuser and a mount namespace"
fi

e2e_finish
