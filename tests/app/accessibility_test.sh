#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window as a screen reader sees it: the program on a private X server,
# in a D-Bus session of its own with the accessibility bus, its tree read
# through AT-SPI by accessibility_test.py. Exits 77 (skipped) only when no X
# server can be started.
#   accessibility_test.sh NOCTURO NOCTURO-CLI SCRATCH
set -uo pipefail
program=$1 cli=$2 scratch=$3
here=$(dirname "$0")
# Debian's own interpreter, which has pyatspi, whatever else is first on PATH.
python=/usr/bin/python3

if [ -z "${A11Y_DISPLAY:-}" ]; then
    if ! command -v Xvfb >/dev/null; then
        echo "SKIPPED: no Xvfb to start an X server on" >&2
        exit 77
    fi
    for missing in dbus-run-session /usr/libexec/at-spi-bus-launcher; do
        command -v "$missing" >/dev/null ||
            { echo "FAIL: $missing is not installed (scripts/setup)" >&2; exit 1; }
    done
    "$python" -c 'import pyatspi' ||
        { echo "FAIL: python3-pyatspi is not installed (scripts/setup)" >&2; exit 1; }
    rm -rf "$scratch" && mkdir -p "$scratch/bin" "$scratch/runtime" || exit 1
    chmod 700 "$scratch/runtime"
    # The server picks a display no other is on and writes its number once
    # it takes connections: a number of our own choosing may be another
    # run's, or a stale socket's.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" \
        >"$scratch/xvfb.log" 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null' EXIT
    for _ in $(seq 100); do
        [ -s "$scratch/display" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    display=:$(tr -d '[:space:]' <"$scratch/display")
    if ! kill -0 "$server" 2>/dev/null || [ "$display" = ":" ]; then
        echo "SKIPPED: no X server could be started:" >&2
        cat "$scratch/xvfb.log" >&2
        exit 77
    fi
    # No program for pages, so that help opens in the program's own window.
    printf '#!/bin/sh\nexit 3\n' >"$scratch/bin/xdg-open"
    chmod +x "$scratch/bin/xdg-open"
    DISPLAY=$display XDG_RUNTIME_DIR=$scratch/runtime A11Y_DISPLAY=1 \
        PATH="$scratch/bin:$PATH" dbus-run-session -- bash "$0" "$@"
    exit $?
fi

unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
trap 'kill $bus ${window:-} 2>/dev/null' EXIT
printf 'the letter\n' >"$scratch/Letter.txt"
printf 'secret\n' >"$scratch/password"
"$cli" encrypt --password-file "$scratch/password" "$scratch/Letter.txt" >/dev/null ||
    { echo "FAIL: no container to start the window with" >&2; exit 1; }
# A container's name, as a file manager starts the program.
"$program" "$scratch/Letter.txt.noc" &
window=$!
"$python" "$here/accessibility_test.py" "$window"
