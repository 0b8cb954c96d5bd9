#!/usr/bin/env bash
# Builds the Debian package meterdesk_<version>_<arch>.deb: a release build
# for /usr without tests and benchmarks, then cpack.
#   build-deb.sh [--no-deps] [BUILD-FOLDER]
# BUILD-FOLDER defaults to build/deb; --no-deps skips tools/install-deps.sh
# (the package test, which must not install anything). Builds with
# CMAKE_BUILD_PARALLEL_LEVEL jobs when that is set, all cores otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=yes
if [ "${1:-}" = --no-deps ]; then
    deps=no
    shift
fi
build=${1:-build/deb}
[ "$deps" = yes ] && bash tools/install-deps.sh

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DMD_BUILD_TESTS=OFF -DMD_BUILD_BENCH=OFF
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd "$build" && cpack -G DEB)
ls "$build"/meterdesk_*.deb
