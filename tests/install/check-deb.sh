#!/usr/bin/env bash
# Builds the Debian package with tools/build-deb.sh in its own release tree
# and has lintian check it: no error and no warning may remain. Skipped
# (exit 77) when lintian is not installed.
#   check-deb.sh <source folder> <build folder for the package>
set -uo pipefail
source=$1
build=$2
if ! command -v lintian >/dev/null; then
    echo "SKIP lintian is not installed (Debian package lintian; tools/install-deps.sh installs it)"
    exit 77
fi
rm -f "$build"/meterdesk_*.deb
if ! CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} bash "$source/tools/build-deb.sh" --no-deps "$build" \
        >"$build.log" 2>&1; then
    echo "FAIL tools/build-deb.sh"; tail -n 40 "$build.log"; exit 1
fi
debs=("$build"/meterdesk_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL no package in $build"; exit 1; }
echo "lintian ${debs[0]}"
# Errors and warnings fail; --no-tag-display-limit shows every instance.
lintian --fail-on error,warning --tag-display-limit 0 "${debs[0]}"
