#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program asked for --help and --version where there is no
# display: answered on standard output, no window tried. Asked for a window
# there: a usage error that says so and names the terminal's tool, before Qt
# would end the process; a platform that needs no display still starts. An
# option nobody knows is a usage error that says how to open a file of that
# name.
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
# The same with a platform asked for by the environment.
headless_on() {
    local platform=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" "$@"
}

out=$(headless --version 2>&1)
status=$?
check "--version without a display: exit 0" test "$status" -eq 0
check "--version prints the name and version first" test "$(head -n 1 <<<"$out")" = "nocturo $version"
check "then the licence, as GNU programs do" test "$(sed -n 3,5p <<<"$out")" = "License MIT: <https://spdx.org/licenses/MIT.html>
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
check "after the copyright line" grep -q '^Copyright (c) [0-9]' <<<"$(sed -n 2p <<<"$out")"
for help in --help -h; do
    out=$(headless "$help" 2>&1)
    status=$?
    check "$help without a display: exit 0" test "$status" -eq 0
    check "$help starts with the usage" test "$(head -n 1 <<<"$out")" = "Usage: nocturo [FILE]..."
    check "$help names -- for a dashed name" grep -q 'nocturo -- FILE' <<<"$out"
done
check "--version to a full disk fails" bash -c '! "$@" --version >/dev/full 2>/dev/null' _ \
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program"

no_display="nocturo: no display found (DISPLAY and WAYLAND_DISPLAY are unset). nocturo-cli \
encrypts and restores from a terminal."
err=$(headless a.noc 2>&1 >/dev/null)
status=$?
check "a window without a display: exit 2" test "$status" -eq 2
check "it says so in one line on standard error" test "$err" = "$no_display"
check "and nothing on standard output" test -z "$(headless a.noc 2>/dev/null)"
err=$(env -u DISPLAY WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=xcb "$program" 2>&1)
status=$?
check "the X11 platform asked for without DISPLAY: exit 2" test "$status" -eq 2
check "DISPLAY is named alone" grep -q "no display found (DISPLAY is unset)" <<<"$err"

# Qt started on a platform that needs no display: it is past the check.
for how in environment argument; do
    if [ "$how" = environment ]; then
        err=$(headless_on offscreen "$program" --bogus 2>&1 >/dev/null)
    else
        err=$(headless -platform offscreen --bogus 2>&1 >/dev/null)
    fi
    status=$?
    check "an unknown option, offscreen by $how: exit 2" test "$status" -eq 2
    check "it is named" grep -q "unknown option '--bogus'" <<<"$err"
    check "and the way to a file of that name shown" grep -q "nocturo -- --bogus" <<<"$err"
done

exit "$fail"
