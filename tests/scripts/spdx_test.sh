#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/spdx on a scratch repository holding one file of each kind: what
# --check reports, what the add mode writes, and that a second run is a no-op.
set -euo pipefail
spdx=$1
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q .

fail=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

# path | content before (printf format) | content after, or "same"
cases=(
    'lib/a.cpp|int a;\n|// SPDX-License-Identifier: MIT\nint a;\n'
    'lib/a.h|#pragma once\n|// SPDX-License-Identifier: MIT\n#pragma once\n'
    'CMakeLists.txt|project(x)\n|# SPDX-License-Identifier: MIT\nproject(x)\n'
    'cmake/x.cmake|set(a 1)\n|# SPDX-License-Identifier: MIT\nset(a 1)\n'
    'scripts/run|#!/usr/bin/env bash\necho hi\n|#!/usr/bin/env bash\n# SPDX-License-Identifier: MIT\necho hi\n'
    'scripts/one-line|#!/bin/sh|#!/bin/sh\n# SPDX-License-Identifier: MIT\n'
    'cli/_tool|#compdef tool\n_tool() {}\n|#compdef tool\n# SPDX-License-Identifier: MIT\n_tool() {}\n'
    'cli/tool.bash|complete -F _t t\n|# SPDX-License-Identifier: MIT\ncomplete -F _t t\n'
    'app/a.xml|<?xml version="1.0"?>\n<a/>\n|<?xml version="1.0"?>\n<!-- SPDX-License-Identifier: MIT -->\n<a/>\n'
    'app/help.htm|<!DOCTYPE html>\n<html/>\n|<!DOCTYPE html>\n<!-- SPDX-License-Identifier: MIT -->\n<html/>\n'
    'app/bare.xml|<a/>\n|<!-- SPDX-License-Identifier: MIT -->\n<a/>\n'
    'app/a.desktop|[Desktop Entry]\n|# SPDX-License-Identifier: MIT\n[Desktop Entry]\n'
    'app/a.desktop.in|[Desktop Entry]\n|# SPDX-License-Identifier: MIT\n[Desktop Entry]\n'
    'man/tool.1|.TH TOOL 1\n|.\\" SPDX-License-Identifier: MIT\n.TH TOOL 1\n'
    'win/a.rc|1 ICON x.ico\r\n|// SPDX-License-Identifier: MIT\r\n1 ICON x.ico\r\n'
    'win/setup.nsi|Name "x"\n|; SPDX-License-Identifier: MIT\nName "x"\n'
    'lib/empty.cpp||// SPDX-License-Identifier: MIT\n'
    'lib/done.cpp|// SPDX-License-Identifier: MIT\nint d;\n|same'
    'README.md|# Title\n|same'
    'win/README.txt|Title\r\n|same'
    'tests/data/vectors.tsv|a\tb\n|same'
    'fuzz/corpus/first|\001\000\002|same'
    'images/icon.svg|<svg/>\n|same'
    'LICENSE|MIT License\n|same'
)

for entry in "${cases[@]}"; do
    IFS='|' read -r path before _ <<<"$entry"
    mkdir -p "$(dirname "$path")"
    printf "$before" >"$path"
done
chmod 755 scripts/run

snapshot() { find . -path ./.git -prune -o -type f -exec md5sum {} + | sort; }

# Everything unmarked is reported, nothing marked or skipped is.
before_check=$(snapshot)
out=$(bash "$spdx" --check 2>&1) && status=0 || status=$?
check "--check fails on unmarked files" test "$status" -eq 1
check "--check names an unmarked file" grep -q 'lib/a.cpp' <<<"$out"
check "--check says which line it expects" grep -q 'line 2 is not "# SPDX-License-Identifier: MIT"' <<<"$out"
for quiet in lib/done.cpp README.md win/README.txt tests/data/vectors.tsv fuzz/corpus/first images/icon.svg LICENSE; do
    check "--check is silent on $quiet" bash -c '! grep -q "$1" <<<"$2"' _ "$quiet" "$out"
done
check "--check changes nothing" test "$(snapshot)" = "$before_check"

bash "$spdx" >/dev/null
for entry in "${cases[@]}"; do
    IFS='|' read -r path before after <<<"$entry"
    [ "$after" = same ] && after=$before
    check "$path as expected" cmp -s "$path" <(printf "$after")
done
check "a script stays executable" test -x scripts/run
check "--check passes once marked" bash "$spdx" --check
check "a second run changes nothing" test -z "$(bash "$spdx")"

# Paths: only what is named, a folder for the files under it.
printf 'int b;\n' >lib/b.cpp
printf 'int c;\n' >other.cpp
bash "$spdx" lib >/dev/null
check "a folder's new file is marked" cmp -s lib/b.cpp <(printf '// SPDX-License-Identifier: MIT\nint b;\n')
check "a file outside the named folder is not" cmp -s other.cpp <(printf 'int c;\n')
check "--check on a named file" bash -c '! bash "$1" --check other.cpp 2>/dev/null' _ "$spdx"

# A kind without a rule fails both modes, and is left as it was.
printf 'x = 1\n' >settings.ini
check "--check fails on a file of no known kind" bash -c '! bash "$1" --check settings.ini 2>/dev/null' _ "$spdx"
check "the add mode fails on it too" bash -c '! bash "$1" settings.ini 2>/dev/null' _ "$spdx"
check "and leaves it unchanged" cmp -s settings.ini <(printf 'x = 1\n')

exit "$fail"
