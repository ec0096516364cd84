#!/bin/bash
# Checks an installation of Korvalith under PREFIX as a user meets it: the
# files where they belong, the options of every program, the manual pages
# through man, and a whole session in tmux run from the installed files
# alone, starting in a folder without a menu as a new user does.
# Usage: check_installed.sh PREFIX SOURCE_DIR
set -u
prefix=$(cd -- "${1:?usage: check_installed.sh PREFIX SOURCE_DIR}" && pwd) || exit 1
source_dir=$(cd -- "${2:?usage: check_installed.sh PREFIX SOURCE_DIR}" && pwd) || exit 1
. "$source_dir/tests/e2e/pty_session.bash"

# ---- The files.
for program in korvalith korvalith-menu korvscrn; do
    [ -x "$prefix/bin/$program" ] || e2e_fail "$prefix/bin/$program is missing or not executable"
done
for page in man1/korvalith.1 man1/korvalith-menu.1 man1/korvscrn.1 man5/menu.dat.5; do
    [ -f "$prefix/share/man/$page.gz" ] || e2e_fail "no manual page $page.gz"
done
cmp -s "$prefix/share/korvalith/menu.dat" "$source_dir/demo/menu.dat" || e2e_fail "the demo menu is not installed"

# ---- The version, one for all: each program's --version, the manual
# pages and the changelog show the one CMakeLists.txt gives.
version=$(sed -n 's/^project(Korvalith VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || e2e_fail "no version in CMakeLists.txt"

# ---- The licence and the changelog, as Debian keeps them.
doc=$prefix/share/doc/korvalith
copyright=$doc/copyright
if [ -f "$copyright" ]; then
    [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        e2e_fail "the copyright file is not in the machine-readable format: $(head -1 "$copyright")"
    grep -qx 'Copyright: 2026 The Korvalith developers' "$copyright" || e2e_fail "the copyright file names no holder"
    grep -qx 'License: Expat' "$copyright" || e2e_fail "the copyright file names no licence"
    # The licence's text, as LICENSE has it after its copyright line.
    sed -n '/^License: Expat$/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//' >"$e2e_work/licence"
    sed '1,/^Copyright (c)/d' "$source_dir/LICENSE" | sed '/./,$!d' >"$e2e_work/licence-source"
    cmp -s "$e2e_work/licence" "$e2e_work/licence-source" || e2e_fail "the copyright file's licence is not LICENSE's"
else
    e2e_fail "no copyright file in $doc"
fi
if [ -f "$doc/changelog.gz" ]; then
    gzip -dc "$doc/changelog.gz" >"$e2e_work/changelog" || e2e_fail "changelog.gz is not gzip"
    out=$(dpkg-parsechangelog -l "$e2e_work/changelog" -S Version 2>&1)
    [ "$out" = "$version" ] || e2e_fail "the changelog's newest version is not $version: $out"
else
    e2e_fail "no changelog.gz in $doc"
fi

# ---- The options of every program, without a terminal.
for program in korvalith korvalith-menu korvscrn; do
    out=$(setsid "$prefix/bin/$program" --help </dev/null 2>&1)
    status=$?
    [ $status -eq 0 ] && [[ $out == "usage: $program "* ]] || e2e_fail "$program --help ($status): $out"
    for section in Options: Environment: "Exit status:"; do
        [[ $out == *"$section"* ]] || e2e_fail "$program --help has no $section"
    done
    out=$(setsid "$prefix/bin/$program" --version </dev/null 2>&1)
    [ "$out" = "$program $version" ] || e2e_fail "$program --version said: $out"
    out=$(setsid "$prefix/bin/$program" --no-such-option </dev/null 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] && [[ $out == *"usage: $program "* ]] || e2e_fail "$program with a wrong option ($status): $out"
done

# ---- The manual pages, as man finds them, without a warning from groff.
man_page() { MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -M "$prefix/share/man" "$@"; }
for page in "korvalith|korvalith - a full-screen program launcher session" \
    "korvalith-menu|korvalith-menu - the Korvalith menu screen" \
    "korvscrn|korvscrn - paint the backdrop" \
    "5 menu.dat|menu.dat - the menu file of Korvalith"; do
    name=${page%%|*}
    # shellcheck disable=SC2086
    text=$(man_page $name 2>"$e2e_work/man-warnings" | sed "s/.\x08//g")
    [[ $text == *"${page#*|}"* ]] || e2e_fail "man $name does not show its page: $(echo "$text" | head -5)"
    [[ $(echo "$text" | tail -1) == "Korvalith $version "* ]] || e2e_fail "man $name's foot names no version $version: $(echo "$text" | tail -1)"
    [ -s "$e2e_work/man-warnings" ] && e2e_fail "man $name warns: $(cat "$e2e_work/man-warnings")"
done

# ---- The pages as mandoc and lexgrog read them: no warning (the date
# among them), and the name line that whatis and apropos show.
if command -v mandoc >/dev/null; then
    for page in man1/korvalith.1 man1/korvalith-menu.1 man1/korvscrn.1 man5/menu.dat.5; do
        lint=$(gzip -dc "$prefix/share/man/$page.gz" | mandoc -Tlint -W warning 2>&1)
        [ -z "$lint" ] || e2e_fail "mandoc -Tlint on $page: $lint"
    done
else
    echo "mandoc is not installed: the pages were not linted"
fi
for page in "man1/korvalith.1|korvalith - a full-screen" "man5/menu.dat.5|menu.dat - the menu file"; do
    out=$(lexgrog "$prefix/share/man/${page%%|*}.gz" 2>&1)
    [[ $out == *": \"${page#*|}"* ]] || e2e_fail "lexgrog reads no name line in ${page%%|*}: $out"
done

# ---- Completion, where bash-completion and zsh look for it: in each shell
# in a pane of its own, a word is typed, then Tab, and the line is read
# back.
for program in korvalith korvalith-menu korvscrn; do
    [ -f "$prefix/share/bash-completion/completions/$program" ] || e2e_fail "no bash completion for $program"
done
[ -f "$prefix/share/zsh/vendor-completions/_korvalith" ] || e2e_fail "no zsh completion"
completion_dir=$e2e_work/completion
mkdir -p "$completion_dir/menus"
: >"$completion_dir/entries"
completion_shells=(bash)
command -v zsh >/dev/null && completion_shells+=(zsh) || echo "zsh is not installed: its completion was not tried"
for shell in "${completion_shells[@]}"; do
    if [ "$shell" = bash ]; then
        start="bash --norc --noprofile"
        setup="for f in '$prefix'/share/bash-completion/completions/*; do . \"\$f\"; done"
    else
        start="zsh -f"
        setup="fpath=('$prefix/share/zsh/vendor-completions' \$fpath); autoload -U compinit; compinit -u -D"
    fi
    while IFS='|' read -r typed expected; do
        [ -n "$typed" ] || continue
        e2e_start "cd '$completion_dir' && PATH='$prefix/bin':/usr/bin:/bin PS1='ready> ' $start"
        e2e_type "$setup"
        e2e_keys Enter
        e2e_type "clear"
        e2e_keys Enter
        sleep 0.3
        e2e_type "$typed"
        e2e_keys Tab
        e2e_wait_for "^ready> $expected" 5 || e2e_fail "$shell: $typed then Tab did not give /$expected/"
    done <<'EOF'
korvalith-menu --sel|korvalith-menu --select=
korvalith-menu --ver|korvalith-menu --version
korvalith-menu --entry-file=ent|korvalith-menu --entry-file=entries
korvscrn --h|korvscrn --help
korvalith --v|korvalith --version
korvalith me|korvalith menus/
EOF
done

# ---- A session from the installed files alone: nothing of the build on
# the PATH, a home of its own, a folder without a menu.
home=$e2e_work/home
work="$e2e_work/my menu"
mkdir -p "$home" "$work"
echo 'PS1="installed-prompt\$ "' >"$home/.bashrc"
session_env="HOME='$home' SHELL=/bin/bash PATH='$prefix/bin':/usr/bin:/bin"

# A folder named without a menu is only told how to start one.
out=$(cd "$work" && env HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" korvalith . 2>&1 </dev/null)
status=$?
[ $status -eq 1 ] || e2e_fail "korvalith without a menu.dat ended with $status"
[ ! -e "$work/menu.dat" ] || e2e_fail "korvalith created a menu.dat"
[ ! -e "$home/.config" ] || e2e_fail "korvalith . made a menu of the user's own"
copy=$(echo "$out" | sed -n 's/^Start from the demo menu: *//p')
[[ $copy == "cp $prefix/share/korvalith/menu.dat "* ]] || e2e_fail "no way to start from the demo: $out"
# The command it gives works as it is written.
(cd "$work" && eval "$copy") || e2e_fail "the command it gives failed: $copy"
cmp -s "$work/menu.dat" "$source_dir/demo/menu.dat" || e2e_fail "the command it gives did not copy the demo"

e2e_start "cd '$work' && env $session_env korvalith; echo \"SESSION ENDED \$?\"; sleep 30"
e2e_expect 'Korvalith  program launcher'
e2e_expect 'Folder Sizes'
e2e_expect 'Enter Run  Esc Leave'
# Down to the second entry, Files: its listing, then Enter for the menu.
sleep 0.3
e2e_keys Down
e2e_keys Enter
e2e_expect 'Press Enter for the menu'
e2e_expect ' menu\.dat'
e2e_keys Enter
e2e_expect 'Folder Sizes'
# Esc, the prompt of the user's shell, exit.
e2e_keys Escape
e2e_expect 'Type X to return to Main Menu'
e2e_expect 'installed-prompt\$ $'
e2e_type 'exit'
e2e_keys Enter
e2e_expect 'SESSION ENDED 0'

e2e_finish
