#!/bin/bash
# Which menu a session opens, in a table: the current folder's when it has
# one, else the user's own ($XDG_CONFIG_HOME/korvalith, ~/.config/korvalith
# when unset or not absolute), made from the starter menu on first use,
# else the system's; a folder named on the command line is used as it is.
# Around a stand-in menu that notes the folder it runs in and writes a
# hand-off file that notes where its command runs; its second run ends the
# session. No terminal is needed.
# Usage: session_menus.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: session_menus.sh BIN_DIR}" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/korv-menus.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

install=$work/install
mkdir -p "$install/bin"
cp "$bin/korvalith" "$install/bin/korvalith"
cat >"$install/bin/korvalith-menu" <<'EOF'
#!/bin/sh
dest=.
while [ $# -gt 0 ]; do
    [ "$1" = --hand-off-folder ] && dest=$2
    shift
done
if [ -e "$LOG/ran" ]; then exit 7; fi
: >"$LOG/ran"
pwd -P >"$LOG/menu-folder"
printf 'pwd -P >"$LOG/command-folder"\r\nX\r\n' >"$dest/AUTOEXE.BAT"
exit 0
EOF
chmod +x "$install/bin/korvalith-menu"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# check NAME SETUP EXPECTED-MENU-FOLDER [ARGS...]: SETUP (shell code, run in
# $work) makes the case's folders; the session starts in $work/start with
# HOME=$work/home and the environment SETUP leaves in $work/env. The menu
# must run in EXPECTED-MENU-FOLDER (relative to $work; "none" for no menu,
# status 1 and the advice), the entry's command in $work/start.
check() {
    local name=$1 setup=$2 expected=$3 out status
    shift 3
    rm -rf -- "$work/start" "$work/home" "$work/log" "$work/xdg" "$install/share" "$work/env"
    mkdir -p "$work/start" "$work/home" "$work/log"
    : >"$work/env"
    (cd "$work" && eval "$setup")
    out=$(cd "$work/start" && env -i PATH=/usr/bin:/bin HOME="$work/home" LOG="$work/log" SHELL=/bin/sh \
        $(cat "$work/env") "$install/bin/korvalith" "$@" </dev/null 2>&1)
    status=$?
    if [ "$expected" = none ]; then
        [ "$status" = 1 ] || fail "$name: status $status, not 1"
        [[ $out == *"there is no menu.dat in"* ]] || fail "$name: no advice: $out"
        [ ! -e "$work/log/ran" ] || fail "$name: a menu ran in $(cat "$work/log/menu-folder")"
        return
    fi
    [ "$status" = 7 ] || fail "$name: status $status, not 7: $out"
    [ "$(cat "$work/log/menu-folder" 2>/dev/null)" = "$(cd "$work/$expected" 2>/dev/null && pwd -P)" ] ||
        fail "$name: the menu ran in $(cat "$work/log/menu-folder" 2>/dev/null), not $work/$expected"
    [ "$(cat "$work/log/command-folder" 2>/dev/null)" = "$(cd "$work/start" && pwd -P)" ] ||
        fail "$name: the command ran in $(cat "$work/log/command-folder" 2>/dev/null)"
}

# The user's menu made from the starter: how entries are written, and the
# way to edit it.
starter_made() {
    local file=$work/$1/menu.dat
    head -n 1 "$file" 2>/dev/null | grep -q '^Shell,.*,X$' || fail "$2: no starter menu in $file"
    grep -q '^Edit Menu,' "$file" 2>/dev/null || fail "$2: the starter has no Edit Menu"
}

check 'a menu in the current folder' ': >start/menu.dat' start
check 'MENU.DAT in the current folder' ': >start/MENU.DAT' start
check 'no menu anywhere: the user menu is made' ':' home/.config/korvalith
starter_made home/.config/korvalith 'no menu anywhere'
check 'XDG_CONFIG_HOME set' 'mkdir xdg; echo "XDG_CONFIG_HOME=$PWD/xdg" >env' xdg/korvalith
starter_made xdg/korvalith 'XDG_CONFIG_HOME set'
check 'XDG_CONFIG_HOME not absolute' 'echo XDG_CONFIG_HOME=xdg >env' home/.config/korvalith
check 'a user menu of their own, as MENU.DAT' 'mkdir -p home/.config/korvalith; echo "Mine,ls" >home/.config/korvalith/MENU.DAT' \
    home/.config/korvalith
[ "$(cat "$work/home/.config/korvalith/MENU.DAT")" = "Mine,ls" ] || fail "the user's own menu was changed"
[ ! -e "$work/home/.config/korvalith/menu.dat" ] || fail "a starter menu was made beside the user's own"
check 'the home cannot take a menu; a system menu' \
    ': >home-file; echo "HOME=$PWD/home-file/home" >env; mkdir -p install/share/korvalith; : >install/share/korvalith/menu.dat' \
    install/share/korvalith
check 'the home cannot take a menu; no system menu' ': >home-file; echo "HOME=$PWD/home-file/home" >env' none
check 'a folder named without a menu' 'mkdir -p start/empty' none empty
[ ! -e "$work/home/.config" ] || fail "a folder named on the command line made a user menu"

if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
