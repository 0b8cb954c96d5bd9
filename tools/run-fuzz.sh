#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the core library) and runs every one at
# the same time, each for SECONDS (default 30). Fails on any finding: a
# crash, a sanitizer report, a leak, a time-out. Extra arguments go to each
# target, e.g. -jobs=4 -workers=4 -runs=2500000 for a long run.
#
#   bash tools/run-fuzz.sh [SECONDS] [libFuzzer flags...]
#
# MD_FUZZ_TARGETS="fuzz_settings ..." limits the run to those targets.
#
# The corpus grows in build/fuzz/corpus/<target>; findings are written to
# build/fuzz/findings/<target>/, logs to build/fuzz/logs/ (a worker's of a
# run with -jobs to build/fuzz/logs/<target>/fuzz-N.log).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

root=$PWD
build=$root/build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMD_FUZZ=ON -DMD_WERROR=ON \
    -DMD_BUILD_TESTS=OFF -DMD_BUILD_BENCH=OFF >/dev/null
targets=()
for source in tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
if [ -n "${MD_FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<<"$MD_FUZZ_TARGETS"
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/logs"
pids=()
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    findings=$build/findings/$t
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    dirs=("$corpus")
    [ -d "tests/fuzz/seeds/$t" ] && dirs+=("$root/tests/fuzz/seeds/$t")
    if [ -f "tests/fuzz/${t}_seeds.py" ]; then
        rm -rf "$build/seeds/$t"
        python3 "tests/fuzz/${t}_seeds.py" "$build/seeds/$t"
        dirs+=("$build/seeds/$t")
    fi
    flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/")
    [ -f "tests/fuzz/$t.dict" ] && flags+=(-dict="$root/tests/fuzz/$t.dict")
    [ -f "tests/fuzz/$t.flags" ] && read -r -a more <"tests/fuzz/$t.flags" && flags+=("${more[@]}")
    # Run in a folder of its own: with -jobs each worker writes fuzz-N.log there.
    mkdir -p "$build/logs/$t"
    (cd "$build/logs/$t" && exec "$build/tests/fuzz/$t" "${flags[@]}" "$@" "${dirs[@]}") \
        >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
passed_count=0
failed_count=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    # With -jobs the workers' findings show only as files.
    if wait "${pids[$i]}" && [ -z "$(ls -A "$build/findings/$t")" ]; then
        echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$t.log" || echo done)"
        passed_count=$((passed_count + 1))
    else
        failed=1
        failed_count=$((failed_count + 1))
        echo "fuzz $t: FINDING (see $build/logs/$t.log and $build/findings/$t/)"
        tail -n 40 "$build/logs/$t.log"
    fi
done
echo "fuzz: $passed_count passed, $failed_count failed"
exit $failed
