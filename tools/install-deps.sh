#!/usr/bin/env bash
# Installs the Debian 12 packages meterdesk needs to build, run and test.
# Only what is missing is installed; the package list lives here alone.
# Runs apt-get directly as root, through sudo otherwise. With --bench it
# also installs the packages only the chart comparison benchmark
# (bench_chartpeers) uses; nothing else builds or links them.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
    libudev-dev libx11-dev libsqlite3-dev sqlite3
    fonts-dejavu-core util-linux
    xdg-utils
    python3 python3-xlrd python3-pandas poppler-utils
    libreoffice-calc-nogui
    desktop-file-utils dpkg-dev file lintian
    clang libclang-rt-14-dev
    xvfb x11-xserver-utils
)
BENCH_PACKAGES=(
    libqcustomplot-dev libqwt-qt5-dev
)
[ "${1:-}" = "--bench" ] && PACKAGES+=("${BENCH_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cannot_install() {
    echo "install-deps.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps.sh: $1; as root, run:" >&2
    echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || cannot_install "not running as root and sudo is not installed"
    as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q \
    || cannot_install "apt-get update failed"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" \
    || cannot_install "apt-get install failed"
