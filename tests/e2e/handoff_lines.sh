#!/bin/bash
# The session loop on hand-off files of every shape, around a stand-in menu
# that writes the file of the case and ends: what runs, what clears the
# screen, and whether the menu comes back. No terminal is needed: the output
# is read from a pipe, and a prompt reads its commands from standard input.
# Usage: handoff_lines.sh BIN_DIR
set -u
bin=$(cd -- "${1:?usage: handoff_lines.sh BIN_DIR}" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/korv-lines.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

mkdir -p "$work/install" "$work/dir"
cp "$bin/korvalith" "$work/install/korvalith"
# Run 1 writes the case's file; run 2, if the file brings the menu back,
# says so and ends the session with status 7.
cat >"$work/install/korvalith-menu" <<'EOF'
#!/bin/sh
dest=.
while [ $# -gt 0 ]; do
    [ "$1" = --hand-off-folder ] && dest=$2
    shift
done
if [ -e "$CASE_FILE.ran" ]; then
    echo "MENU AGAIN"
    exit 7
fi
: >"$CASE_FILE.ran"
cp "$CASE_FILE" "$dest/AUTOEXE.BAT"
exit 0
EOF
chmod +x "$work/install/korvalith-menu"

nl=$'\n'
clear=$'\033[H\033[2J'
failures=0

# check NAME FILE-BYTES EXPECTED-OUTPUT: the session's standard output and
# error, with "exit 5" typed at the prompt if the file leaves one.
check() {
    local name=$1 bytes=$2 expected=$3 out
    rm -rf -- "$work/dir" && mkdir -p "$work/dir" && : >"$work/dir/menu.dat"
    printf '%s' "$bytes" >"$work/case"
    rm -f -- "$work/case.ran"
    out=$(cd "$work/dir" && echo 'exit 5' | env CASE_FILE="$work/case" SHELL=/bin/sh PS1= ENV= \
        "$work/install/korvalith" 2>&1; echo "status $?")
    # An interactive shell without a terminal says so; that is not the case's.
    out=$(printf '%s\n' "$out" | grep -v "can't access tty; job control turned off")
    if [ "$out" != "$expected" ]; then
        echo "FAIL: $name"
        echo "--- expected:"
        printf '%s\n' "$expected" | od -c | head -20
        echo "--- got:"
        printf '%s\n' "$out" | od -c | head -20
        failures=$((failures + 1))
    fi
}

back='korvalith: the menu failed (status 7); the session ends
status 7'
# The session's line under the hint, then its marked prompt (PS1 is empty
# here), where "exit 5" is read.
prompt='[korvalith] X brings the menu back, exit leaves the session.
[korvalith] status 5'

check "lines in order, then the marker" \
    $'echo one\r\necho two\r\nX\r\necho after the marker\r\n' \
    "one${nl}two${nl}MENU AGAIN${nl}$back"
check "a lone LF stays inside its line" \
    $'printf \'[%s]\\n\' \'a\nb\'\r\nX\r\n' \
    $'[a\nb]\nMENU AGAIN\n'"$back"
check "a last line without its CR LF still runs" \
    $'echo one\r\necho last' \
    $'one\nlast\n'"$prompt"
check "a last line X without its CR LF is the marker" \
    $'echo one\r\nX' \
    $'one\nMENU AGAIN\n'"$back"
check "the lower-case marker" \
    $'echo one\r\nx\r\n' \
    $'one\nMENU AGAIN\n'"$back"
check "the marker with blanks around it" \
    $'echo one\r\n \t X  \r\n' \
    $'one\nMENU AGAIN\n'"$back"
check "CLS in any case clears the screen and runs nothing" \
    $'CLS\r\necho a\r\nCls\r\necho b\r\n cLs \r\necho c\r\n' \
    "${clear}a${nl}${clear}b${nl}${clear}c${nl}$prompt"
check "two letters X are a command, not the marker" \
    $'XX 2>/dev/null || echo "no XX"\r\necho still here\r\n' \
    $'no XX\nstill here\n'"$prompt"
check "an empty file leaves the prompt" \
    '' \
    "$prompt"

if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
