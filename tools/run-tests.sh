#!/usr/bin/env bash
# Builds meterdesk and runs every test: a normal build, then a build with
# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer,
# and ThreadSanitizer over the HidBridge plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DMD_SANITIZE=ON -DMD_BUILD_BENCH=OFF
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"

# ThreadSanitizer over the HidBridge plug-in's read thread: only the
# plug-in and its tests. (GCC's -Wstringop-overflow misfires on the TSan
# instrumented udev sender helper.)
tsan_flags="-fsanitize=thread"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$tsan_flags -Wno-stringop-overflow" -DCMAKE_C_FLAGS="$tsan_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$tsan_flags" -DCMAKE_SHARED_LINKER_FLAGS="$tsan_flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$tsan_flags"
cmake --build build/tsan -j"$jobs" --target tst_hidbridge
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j"$jobs" -R '^tst_hidbridge_'
