#!/usr/bin/env bash
# tools/install-deps.sh against stand-ins for dpkg-query, id, sudo and
# apt-get: it installs what is missing as root directly, as a user through
# sudo, and when neither can work it names what is missing and fails.
#   check-install-deps.sh <source folder>
set -uo pipefail
script="$1/tools/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PATH with the stand-ins and only the real tools the script needs; no sudo
# unless a case puts it there.
mkdir -p "$work/bin" "$work/sudo"
for tool in grep env cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
for p in $FAKE_MISSING; do [ "$p" = "${!#}" ] && exit 1; done
printf 'install ok installed'
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* [as ${FAKE_AS:-caller}]" >>"$FAKE_LOG"
STUB
cat >"$work/sudo/sudo" <<'STUB'
#!/bin/bash
[ -n "${FAKE_SUDO_DENIED:-}" ] && { echo "sudo: a password is required" >&2; exit 1; }
FAKE_AS=root exec "$@"
STUB
chmod +x "$work"/bin/* "$work/sudo/sudo"

failures=0
# run <name> <uid> <missing> <with sudo: yes|no|denied> <expected rc> <log pattern> <stderr pattern>
run() {
    local name=$1 uid=$2 missing=$3 sudo=$4 rc_want=$5 log_want=$6 err_want=$7
    local path="$work/bin"
    [ "$sudo" != no ] && path="$work/sudo:$path"
    : >"$work/log"
    FAKE_UID=$uid FAKE_MISSING=$missing FAKE_LOG="$work/log" \
        FAKE_SUDO_DENIED=$([ "$sudo" = denied ] && echo 1) \
        PATH="$path" /bin/bash "$script" >"$work/out" 2>"$work/err"
    local rc=$?
    local log err
    log=$(cat "$work/log"); err=$(cat "$work/err")
    local ok=1 pattern
    [ "$rc" -eq "$rc_want" ] && grep -Eq -- "$log_want" <<<"${log:-<none>}" || ok=0
    # every ' && '-separated pattern must be on some line of stderr
    while read -r pattern; do
        grep -Eq -- "$pattern" <<<"${err:-<none>}" || ok=0
    done <<<"${err_want// && /$'\n'}"
    if [ "$ok" -eq 0 ]; then
        echo "FAIL $name: rc $rc (want $rc_want)"
        echo "  apt-get calls: ${log:-<none>}"
        echo "  stderr: ${err:-<none>}"
        failures=$((failures + 1))
    else
        echo "PASS $name"
    fi
}

run "nothing missing"          1000 ""                          no     0 '^<none>$'   '^<none>$'
run "root installs directly"   0    "desktop-file-utils"        no     0 'install .*desktop-file-utils \[as caller\]' '^<none>$'
run "user installs with sudo"  1000 "dpkg-dev file"             yes    0 'install .*dpkg-dev file \[as root\]'       '^<none>$'
run "user without sudo"        1000 "dpkg-dev file"             no     1 '^<none>$' \
    'missing: dpkg-dev file && sudo is not installed && apt-get install .*dpkg-dev file'
run "sudo refused"             1000 "dpkg-dev"                  denied 1 '^<none>$' \
    'missing: dpkg-dev && apt-get update failed'
exit $((failures > 0))
