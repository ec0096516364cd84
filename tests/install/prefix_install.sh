#!/bin/bash
# Installs the build into a fresh prefix with cmake --install, checks the
# installation (check_installed.sh), then removes every file the install
# manifest names and checks that nothing is left behind.
# Usage: prefix_install.sh BUILD_DIR SOURCE_DIR [CMAKE]
set -u
build=${1:?usage: prefix_install.sh BUILD_DIR SOURCE_DIR [CMAKE]}
source_dir=${2:?usage: prefix_install.sh BUILD_DIR SOURCE_DIR [CMAKE]}
cmake=${3:-cmake}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/korv-prefix.XXXXXX") || exit 1
trap 'rm -rf -- "$prefix"' EXIT

manifest=$prefix.manifest
"$cmake" --install "$build" --prefix "$prefix" >"$manifest.log" 2>&1 || {
    cat "$manifest.log" >&2
    rm -f -- "$manifest.log"
    echo "FAIL: cmake --install" >&2
    exit 1
}
rm -f -- "$manifest.log"
bash "$source_dir/tests/install/check_installed.sh" "$prefix" "$source_dir" || exit 1

# Every file installed is one the manifest names, so the manifest undoes
# the install.
# The manifest has no line end after its last name.
while IFS= read -r file || [ -n "$file" ]; do rm -f -- "$file"; done <"$build/install_manifest.txt"
left=$(find "$prefix" ! -type d)
if [ -n "$left" ]; then
    echo "FAIL: left behind after removing the manifest's files:" >&2
    echo "$left" >&2
    exit 1
fi
echo "the install into a prefix passed"
