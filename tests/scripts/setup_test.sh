#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/setup against stand-ins for dpkg-query (nothing installed) and
# apt-get (which records what it is asked): what each mode installs, and
# that a busy package manager is waited for rather than failed on.
set -euo pipefail
scripts=$1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/asked"\n' "$bin" >"$bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
chmod +x "$bin"/*

fail=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
installs() { grep -q "install .* $1\( \|$\)" "$bin/asked"; }

rm -f "$bin/asked"
PATH="$bin:$PATH" bash "$scripts/setup" run
check "run installs what the window needs" installs qt6-base-dev
check "run installs no cross compiler" eval '! installs g++-mingw-w64-x86-64-posix'
check "run installs no wine" eval '! installs wine'
check "run installs no test tools" eval '! installs libgtest-dev'
check "every call waits for the package manager's lock" \
    eval '! grep -v "DPkg::Lock::Timeout=" "$bin/asked"'

rm -f "$bin/asked"
PATH="$bin:$PATH" bash "$scripts/setup"
check "all installs the test tools" installs libgtest-dev
check "all installs the Windows build's tools" installs g++-mingw-w64-x86-64-posix
check "all installs wine" installs wine
check "all installs what makes the setup" installs nsis
check "all installs what reads the accessibility tree" installs python3-pyatspi
check "and the bus it is read on" installs at-spi2-core

check "an unknown mode is a usage error" eval '! PATH="$bin:$PATH" bash "$scripts/setup" nonsense 2>/dev/null'
exit $fail
