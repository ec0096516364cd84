#!/bin/bash
# The session in folders with awkward names: blanks, quotes, a leading dash,
# glob characters, newlines inside and at the end of the name. Around a
# stand-in menu that writes a hand-off file into the folder the session
# names for it and, on its second run, says whether the session removed it.
# Beside each folder stands a decoy: a hand-off file under the name that the
# folder's path has up to its first newline. The session must run and remove
# its own file only, in the menu's folder.
# Usage: session_folders.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: session_folders.sh BIN_DIR}" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/korv-folders.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

mkdir -p "$work/install" "$work/log"
cp "$bin/korvalith" "$work/install/korvalith"
cat >"$work/install/korvalith-menu" <<'EOF_MENU'
#!/bin/sh
dest=.
while [ $# -gt 0 ]; do
    [ "$1" = --hand-off-folder ] && dest=$2
    shift
done
if [ -e "$LOG/ran" ]; then
    if [ -e "$dest/AUTOEXE.BAT" ]; then echo "LEFT BEHIND"; else echo "REMOVED"; fi
    exit 7
fi
: >"$LOG/ran"
printf 'pwd -P >"$LOG/cwd"\r\necho OWN FILE RAN\r\nX\r\n' >"$dest/AUTOEXE.BAT"
exit 0
EOF_MENU
chmod +x "$work/install/korvalith-menu"

nl=$'\n'
failures=0
expected="OWN FILE RAN${nl}REMOVED${nl}korvalith: the menu failed (status 7); the session ends${nl}status 7"
decoy=$'echo DECOY RAN\r\n'

# check NAME ARGS...: a session in the folder $work/parent/NAME, started
# from $work/parent with ARGS (the folder's name by default).
check() {
    local name=$1 out
    shift
    rm -rf -- "$work/parent" "$work/log" && mkdir -p "$work/parent/$name" "$work/log"
    : >"$work/parent/$name/menu.dat"
    # The decoy: the first line of the folder's path, as a file, and the
    # same inside the folder of that name where there is one.
    local first=${name%%"$nl"*}
    if [ "$first" != "$name" ]; then
        if [ -d "$work/parent/$first" ]; then
            printf '%s' "$decoy" >"$work/parent/$first/AUTOEXE.BAT"
        else
            printf '%s' "$decoy" >"$work/parent/$first"
        fi
    fi
    [ $# -gt 0 ] || set -- "$name"
    out=$(cd "$work/parent" && env LOG="$work/log" SHELL=/bin/sh ENV= "$work/install/korvalith" "$@" </dev/null 2>&1
        echo "status $?")
    # Both as pwd printed them, the newline after the name included.
    local cwd folder problem=
    cwd=$(cat "$work/log/cwd" 2>/dev/null && echo .)
    folder=$(cd "$work/parent/$name" && pwd -P && echo .)
    [ "$out" = "$expected" ] || problem="the session's output"
    [ "$cwd" = "$folder" ] || problem="$problem; the file ran in $(printf '%q' "${cwd%?.}")"
    if [ "$first" != "$name" ]; then
        local where=$work/parent/$first
        [ -d "$where" ] && where=$where/AUTOEXE.BAT
        [ "$(cat "$where" 2>/dev/null)" = "${decoy%$'\n'}" ] || problem="$problem; the decoy was removed or changed"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: $(printf '%q' "$name"): $problem"
        printf '%s\n' "$out" | od -c | head -20
        failures=$((failures + 1))
    fi
}

check 'with blanks'
check "it's \"quoted\""
check '-leading dash' -- '-leading dash'
check '-leading dash' './-leading dash'
check '[Aa]*?glob'
check "AUTOEXE.BAT${nl}and more"
check "AUTOEXE.BAT${nl}"
mkdir -p "$work/parent"
check "sub${nl}inner"
check "trailing newline${nl}${nl}"

if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
