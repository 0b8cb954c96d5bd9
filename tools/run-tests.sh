#!/usr/bin/env bash
# Builds meterdesk and runs every test: a normal build, then a build with
# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer,
# then each fuzz target for 30 seconds (tools/run-fuzz.sh). A warning in
# either build fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_WERROR=ON
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DMD_SANITIZE=ON -DMD_BUILD_BENCH=OFF -DMD_WERROR=ON
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"

bash tools/run-fuzz.sh 30
