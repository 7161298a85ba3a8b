#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program asked for --help and --version where there is no
# display: answered on standard output, no window tried. An option nobody
# knows is a usage error that says how to open a file of that name.
#   start_test.sh NOCTURO VERSION
set -uo pipefail
program=$1 version=$2

fail=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
# No display of any kind: Qt would fail to start here.
headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@"; }

out=$(headless --version 2>&1)
status=$?
check "--version without a display: exit 0" test "$status" -eq 0
check "--version prints the name and version" test "$out" = "nocturo $version"
for help in --help -h; do
    out=$(headless "$help" 2>&1)
    status=$?
    check "$help without a display: exit 0" test "$status" -eq 0
    check "$help starts with the usage" test "$(head -n 1 <<<"$out")" = "Usage: nocturo [FILE]..."
    check "$help names -- for a dashed name" grep -q 'nocturo -- FILE' <<<"$out"
done
check "--version to a full disk fails" bash -c '! "$@" --version >/dev/full 2>/dev/null' _ \
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program"

err=$(QT_QPA_PLATFORM=offscreen "$program" --bogus 2>&1 >/dev/null)
status=$?
check "an unknown option: exit 2" test "$status" -eq 2
check "it is named" grep -q "unknown option '--bogus'" <<<"$err"
check "and the way to a file of that name shown" grep -q "nocturo -- --bogus" <<<"$err"

exit "$fail"
