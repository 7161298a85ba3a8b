#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nocturo-cli.exe under wine judging what a password restores by the file
# types shipped beside it, as the Linux tool does by the machine's: decrypt
# refuses a wrong password's random bytes and writes nothing, --no-check
# restores them all the same, verify tells each container, and the right
# password restores the file.
#   windows_check.sh EMULATOR NOCTURO-CLI.EXE SCRATCH
set -uo pipefail
emulator=$1 cli=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { "$emulator" "$cli" "$@"; }

# A JPEG's first bytes, then random ones for its compressed data; a text.
{
    printf '\377\330\377\340\000\020JFIF\000\001\001\000\000\001\000\001\000\000'
    head -c 9000 /dev/urandom
} >photo.jpg
for i in $(seq 1 60); do echo "Minutes of meeting $i: the budget was agreed."; done >notes.txt
# A line of text is told; seven bytes are too few.
printf 'Call Ana at 9' >todo.txt
printf 'Hello.\n' >hi.txt
cp photo.jpg photo.original
printf 'right\n' >right
printf 'wrong\n' >wrong
for file in photo.jpg notes.txt todo.txt hi.txt; do
    run encrypt -q --password-file right --remove-original "$file" || fail "$file: encrypt exits $?"
done

# Every operand is judged, and nothing is written.
said=$(run decrypt --password-file wrong --no-open photo.jpg.noc notes.txt.noc todo.txt.noc 2>&1 >/dev/null)
status=$?
[ "$status" = 1 ] || fail "decrypt under a wrong password: exit $status, expected 1"
for line in \
    "photo.jpg.noc: The password looks wrong for photo.jpg: it restores random bytes, not a JPEG image." \
    "notes.txt.noc: The password looks wrong for notes.txt: it restores random bytes, not a plain text document." \
    "todo.txt.noc: The password looks wrong for todo.txt: it restores random bytes, not a plain text document."; do
    grep -qxF "$line" <<<"$said" || fail "decrypt under a wrong password says '$said'"
done
[ -e photo.jpg ] || [ -e notes.txt ] || [ -e todo.txt ] && fail "decrypt under a wrong password wrote a file"

# verify: each verdict; 0 when all look right, 3 when some cannot be told.
while IFS='|' read -r want password operands expected; do
    # shellcheck disable=SC2086 # the operands are words
    got=$(run verify --password-file "$password" $operands 2>"$scratch/said")
    status=$?
    [ "$status" = "$want" ] ||
        fail "verify $password $operands: exit $status, expected $want; said $(cat "$scratch/said")"
    [ "$got" = "$(printf "$expected")" ] || fail "verify $password $operands says '$got'"
done <<'EOF'
1|wrong|photo.jpg.noc|photo.jpg.noc: looks wrong: it restores random bytes, not a JPEG image
0|right|photo.jpg.noc notes.txt.noc|photo.jpg.noc: looks right (a JPEG image)\nnotes.txt.noc: looks right (a plain text document)
1|wrong|todo.txt.noc|todo.txt.noc: looks wrong: it restores random bytes, not a plain text document
0|right|todo.txt.noc|todo.txt.noc: looks right (a plain text document)
3|right|hi.txt.noc todo.txt.noc|hi.txt.noc: cannot tell whether it is a plain text document\ntodo.txt.noc: looks right (a plain text document)
EOF

# --no-check restores what the wrong password gives; the right one the file.
run decrypt -q --password-file wrong --no-check --no-open photo.jpg.noc >/dev/null ||
    fail "decrypt --no-check exits $?"
[ "$(wc -c <photo.jpg)" = "$(wc -c <photo.original)" ] && ! cmp -s photo.jpg photo.original ||
    fail "decrypt --no-check under a wrong password did not restore its bytes"
rm -f photo.jpg
run decrypt -q --password-file right --no-open photo.jpg.noc >/dev/null ||
    fail "decrypt under the right password exits $?"
cmp -s photo.jpg photo.original || fail "the right password did not restore the file"

cd / && rm -rf "$scratch"
[ "$failures" -eq 0 ] && echo "windows password check: all passed"
exit $((failures > 0))
