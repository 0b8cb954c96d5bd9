#!/usr/bin/env bash
# Installs the Debian 12 packages meterdesk needs to build, run and test.
# Only what is missing is installed; the package list lives here alone.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
    libudev-dev
    fonts-dejavu-core util-linux
    xdg-utils
    python3 python3-xlrd poppler-utils
    libreoffice-calc-nogui
    clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
