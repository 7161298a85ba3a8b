#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine on a private X server whose screen has
# DPI dots per inch, under a window manager, in a wine session of its own
# that ends with it.
#   on_screen.sh DPI EMULATOR PROGRAM [ARGUMENT...]
set -uo pipefail
dpi=$1 emulator=$2
shift 2
if [ -z "${ON_SCREEN:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env ON_SCREEN=1 bash "$0" "$dpi" "$emulator" "$@"
fi
# A window manager, as on a desktop: without one, wine waits for one in
# vain each time a window goes.
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null' EXIT
desktop='HKCU\Control Panel\Desktop'
session_ends() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
}
# A session reads the DPI when it starts: set it, then start afresh.
session_ends
if [ "$dpi" = 96 ]; then
    "$emulator" reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
else
    "$emulator" reg add "$desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
        { echo "the DPI could not be set" >&2; exit 1; }
fi
session_ends
"$emulator" "$@"
status=$?
session_ends
"$emulator" reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
session_ends
exit $status
