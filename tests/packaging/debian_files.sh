#!/bin/bash
# The package's changelog and copyright file as their makers write them from
# CHANGELOG.md and LICENSE: a changelog in the shape kept, byte for byte and
# as dpkg reads it, and one table of files out of shape, each refused with
# the line and the cause and a failing status.
# Usage: debian_files.sh SOURCE_DIR
set -u
source_dir=$(cd -- "${1:?usage: debian_files.sh SOURCE_DIR}" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/korv-debian.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
changelog() { sh "$source_dir/packaging/debian-changelog" "$1" korvalith "$2" 'A Packager <a@example.org>'; }

# ---- A changelog in shape: the introduction and Unreleased left out, long
# entries rewrapped, backquotes dropped, the day of the week found.
cat >"$work/good.md" <<'MD'
# Changelog

An introduction, with a line that is not an entry.

## [Unreleased]

### Added
- Not in a version yet.

## [1.2.0] - 2027-03-01

### Added

- `korvalith --keys` shows each key, and this entry is long enough to be
  wrapped at seventy-eight columns, with a word that is longer than a whole line can hold: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa

### Fixed
- One.
- Two.

## [1.1.0] - 2026-12-26
### Changed
- Three.
MD
cat >"$work/good.expected" <<'TXT'
korvalith (1.2.0) unstable; urgency=medium

  * Added:
    - korvalith --keys shows each key, and this entry is long enough to be
      wrapped at seventy-eight columns, with a word that is longer than a
      whole line can hold:
      aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa

  * Fixed:
    - One.
    - Two.

 -- A Packager <a@example.org>  Mon, 01 Mar 2027 00:00:00 +0000

korvalith (1.1.0) unstable; urgency=medium

  * Changed:
    - Three.

 -- A Packager <a@example.org>  Sat, 26 Dec 2026 00:00:00 +0000
TXT
if changelog "$work/good.md" 1.2.0 >"$work/good.out" 2>"$work/good.err"; then
    diff -u "$work/good.expected" "$work/good.out" >&2 || fail "the changelog is not written as expected"
    [ -s "$work/good.err" ] && fail "the changelog maker said: $(cat "$work/good.err")"
    versions=$(dpkg-parsechangelog -l "$work/good.out" --format rfc822 --all 2>&1 | sed -n 's/^Version: //p' | tr '\n' ' ')
    [ "$versions" = "1.2.0 1.1.0 " ] || fail "dpkg reads the versions as: $versions"
else
    fail "a changelog in shape was refused: $(cat "$work/good.err")"
fi

# ---- Files out of shape: refused, naming the line and the cause.
# name | version the build makes | CHANGELOG.md | the message expected
refusals=(
    "an older version|1.3.0|## [1.2.0] - 2027-03-01\n### Added\n- One.|:1: the newest version is 1.2.0, and the build makes 1.3.0"
    "dates out of order|1.2.0|## [1.2.0] - 2026-01-01\n### Added\n- One.\n## [1.1.0] - 2026-02-01\n### Added\n- Two.|:4: the sections are newest first: 1.1.0 is dated 2026-02-01, after 2026-01-01"
    "a bad heading|1.2.0|## 1.2.0 (2027-03-01)\n### Added\n- One.|:1: a version heading is"
    "no such date|1.2.0|## [1.2.0] - 2027-13-01\n### Added\n- One.|:1: no such date: 2027-13-01"
    "a paragraph in a section|1.2.0|## [1.2.0] - 2027-03-01\n### Added\n- One.\n\nSome words.|:5: not an entry, a heading or a blank line: Some words."
    "an entry without a heading|1.2.0|## [1.2.0] - 2027-03-01\n- One.|:2: an entry comes under a heading"
    "a heading without entries|1.2.0|## [1.2.0] - 2027-03-01\n### Added\n- One.\n### Fixed\n\n## [1.1.0] - 2026-03-01\n### Added\n- Two.|:6: \"### Fixed\" has no entries"
    "a version without entries|1.2.0|## [1.2.0] - 2027-03-01\n|the section for 1.2.0 has no entries"
    "Unreleased after a version|1.2.0|## [1.2.0] - 2027-03-01\n### Added\n- One.\n## [Unreleased]\n### Added\n- Two.|:4: \"## [Unreleased]\" goes before every version"
    "no version at all|1.2.0|# Changelog\n\nNothing yet.|no version section"
)
for row in "${refusals[@]}"; do
    IFS='|' read -r name version text message <<<"$row"
    printf '%b\n' "$text" >"$work/bad.md"
    if changelog "$work/bad.md" "$version" >/dev/null 2>"$work/bad.err"; then
        fail "$name: accepted"
    elif ! grep -qF -- "$message" "$work/bad.err"; then
        fail "$name: said \"$(cat "$work/bad.err")\", not \"$message\""
    fi
done

# ---- The copyright file: the holder and the licence's text from LICENSE.
printf 'MIT License\n\nCopyright (c) 2030 Someone Else\n\nFirst paragraph.\n\nSecond.\n\n' >"$work/LICENSE"
printf '%s\n' \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    'Upstream-Name: Korvalith' \
    'Upstream-Contact: A Packager <a@example.org>' \
    '' \
    'Files: *' \
    'Copyright: 2030 Someone Else' \
    'License: Expat' \
    ' First paragraph.' \
    ' .' \
    ' Second.' >"$work/copyright.expected"
sh "$source_dir/packaging/debian-copyright" "$work/LICENSE" Korvalith 'A Packager <a@example.org>' >"$work/copyright.out" ||
    fail "the copyright maker failed"
diff -u "$work/copyright.expected" "$work/copyright.out" >&2 || fail "the copyright file is not written as expected"
printf 'MIT License\n\nNo holder here.\n' >"$work/LICENSE"
if sh "$source_dir/packaging/debian-copyright" "$work/LICENSE" Korvalith x >/dev/null 2>"$work/bad.err"; then
    fail "a LICENSE without a copyright line was accepted"
fi
grep -q 'no "Copyright (c) YEAR HOLDER" line' "$work/bad.err" || fail "a LICENSE without a holder: $(cat "$work/bad.err")"

((failures == 0)) && echo "the package's changelog and copyright file are made as they should be"
exit $((failures > 0))
