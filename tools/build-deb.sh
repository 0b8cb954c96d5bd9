#!/usr/bin/env bash
# Builds the Debian package meterdesk_<version>_<arch>.deb in build/deb/:
# a release build for /usr without tests and benchmarks, then cpack.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DMD_BUILD_TESTS=OFF -DMD_BUILD_BENCH=OFF
cmake --build build/deb -j"$(nproc)"
(cd build/deb && cpack -G DEB)
ls build/deb/meterdesk_*.deb
