#!/usr/bin/env bash
# Builds and starts meterdesk. With no KTR-20 adapter plugged in (and no
# METERDESK_PORT given), a simulated meter is attached so Connect works.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$(nproc)" --target meterdesk metersim manual

adapter_present() {
    local d
    for d in /sys/bus/usb/devices/*; do
        [ -f "$d/idVendor" ] || continue
        [ "$(cat "$d/idVendor")" = "1a86" ] && [ "$(cat "$d/idProduct")" = "7523" ] && return 0
    done
    return 1
}

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${METERDESK_PORT:-}" ] && ! adapter_present; then
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    build/release/tools/meterdesk-simulator --period 500 >"$fifo" &
    sim_pid=$!
    read -r pty <"$fifo"
    rm -f "$fifo"
    echo "No meter adapter found: using the simulated meter on $pty"
    export METERDESK_PORT="$pty"
fi

# Help > Manual opens the manual from the working directory.
cd build/release
./meterdesk "$@"
