#!/bin/bash
# The three programs' options in GNU form: long options shortened to a
# unique prefix, --name=value, -- ending the options; the exit status of
# each answer, 1 when --help or --version cannot be written; and the
# terminals the menu refuses to draw on, each with one line and status 1.
# Usage: options.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: options.sh BIN_DIR}" && pwd) || exit 1
here=$(cd -- "$(dirname -- "$0")" && pwd)
. "$here/pty_session.bash"

# The entry file the session names must be a regular file of the user's
# own other than the menu: not the menu by another name, a FIFO nobody
# reads, or a link.
printf 'A,a\n' >"$e2e_work/menu.dat"
ln "$e2e_work/menu.dat" "$e2e_work/same"
mkfifo "$e2e_work/fifo"
ln -s elsewhere "$e2e_work/link"

# A table: program, arguments, the status, and a pattern that standard
# error (after "program: ") matches; "-" for a run that says nothing there.
# Without a terminal the menu ends with 1 saying it needs one: the options
# themselves were taken.
while IFS='|' read -r program arguments status pattern; do
    [ -n "$program" ] || continue
    out=$(cd "$e2e_work" && eval "setsid \"\$bin/\$program\" $arguments" </dev/null 2>&1 >/dev/null)
    got=$?
    if [ "$pattern" = - ]; then
        [ $got -eq "$status" ] && [ -z "$out" ] || e2e_fail "$program $arguments: status $got, said: $out"
    else
        [ $got -eq "$status" ] && [[ $out == "$program: "$pattern* ]] ||
            e2e_fail "$program $arguments: status $got (not $status), said: $out"
    fi
done <<'EOF'
korvalith-menu|--select=3|1|*needs a terminal
korvalith-menu|--select 3 --entry-file=x|1|*needs a terminal
korvalith-menu|--sel=60|1|*needs a terminal
korvalith-menu|--|1|*needs a terminal
korvalith-menu|--vers|0|-
korvalith-menu|--he|0|-
korvalith-menu|-h|0|-
korvalith-menu|--select=0|2|--select needs an entry number
korvalith-menu|--select|2|option '--select' requires an argument
korvalith-menu|--entry-file=|2|--entry-file needs a file name
korvalith-menu|--entry-file=menu.dat|2|--entry-file must name a file of your own other than the menu: menu.dat is the menu
korvalith-menu|--entry-file same|2|--entry-file must name a file of your own other than the menu: same is the menu
korvalith-menu|--entry-file=fifo|2|--entry-file must name a file of your own other than the menu: fifo is not a regular file
korvalith-menu|--entry-file=link|2|--entry-file must name a file of your own other than the menu: link is a symbolic link
korvalith-menu|--help=1|2|option '--help' doesn't allow an argument
korvalith-menu|--bogus|2|unrecognized option '--bogus'
korvalith-menu|-x|2|invalid option -- 'x'
korvalith-menu|menu.dat|2|unexpected argument menu.dat
korvalith-menu|--select 2 --keys|2|--keys is an option of its own
korvscrn|--vers|0|-
korvscrn|--he|0|-
korvscrn|--|0|-
korvscrn|--bogus|2|unrecognized option '--bogus'
korvscrn|-x|2|invalid option -- 'x'
korvscrn|here|2|unexpected argument here
korvalith|--vers|0|-
korvalith|--he|0|-
korvalith|-h|0|-
korvalith|--help=1|2|option '--help' doesn't allow an argument
korvalith|--bogus|2|unrecognized option '--bogus'
korvalith|-x|2|invalid option -- 'x'
korvalith|a b|2|one folder only
korvalith|/etc/passwd|2|cannot work in /etc/passwd: not a directory
korvalith|/no/such/folder|2|cannot work in /no/such/folder: no such directory
korvalith|-- --help|2|cannot work in --help: no such directory
EOF

# A session marker that names no session of this user on this terminal
# (process 1, 0, -1, this shell, a dead process) does not stop a session
# from starting: here it goes on to the menu, which has no terminal.
for marker in 1 0 -1 $$ 99999999; do
    out=$(cd "$e2e_work" && KORVALITH_SESSION=$marker setsid "$bin/korvalith" . </dev/null 2>&1 >/dev/null)
    [[ $out != *"a session is running already"* && $out == *"needs a terminal"* ]] ||
        e2e_fail "KORVALITH_SESSION=$marker: $out"
done

# The usage line goes with every wrong option.
out=$(setsid "$bin/korvalith" --bogus 2>&1 </dev/null)
[[ $out == *"usage: korvalith "* ]] || e2e_fail "korvalith --bogus gave no usage line: $out"

# --help and --version into a file that takes nothing: status 1.
for program in korvalith korvalith-menu korvscrn; do
    for option in --help --version; do
        setsid "$bin/$program" $option </dev/null >/dev/full 2>/dev/null
        got=$?
        [ $got -eq 1 ] || e2e_fail "$program $option >/dev/full: status $got"
        out=$(setsid "$bin/$program" $option </dev/null 2>/dev/null)
        [ $? -eq 0 ] && [ -n "$out" ] || e2e_fail "$program $option: nothing written"
    done
done

# ---- Terminals the menu cannot drive: one line, status 1, nothing drawn,
# and terminals it can, which draw. Each run is in a pane of tmux, whose
# own screen shows whatever the menu would have drawn.
menu=$e2e_work/menu
mkdir -p "$menu"
printf 'One,X\r\n' >"$menu/menu.dat"
while IFS='|' read -r term redirect expect reason; do
    [ -n "$term" ] || continue
    rm -f "$e2e_work/out" "$e2e_work/err"
    e2e_start "cd $menu && TERM=$term PATH=$bin:\$PATH $bin/korvalith-menu $redirect 2>$e2e_work/err; echo \"MENU ENDED \$?\"; sleep 30"
    if [ "$expect" = refused ]; then
        e2e_expect 'MENU ENDED 1'
        err=$(cat "$e2e_work/err")
        [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == "korvalith-menu: "*"$reason"* ]] ||
            e2e_fail "TERM=$term $redirect: said: $err"
        e2e_expect_absent 'Korvalith  program launcher'
        [ ! -s "$e2e_work/out" ] || e2e_fail "TERM=$term $redirect: wrote $(wc -c <"$e2e_work/out") bytes into the file"
        [ ! -e "$menu/autoexe.bat" ] || e2e_fail "TERM=$term $redirect: a hand-off file was written"
    else
        e2e_expect 'Enter Run  Esc Leave'
        e2e_keys Escape
        e2e_expect 'MENU ENDED 0'
        rm -f "$menu/autoexe.bat"
    fi
done <<EOF
dumb||refused|TERM=dumb names a terminal that cannot place the cursor
dumb|>$e2e_work/out|refused|TERM=dumb names a terminal that cannot place the cursor
ansi||drawn
xterm-256color|>$e2e_work/out|refused|standard output must be the terminal
xterm-256color||drawn
vt100||drawn
EOF
e2e_finish
