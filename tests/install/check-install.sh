#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks the installed
# tree: every file where it belongs, the desktop entry valid and pointing at
# the installed program and icon, the icons at their sizes, the manual a
# readable PDF, the udev rule and man page in shape; then starts the
# installed program on the offscreen platform from an empty folder and has
# Help > Manual open the installed manual.
#   check-install.sh <build folder> <probe plug-in folder>
# The installed paths come in as MD_FULL_* variables from CTest.
set -uo pipefail
build=$1
probe_plugins=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

failures=0
check() { # check <what> <command...>
    local what=$1; shift
    if "$@" >"$stage/.out" 2>&1; then
        echo "PASS $what"
    else
        echo "FAIL $what"; sed 's/^/    /' "$stage/.out"
        failures=$((failures + 1))
    fi
}

if ! DESTDIR="$stage/root" cmake --install "$build" >"$stage/install.log" 2>&1; then
    echo "FAIL cmake --install"; cat "$stage/install.log"; exit 1
fi
root="$stage/root"
program="$root$MD_FULL_BINDIR/meterdesk"
manual="$root$MD_FULL_DOCDIR/Software User Manual.pdf"
desktop="$root$MD_FULL_DATADIR/applications/meterdesk.desktop"

check "program installed" test -x "$program"
check "core library in its private folder" test -f "$root$MD_FULL_PRIVATE_LIBDIR/libmeterdeskcore.so"
check "nothing of the build tree in the program's search path" \
    bash -c "! readelf -d '$program' | grep -E 'R(UN)?PATH' | grep -F '$build'"
check "desktop entry valid" desktop-file-validate "$desktop"
check "desktop entry starts the installed program" grep -qx 'Exec=meterdesk' "$desktop"
check "desktop entry names the installed icon" grep -qx 'Icon=meterdesk' "$desktop"
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }
for size in 16 22 24 32 48 64 128 256; do
    icon="$root$MD_FULL_DATADIR/icons/hicolor/${size}x${size}/apps/meterdesk.png"
    check "icon ${size}x${size}" test "$(png_size "$icon" 2>&1)" = "${size}x${size}"
done
check "manual is a PDF with pages" bash -c "pdfinfo '$manual' | grep -Eq '^Pages: +[1-9]'"
rules="$root$MD_FULL_UDEV_RULES_DIR/70-meterdesk.rules"
check "udev rule for the adapter" grep -Eq 'idVendor}=="1a86".*idProduct}=="7523".*TAG\+="uaccess"' "$rules"
check "udev rule for the bridge" grep -Eq 'idVendor}=="10c4".*idProduct}=="ea80".*TAG\+="uaccess"' "$rules"
manpage="$root$MD_FULL_MANDIR/man1/meterdesk.1.gz"
check "man page" bash -c "gzip -dc '$manpage' | grep -q '^\.TH METERDESK 1' && gzip -dc '$manpage' | grep -q METERDESK_PORT"
simulator="$root$MD_FULL_BINDIR/meterdesk-simulator"
check "simulator installed" test -x "$simulator"
check "simulator man page" bash -c "gzip -dc '$root$MD_FULL_MANDIR/man1/meterdesk-simulator.1.gz' | grep -q '^\.TH METERDESK-SIMULATOR 1'"
# It plays its meter: the first line names a terminal, and it ends by itself
# after --count readings.
check "installed simulator runs" bash -c "timeout 20 '$simulator' --period 10 --count 2 --linger 0 | head -n1 | grep -q '^/dev/'"
if [ -n "${MD_PLUGIN_FILE:-}" ]; then
    check "bridge plug-in installed" test -f "$root$MD_FULL_PLUGINDIR/$(basename "$MD_PLUGIN_FILE")"
fi

# Start the installed program as the menu entry would: from a folder without
# the manual, with a stand-in for xdg-open that notes what it was asked to open.
mkdir -p "$stage/bin" "$stage/home" "$stage/cwd" && mkdir -m 0700 "$stage/runtime"
cat >"$stage/bin/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >"$INSTALLPROBE_VIEWER_LOG.tmp" && mv "$INSTALLPROBE_VIEWER_LOG.tmp" "$INSTALLPROBE_VIEWER_LOG"
STUB
chmod +x "$stage/bin/xdg-open"
(cd "$stage/cwd" && env -u LD_LIBRARY_PATH HOME="$stage/home" XDG_CONFIG_HOME="$stage/home/.config" \
    XDG_RUNTIME_DIR="$stage/runtime" PATH="$stage/bin:$PATH" QT_QPA_PLATFORM=offscreen \
    QT_PLUGIN_PATH="$probe_plugins" QT_QPA_GENERIC_PLUGINS=installprobe \
    INSTALLPROBE_VIEWER_LOG="$stage/viewer.log" \
    timeout 60 "$program" >"$stage/run.log" 2>&1)
status=$?
sed 's/^/    program: /' "$stage/run.log"
check "installed program starts, shows its window and quits when closed" test "$status" -eq 0
check "installed program runs on its installed core library" \
    grep -qF "core library: $root$MD_FULL_PRIVATE_LIBDIR/libmeterdeskcore.so" "$stage/run.log"
# The installed program keeps its settings in the user's folder, even run as
# root, where it could write beside itself.
check "settings written to the per-user folder" \
    bash -c "find '$stage/home/.config' -name options.xml | grep -q ."
check "no settings file beside the installed program" test ! -e "$root$MD_FULL_BINDIR/options.xml"
opened=$(cat "$stage/viewer.log" 2>/dev/null)
check "Help > Manual opens the installed manual" \
    bash -c "[ \"\$1\" = \"\$2\" ] || { echo \"viewer asked to open: \${1:-nothing}\"; false; }" _ "$opened" "$manual"

exit $((failures > 0))
